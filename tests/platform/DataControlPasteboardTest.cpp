#include "DataControlPasteboard.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A stand-in for wl-paste, driven through files of its folder: "types" lists what the clipboard offers
// (no file: nothing is copied), "data-<type>" holds each type's bytes, each line of "copies" is one copy
// that --watch reports, and "no-data-control" makes --watch fail the way it does without the protocol.
// "silent-when-empty" answers as KWin does: no answer to --list-types until something is copied, and a
// watch started after a copy reports that copy once, as the selection it finds.
const char *fakeWlPaste = R"sh(#!/bin/sh
dir=$(dirname "$0")
case "$1" in
  --list-types)
    if [ -e "$dir/silent-when-empty" ]; then while [ ! -s "$dir/types" ]; do sleep 0.05; done; fi
    [ -s "$dir/types" ] || exit 1; cat "$dir/types" ;;
  --watch)
    if [ -e "$dir/no-data-control" ]; then echo "Watch mode requires a compositor that supports the wlroots data-control protocol" >&2; exit 1; fi
    : >"$dir/watching"
    seen=0
    [ -e "$dir/silent-when-empty" ] && seen=$(cat "$dir/copies" 2>/dev/null | wc -l)
    [ -s "$dir/types" ] && echo selection
    while :; do
      copies=$(cat "$dir/copies" 2>/dev/null | wc -l)
      while [ "$seen" -lt "$copies" ]; do seen=$((seen + 1)); echo selection; done
      sleep 0.05
    done ;;
  --no-newline)
    file="$dir/data-$(printf '%s' "$3" | tr '/;=' '___')"
    [ -e "$file" ] || exit 1
    cat "$file" ;;
esac
)sh";

// A stand-in for wl-copy beside it: `--type TYPE` with the data on standard input becomes the clipboard the
// stand-in wl-paste reports (one copy), and each run is listed in "wl-copy-runs".
const char *fakeWlCopy = R"sh(#!/bin/sh
dir=$(dirname "$0")
[ "$1" = --type ] || exit 2
cat >"$dir/data-$(printf '%s' "$2" | tr '/;=' '___')"
printf '%s\n' "$2" >"$dir/types"
printf '%s\n' "$2" >>"$dir/wl-copy-runs"
echo copy >>"$dir/copies"
)sh";

class DataControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        for (const auto &[name, text] : {std::pair{QStringLiteral("wl-paste"), fakeWlPaste},
                                         std::pair{QStringLiteral("wl-copy"), fakeWlCopy}}) {
            QFile script(folder.filePath(name));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(text);
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    QByteArray contents(const QString &name) const {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString program() const { return folder.filePath(QStringLiteral("wl-paste")); }
    void write(const QString &name, const QByteArray &bytes,
               QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(mode));
        file.write(bytes);
    }
    // What another program copies; reported by the watch when `announce`.
    void offer(const QByteArray &types, const QList<std::pair<QString, QByteArray>> &data,
               bool announce = true) {
        for (const auto &[type, bytes] : data)
            write(QStringLiteral("data-") +
                      QString(type).replace(u'/', u'_').replace(u';', u'_').replace(u'=', u'_'),
                  bytes);
        write(QStringLiteral("types"), types);
        if (announce)
            write(QStringLiteral("copies"), "copy\n", QIODevice::Append);
    }
    std::unique_ptr<DataControlPasteboard> makeBoard() {
        auto x11 = std::make_unique<MemoryPasteboard>();
        x11Board = x11.get();
        return std::make_unique<DataControlPasteboard>(std::move(x11), program());
    }

    QTemporaryDir folder;
    MemoryPasteboard *x11Board = nullptr;
};

} // namespace

TEST_F(DataControlTest, WhatIsThereAtStartIsReadWithoutAChangeAndEachCopyIsAChange) {
    struct Case {
        const char *name;
        bool imageAtStart;
        bool silentWhenEmpty;
    };
    for (const Case c :
         {Case{"an image there at start", true, false}, Case{"nothing copied at start", false, false},
          Case{"an image there at start, KWin", true, true}}) {
        SetUp();
        QFile::remove(folder.filePath(QStringLiteral("types")));
        QFile::remove(folder.filePath(QStringLiteral("copies")));
        QFile::remove(folder.filePath(QStringLiteral("silent-when-empty")));
        if (c.silentWhenEmpty)
            write(QStringLiteral("silent-when-empty"), "");
        if (c.imageAtStart)
            offer("image/png\n", {{QStringLiteral("image/png"), "old"}}, false);
        auto board = makeBoard();
        board->setDataWanted(true);
        QSignalSpy read(board.get(), &Pasteboard::contentsRead);
        QSignalSpy changed(board.get(), &Pasteboard::contentsChanged);
        if (c.imageAtStart) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return read.count() > 0; }, 10000)) << c.name;
            EXPECT_EQ(board->items().value(0).data(QStringLiteral("image/png")), "old") << c.name;
        } else {
            QTest::qWait(300); // the watch is running
        }
        EXPECT_EQ(board->changeCount(), 0) << c.name << ": nothing was copied yet";

        offer("image/png\ntext/plain\n",
              {{QStringLiteral("image/png"), "new"}, {QStringLiteral("text/plain"), "words"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000))
            << c.name << ": a copy is a change";
        EXPECT_EQ(board->changeCount(), 1) << c.name;
        EXPECT_EQ(board->items().value(0).data(QStringLiteral("image/png")), "new") << c.name;
        EXPECT_EQ(board->string(), QStringLiteral("words")) << c.name;
        EXPECT_TRUE(board->followsWayland()) << c.name;
    }
}

TEST_F(DataControlTest, ACopyWhileKWinKeepsSilentAboutAnEmptyClipboardIsAChange) {
    // KWin does not answer the first look while nothing is copied; a copy made once the first answer is
    // overdue is a copy, not what was there at start, whether the watch is already running or not.
    write(QStringLiteral("silent-when-empty"), "");
    auto board = makeBoard();
    board->setDataWanted(true);
    QSignalSpy changed(board.get(), &Pasteboard::contentsChanged);
    QTest::qWait(int(DataControlPasteboard::firstAnswerMs) + 500);
    offer("image/png\n", {{QStringLiteral("image/png"), "copied"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000));
    EXPECT_EQ(board->changeCount(), 1);
    EXPECT_EQ(board->items().value(0).data(QStringLiteral("image/png")), "copied");
    QTest::qWait(300);
    EXPECT_EQ(changed.count(), 1) << "one copy is one change";
}

TEST_F(DataControlTest, MarkedContentsGiveTheirMarkersOnly) {
    offer("image/png\napp.vormelic.source\n",
          {{QStringLiteral("image/png"), "card"}, {QStringLiteral("app.vormelic.source"), "Vormelic"}},
          false);
    auto board = makeBoard();
    board->setDataWanted(true);
    QSignalSpy changed(board.get(), &Pasteboard::contentsChanged);
    write(QStringLiteral("copies"), "copy\n", QIODevice::Append);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000));
    const PasteboardItem item = board->items().value(0);
    EXPECT_EQ(item.data(PasteboardType::ownSource), "Vormelic");
    EXPECT_FALSE(item.has(PasteboardType::png)) << "the image of our own copy is never transferred";
}

TEST_F(DataControlTest, WithoutDataControlTheBoardFollowsTheX11Clipboard) {
    write(QStringLiteral("no-data-control"), "");
    auto board = makeBoard();
    board->setDataWanted(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->followsWayland(); }, 10000));
    QSignalSpy changed(board.get(), &Pasteboard::contentsChanged);
    PasteboardItem image;
    image.set(PasteboardType::png, "from X11");
    x11Board->writeItems({image});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(board->changeCount(), 1);
    EXPECT_EQ(board->items().value(0).data(PasteboardType::png), "from X11");

    ASSERT_TRUE(board->writeString(QStringLiteral("ours")));
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("wl-copy-runs"))))
        << "without data-control wl-copy would show a surface of its own to take the focus";
}

TEST_F(DataControlTest, OurCopiesReachWaylandProgramsAndComeBackMarkedAsOurs) {
    auto board = makeBoard();
    board->setDataWanted(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(folder.filePath(QStringLiteral("watching"))); }, 10000));
    QSignalSpy changed(board.get(), &Pasteboard::contentsChanged);
    PasteboardItem card;
    card.set(PasteboardType::png, "card image");
    card.set(PasteboardType::fileUrl, "file:///store/card.png");
    card.set(PasteboardType::ownSource, "Vormelic");
    ASSERT_TRUE(board->writeItems({card}));
    EXPECT_EQ(x11Board->items().value(0).data(PasteboardType::png), "card image") << "X11 programs get it";
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000));
    EXPECT_EQ(contents(QStringLiteral("wl-copy-runs")), "image/png\n");
    EXPECT_EQ(contents(QStringLiteral("data-image_png")), "card image");
    EXPECT_EQ(board->items().value(0).data(PasteboardType::ownSource), "Vormelic");
    EXPECT_FALSE(board->items().value(0).has(PasteboardType::png)) << "our own copy is not taken as an image";

    // Another program's image after ours is its own, even of the same type.
    offer("image/png\n", {{QStringLiteral("image/png"), "their image"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, 10000));
    EXPECT_FALSE(board->items().value(0).has(PasteboardType::ownSource));
    EXPECT_EQ(board->items().value(0).data(PasteboardType::png), "their image");
}

TEST(DataControlOffer, OneTypeOfTheFirstItemIsOfferedImageFirst) {
    const auto item = [](const QList<std::pair<QString, QByteArray>> &entries) {
        PasteboardItem made;
        for (const auto &[type, bytes] : entries)
            made.set(type, bytes);
        return made;
    };
    struct Case {
        const char *name;
        QList<PasteboardItem> items;
        std::optional<std::pair<QString, QByteArray>> offered;
    };
    const QList<Case> cases = {
        {"a card",
         {item({{PasteboardType::fileUrl, "file:///a.png"}, {PasteboardType::png, "A"}}),
          item({{PasteboardType::png, "B"}})},
         std::pair{PasteboardType::png, QByteArray("A")}},
        {"files only",
         {item({{PasteboardType::fileUrl, "file:///a.png"}}),
          item({{PasteboardType::fileUrl, "file:///b.png"}})},
         std::pair{QStringLiteral("text/uri-list"), QByteArray("file:///a.png\r\nfile:///b.png\r\n")}},
        {"text",
         {item({{PasteboardType::string, "words"}})},
         std::pair{PasteboardType::string, QByteArray("words")}},
        {"a JPEG",
         {item({{QStringLiteral("image/jpeg"), "J"}})},
         std::pair{QStringLiteral("image/jpeg"), QByteArray("J")}},
        {"nothing", {}, std::nullopt},
        {"markers only", {item({{PasteboardType::concealed, "1"}})}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto offer = DataControlPasteboard::offerFor(c.items);
        ASSERT_EQ(offer.has_value(), c.offered.has_value()) << c.name;
        if (offer) {
            EXPECT_EQ(offer->type, c.offered->first) << c.name;
            EXPECT_EQ(offer->bytes, c.offered->second) << c.name;
        }
    }
}

TEST_F(DataControlTest, WritesGoToTheX11Clipboard) {
    auto board = makeBoard();
    PasteboardItem card;
    card.set(PasteboardType::png, "card");
    ASSERT_TRUE(board->writeItems({card}));
    EXPECT_EQ(x11Board->items().value(0).data(PasteboardType::png), "card");
}
