/*
 * Drives a clipboard board through real copies and pastes, and checks the types offered, the exact
 * bytes, the number of change reports and the end of the offer. Each test starts a compositor
 * session, points this process at its display and only then builds a board, since the board is
 * meant to join that display. Copies go in through writeItems or an external wl-copy; results come
 * back through wl-paste runs and through the board's own items and signal. Clipboard changes
 * arrive asynchronously, so the tests poll with a time limit, and use a fixed pause where they
 * must show that nothing more happens.
 */
#include "DataControlPasteboard.h"
#include "DataControlSource.h"
#include "SwaySession.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

// The clipboard board of a Wayland session, in this process, against a real sway: our copies go out through
// the board's own data-control client, Wayland programs (wl-paste, as the session's user) paste them, and
// the board's watch sees them come back.
namespace {

// This process's Wayland display while a test runs.
class WaylandDisplayScope {
public:
    // The old value is saved in the initialiser list, before the body overwrites it.
    explicit WaylandDisplayScope(const QString &socket)
        : m_before(qgetenv("WAYLAND_DISPLAY")) {
        qputenv("WAYLAND_DISPLAY", socket.toUtf8());
    }
    // A variable that was set but empty counts as unset here: both read back as an empty array,
    // and both end up unset.
    ~WaylandDisplayScope() {
        if (m_before.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", m_before);
    }

private:
    QByteArray m_before;
};

// A file that cannot be opened reads as empty, the same as a file without content.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a Wayland program pastes of `type`, through a file (the bytes as they are).
QByteArray paste(const SwaySession &session, const QString &type, int *exitCode = nullptr) {
    // The scratch file has one fixed name for every paste, so the old one is removed first: bytes
    // of an earlier paste can then never pass for the result of this one.
    const QString file = session.scratchFile(QStringLiteral("pasted"));
    QFile::remove(file);
    // With sh -c, the first argument after the script becomes $0 and the next $1: here the output
    // file and the type. Passed this way and quoted, neither is parsed as shell code.
    session.run(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("exec wl-paste --no-newline --type \"$1\" >\"$0\""),
                 file, type},
                {}, exitCode);
    return readAll(file);
}

// The types keep the order in which wl-paste prints them, which the first test relies on when it
// compares whole lists.
QStringList pastedTypes(const SwaySession &session, int *exitCode = nullptr) {
    return session.run(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}, {}, exitCode)
        .split(u'\n', Qt::SkipEmptyParts);
}

struct Board {
    std::unique_ptr<DataControlPasteboard> board;
    // Borrowed: the board's constructor receives the ownership, so use this only while the board
    // lives.
    MemoryPasteboard *x11 = nullptr;
};

Board makeBoard() {
    auto x11 = std::make_unique<MemoryPasteboard>();
    // Taken before the move below, which leaves x11 null.
    MemoryPasteboard *x11Board = x11.get();
    auto board = std::make_unique<DataControlPasteboard>(
        std::move(x11), QStandardPaths::findExecutable(QStringLiteral("wl-paste")),
        std::make_unique<DataControlSource>());
    board->setDataWanted(true);
    return {std::move(board), x11Board};
}

// A macro because GTEST_SKIP returns from the function it stands in: it has to be the test body
// itself. It declares both the session and the display scope, and locals are destroyed in reverse
// order: a board made afterwards goes first, then the environment is restored, and the session
// ends last.
#define START_SWAY_DESKTOP(session)                                                                          \
    if (const QString reason = SwaySession::unavailableReason(); !reason.isEmpty())                          \
        GTEST_SKIP() << "sway session unavailable: " << reason.toStdString();                                \
    SwaySession session;                                                                                     \
    if (!session.startDesktop())                                                                             \
        GTEST_SKIP() << "the compositor cannot start here: " << session.error().toStdString();               \
    WaylandDisplayScope display(session.waylandSocket());
} // namespace

TEST(SwayClipboard, ACopiedCardReachesWaylandProgramsWithEveryTypeAndIsNoArrival) {
    START_SWAY_DESKTOP(session);
    Board made = makeBoard();
    DataControlPasteboard &board = *made.board;
    // The spy counts from before the first copy and is never cleared, so the counts below are
    // totals: 1 after the foreign copy, 2 after ours, 3 after the next foreign one.
    QSignalSpy changed(&board, &Pasteboard::contentsChanged);
    // Another program's copy first: the watch runs.
    session.run(QStringLiteral("wl-copy"), {QStringLiteral("before")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 15000)) << "the watch reports a copy";
    ASSERT_EQ(board.string(), QStringLiteral("before"));

    // A card as the shelf copies it: its image, its file, the marker of our own copies.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    // The space matters: toEncoded() turns the name into Card%20one.png, and the pastes below must
    // carry that encoded form.
    const QUrl file = QUrl::fromLocalFile(session.inbox() + QStringLiteral("/Card one.png"));
    PasteboardItem card;
    card.set(PasteboardType::png, png);
    card.set(PasteboardType::fileUrl, file.toEncoded());
    card.set(PasteboardType::ownSource, "Vormelic");
    ASSERT_TRUE(board.writeItems({card}));

    // Three types go in and four come out, because the file URL is offered in two forms. The
    // comparison is exact, so an extra type or another order fails too.
    const QStringList expected = {QStringLiteral("image/png"), QStringLiteral("text/uri-list"),
                                  QStringLiteral("x-special/gnome-copied-files"),
                                  QStringLiteral("app.vormelic.source")};
    QStringList types;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (types = pastedTypes(session)) == expected; }, 10000))
        << "Wayland programs are offered: " << types.join(u' ').toStdString();
    // The two file forms differ in framing: the URI list ends its line with CRLF, while the other
    // starts with a "copy" line and has no newline at the end.
    EXPECT_EQ(paste(session, QStringLiteral("text/uri-list")), file.toEncoded() + "\r\n");
    EXPECT_EQ(paste(session, QStringLiteral("image/png")), png);
    EXPECT_EQ(paste(session, QStringLiteral("x-special/gnome-copied-files")), "copy\n" + file.toEncoded());
    int code = 0;
    EXPECT_TRUE(paste(session, QStringLiteral("text/plain"), &code).isEmpty()) << "a type never offered";

    // The watch sees our copy as ours: the marker only, never an image to take.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, 15000));
    // value(0) gives a default item if the list is empty. This check therefore gives the two below
    // their meaning, as they would also hold for an empty item.
    EXPECT_EQ(board.items().value(0).data(PasteboardType::ownSource), "Vormelic");
    EXPECT_FALSE(board.items().value(0).has(PasteboardType::png));
    EXPECT_FALSE(board.items().value(0).has(PasteboardType::fileUrl));
    // Time for a second report of the same copy to arrive, if there were one.
    QTest::qWait(1000);
    EXPECT_EQ(changed.count(), 2) << "one copy is one change";
    EXPECT_EQ(made.x11->items().value(0).data(PasteboardType::png), png) << "X11 programs get it too";

    // Another program copies: our offer is gone, theirs is read as theirs.
    session.run(QStringLiteral("wl-copy"),
                {QStringLiteral("--type"), QStringLiteral("text/plain"), QStringLiteral("theirs")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 3; }, 15000));
    EXPECT_EQ(board.string(), QStringLiteral("theirs"));
    EXPECT_FALSE(board.items().value(0).has(PasteboardType::ownSource));
    types = pastedTypes(session);
    EXPECT_TRUE(types.contains(QStringLiteral("text/plain")) && !types.contains(QStringLiteral("image/png")))
        << types.join(u' ').toStdString();
}

TEST(SwayClipboard, AReaderThatTakesNothingHoldsUpNoOtherPasteAndGetsEveryByteLater) {
    START_SWAY_DESKTOP(session);
    Board made = makeBoard();
    // An image larger than any pipe holds.
    QByteArray large(8 * 1024 * 1024, Qt::Uninitialized);
    // With random bytes, a lost, repeated or shifted chunk shows up in the comparison. They form
    // no real PNG; only the transfer matters here.
    for (char &byte : large)
        byte = char(QRandomGenerator::global()->bounded(256));
    PasteboardItem card;
    card.set(PasteboardType::png, large);
    card.set(PasteboardType::fileUrl, "file:///store/large.png");
    card.set(PasteboardType::ownSource, "Vormelic");
    ASSERT_TRUE(made.board->writeItems({card}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pastedTypes(session).contains(QStringLiteral("image/png")); }, 10000));

    // One reader takes the image only after a pause; another pastes the file list meanwhile.
    const QString folder = session.scratchFile(QString());
    // The image's reader leaves its pipe untouched for 4 seconds, so wl-paste blocks once the pipe
    // is full. The file list is asked for at 0.5 s and timed from the script's start, in
    // milliseconds: served one after the other it would take at least 4000, hence the limit of
    // 3500. The final wait keeps the script alive until the slow file is complete.
    session.run(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("start=$(date +%s%N)\n"
                                "wl-paste --no-newline --type image/png | { sleep 4; cat >\"$0/slow\"; } &\n"
                                "sleep 0.5\n"
                                "wl-paste --no-newline --type text/uri-list >\"$0/uris\"\n"
                                "echo $((($(date +%s%N) - start) / 1000000)) >\"$0/uris-ms\"\n"
                                "wait\n"),
                 folder});
    EXPECT_EQ(readAll(folder + QStringLiteral("/uris")), "file:///store/large.png\r\n");
    EXPECT_LT(readAll(folder + QStringLiteral("/uris-ms")).trimmed().toInt(), 3500)
        << "the file list was pasted while the image's reader paused";
    // Compared inside EXPECT_TRUE, so a failure does not print megabytes of data.
    EXPECT_TRUE(readAll(folder + QStringLiteral("/slow")) == large) << "the paused reader got every byte";
}

TEST(SwayClipboard, CopiesInQuickSuccessionLeaveTheLastOnTheClipboard) {
    START_SWAY_DESKTOP(session);
    Board made = makeBoard();
    // Nothing waits between the writes, so each copy may replace one whose offer is still being
    // set up.
    for (const char *text : {"first", "second", "third"}) {
        PasteboardItem item;
        item.set(PasteboardType::string, text);
        ASSERT_TRUE(made.board->writeItems({item}));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return paste(session, QStringLiteral("text/plain")) == "third"; }, 10000));
    // The right text once is not enough: a late offer of an older copy could still replace it, so
    // look again after a second.
    QTest::qWait(1000);
    EXPECT_EQ(paste(session, QStringLiteral("text/plain")), "third") << "no older copy comes back";

    // A copy right after one of ours was made replaces it too.
    PasteboardItem item;
    item.set(PasteboardType::string, "fourth");
    ASSERT_TRUE(made.board->writeItems({item}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return paste(session, QStringLiteral("text/plain")) == "fourth"; }, 10000));
}

TEST(SwayClipboard, OurOfferEndsWithTheBoard) {
    START_SWAY_DESKTOP(session);
    {
        // The inner scope destroys the board while the session and its display stay up, so the
        // paste afterwards asks a running compositor.
        Board made = makeBoard();
        PasteboardItem text;
        text.set(PasteboardType::string, "ours");
        ASSERT_TRUE(made.board->writeItems({text}));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return paste(session, QStringLiteral("text/plain")) == "ours"; }, 10000));
        // One string is offered under more than one type name; both must give the same bytes.
        EXPECT_EQ(paste(session, QStringLiteral("UTF8_STRING")), "ours");
    }
    // wl-paste exits with a non-zero code when the clipboard is empty. Starting from 0 means that
    // only a reported failure can satisfy the check.
    int code = 0;
    const QStringList types = pastedTypes(session, &code);
    EXPECT_NE(code, 0) << "nothing left on the clipboard once the board is gone: "
                       << types.join(u' ').toStdString();
}
