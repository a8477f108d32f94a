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

class DataControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("wl-paste")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(fakeWlPaste);
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
    // The board, with a Wayland clipboard whose offers become what the stand-in wl-paste reports (one copy).
    std::unique_ptr<DataControlPasteboard> makeBoard() {
        auto x11 = std::make_unique<MemoryPasteboard>();
        x11Board = x11.get();
        auto wayland = std::make_unique<RecordingWaylandClipboard>();
        waylandBoard = wayland.get();
        wayland->offered = [this](const WaylandClipboard::Representations &offered) {
            QByteArray types;
            for (const auto &[type, bytes] : offered)
                types += type.toUtf8() + '\n';
            offer(types, offered);
        };
        return std::make_unique<DataControlPasteboard>(std::move(x11), program(), std::move(wayland));
    }

    QTemporaryDir folder;
    MemoryPasteboard *x11Board = nullptr;
    RecordingWaylandClipboard *waylandBoard = nullptr;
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
    EXPECT_TRUE(waylandBoard->offers.isEmpty()) << "without data-control nothing is offered to Wayland";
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
    ASSERT_EQ(waylandBoard->offers.size(), 1);
    const WaylandClipboard::Representations offered = waylandBoard->offers.first();
    const WaylandClipboard::Representations expected = {
        {PasteboardType::png, "card image"},
        {QStringLiteral("text/uri-list"), "file:///store/card.png\r\n"},
        {QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///store/card.png"},
        {PasteboardType::ownSource, "Vormelic"}};
    EXPECT_EQ(offered, expected) << "every type of the X11 copy, the file list in both forms";
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000));
    EXPECT_EQ(board->items().value(0).data(PasteboardType::ownSource), "Vormelic");
    EXPECT_FALSE(board->items().value(0).has(PasteboardType::png)) << "our own copy is not taken as an image";

    // Another program's image after ours is its own, even of the same type and bytes.
    offer("image/png\n", {{QStringLiteral("image/png"), "card image"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, 10000));
    EXPECT_FALSE(board->items().value(0).has(PasteboardType::ownSource));
    EXPECT_EQ(board->items().value(0).data(PasteboardType::png), "card image");

    // An image we put there unmarked (the settings' test image) comes back as an image to take.
    PasteboardItem test;
    test.set(PasteboardType::png, "test image");
    ASSERT_TRUE(board->writeItems({test}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 3; }, 10000));
    EXPECT_EQ(board->items().value(0).data(PasteboardType::png), "test image");
    EXPECT_FALSE(board->items().value(0).has(PasteboardType::ownSource));
}

TEST(DataControlOffer, EveryTypeOfTheX11CopyIsOffered) {
    const auto item = [](const QList<std::pair<QString, QByteArray>> &entries) {
        PasteboardItem made;
        for (const auto &[type, bytes] : entries)
            made.set(type, bytes);
        return made;
    };
    const QString uris = QStringLiteral("text/uri-list");
    const QString gnome = QStringLiteral("x-special/gnome-copied-files");
    const WaylandClipboard::Representations words = {{PasteboardType::string, "words"},
                                                     {QStringLiteral("UTF8_STRING"), "words"},
                                                     {QStringLiteral("text/plain"), "words"},
                                                     {QStringLiteral("STRING"), "words"},
                                                     {QStringLiteral("TEXT"), "words"}};
    struct Case {
        const char *name;
        QList<PasteboardItem> items;
        WaylandClipboard::Representations offered;
    };
    const QList<Case> cases = {
        {"two cards: the first image, both files",
         {item({{PasteboardType::png, "A"},
                {PasteboardType::fileUrl, "file:///a.png"},
                {PasteboardType::ownSource, "Vormelic"}}),
          item({{PasteboardType::png, "B"},
                {PasteboardType::fileUrl, "file:///b%20c.png"},
                {PasteboardType::ownSource, "Vormelic"}})},
         {{PasteboardType::png, "A"},
          {uris, "file:///a.png\r\nfile:///b%20c.png\r\n"},
          {gnome, "copy\nfile:///a.png\nfile:///b%20c.png"},
          {PasteboardType::ownSource, "Vormelic"}}},
        {"text, under each of its names", {item({{PasteboardType::string, "words"}})}, words},
        {"a JPEG", {item({{QStringLiteral("image/jpeg"), "J"}})}, {{QStringLiteral("image/jpeg"), "J"}}},
        {"nothing", {}, {}},
        {"markers only", {item({{PasteboardType::concealed, "1"}})}, {}},
        {"an invalid file URL alone", {item({{PasteboardType::fileUrl, "http://[bad"}})}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DataControlPasteboard::offerFor(c.items), c.offered) << c.name;
}

TEST_F(DataControlTest, WritesGoToTheX11Clipboard) {
    auto board = makeBoard();
    PasteboardItem card;
    card.set(PasteboardType::png, "card");
    ASSERT_TRUE(board->writeItems({card}));
    EXPECT_EQ(x11Board->items().value(0).data(PasteboardType::png), "card");
}
