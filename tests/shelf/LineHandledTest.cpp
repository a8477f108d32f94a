#include "LineFixture.h"

namespace {
using Files = QList<std::pair<QString, qint64>>;

QStringList names(const QStringList &paths) {
    QStringList result;
    for (const QString &path : paths)
        result << path.mid(path.lastIndexOf(u'/') + 1);
    return result;
}
} // namespace

using LineHandled = LineFixture;

// What a start offers of a watched folder, run by run: each row is one start with the folder's files then
// (name, modification time) and the limit; what it offers is newest first.
TEST_F(LineHandled, AWatchedFolderOffersOnlyWhatArrivedWhileNobodyWatched) {
    const QString watched = folder.path() + "/Shots";
    const auto at = [&](const QString &name) { return watched + u'/' + name; };
    struct Run {
        const char *what;
        Files present;
        int limit;
        QStringList delivered; // handled while running, after the start
        QStringList offered;
    };
    const QList<Run> runs{
        {"first watch: what is there counts as seen",
         {{at("old.png"), 10}, {at("older.png"), 5}},
         10,
         {},
         {}},
        {"new files, newest first, capped",
         {{at("old.png"), 10}, {at("a.png"), 20}, {at("c.png"), 40}, {at("b.png"), 30}, {at("d.png"), 15}},
         3,
         {"c.png", "b.png"},
         {"c.png", "b.png", "a.png"}},
        {"handled ones never come back, nor the one the cap passed over; one offered but not delivered does",
         {{at("old.png"), 10}, {at("a.png"), 20}, {at("c.png"), 40}, {at("b.png"), 30}, {at("d.png"), 15}},
         3,
         {},
         {"a.png"}},
        {"a gone name is forgotten: a new file of that name is new",
         {{at("older.png"), 50}, {at("c.png"), 40}},
         10,
         {},
         {"older.png"}},
    };
    makeLine();
    for (const Run &run : runs) {
        EXPECT_EQ(names(line->arrivedWhileAway(watched, run.present, run.limit)), run.offered) << run.what;
        for (const QString &name : run.delivered)
            line->markHandled(QUrl::fromLocalFile(at(name)));
        makeLine(); // what was handled survives a restart
    }
}

TEST_F(LineHandled, TheInboxOffersItsUnhandledFilesNewestFirstCapped) {
    const auto at = [&](const QString &name) { return inboxPath() + u'/' + name; };
    markHandled({"seen.png"});
    makeLine();
    line->markHandled(QUrl::fromLocalFile(at("refused.png"))); // a duplicate refused at the last start
    const Files present{{at("seen.png"), 50},
                        {at("refused.png"), 60},
                        {at("x.png"), 10},
                        {at("y.png"), 30},
                        {at("z.png"), 20}};
    EXPECT_EQ(names(line->inboxArrivedWhileAway(present, 2)), (QStringList{"y.png", "z.png"}));
    // The next start offers again what was offered and not delivered, but not what the cap passed over.
    makeLine();
    EXPECT_EQ(names(line->inboxArrivedWhileAway(present, 10)), (QStringList{"y.png", "z.png"}));
}

// Thousands of files that arrived while the program was not running: the newest are offered, the others are
// passed over once, with one log line, and are neither offered at the next start nor trashed by the weekly
// cleanup (they were never on the shelf); a name passed over is forgotten once its file has gone.
TEST_F(LineHandled, AFullInboxIsPassedOverOnceAndKeptFromTheCleanup) {
    constexpr int files = 3000;
    Files present;
    for (int i = 0; i < files; ++i) {
        const QString path = inboxPath() + QStringLiteral("/Shot %1.png").arg(i, 4, 10, QChar(u'0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Made long before the retention: old enough for the cleanup, had they been handled.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time.now().addDays(-30).addSecs(i), QFileDevice::FileModificationTime));
        file.close();
        present << std::pair{path, qint64(i) * 1'000'000'000};
    }
    makeLine();
    const QStringList first = names(line->inboxArrivedWhileAway(present, 5));
    EXPECT_EQ(first, (QStringList{"Shot 2999.png", "Shot 2998.png", "Shot 2997.png", "Shot 2996.png",
                                  "Shot 2995.png"}));
    for (const QString &name : first)
        line->markHandled(QUrl::fromLocalFile(inboxPath() + u'/' + name)); // delivered

    makeLine();
    EXPECT_EQ(line->inboxArrivedWhileAway(present, 5), QStringList());
    // Only the delivered files were handled: they alone are old enough and unreferenced to go.
    line->cleanupInbox(time.now());
    const QStringList left = QDir(inboxPath()).entryList(QDir::Files);
    EXPECT_EQ(left.size(), files - 5);
    EXPECT_FALSE(left.contains(QStringLiteral("Shot 2999.png")));
    EXPECT_TRUE(left.contains(QStringLiteral("Shot 2994.png")));

    // A file of a passed-over name that comes back later is a new arrival.
    const Files fewer(present.cbegin() + 1, present.cend() - 5);
    makeLine();
    EXPECT_EQ(line->inboxArrivedWhileAway(fewer, 5), QStringList());
    Files again = fewer;
    again << std::pair{present.first().first, qint64(5000) * 1'000'000'000};
    makeLine();
    EXPECT_EQ(names(line->inboxArrivedWhileAway(again, 1)), QStringList{"Shot 0000.png"});
}

// What a start offers of the inbox knows a file for what it is, not for the path it was listed under: a card
// that shows an inbox file through a link to the inbox, an undo entry, an inbox link to a file a card shows,
// and a file the system wrote itself are no arrivals; a file nothing holds is.
TEST_F(LineHandled, TheInboxKnowsHeldFilesWhateverPathHoldsThem) {
    const QString elsewhere = folder.path() + QStringLiteral("/elsewhere");
    const QString link = folder.path() + QStringLiteral("/inbox-link");
    const auto at = [&](const QString &name) { return inboxPath() + u'/' + name; };
    makeImage(QStringLiteral("shown.png"));
    makeImage(QStringLiteral("removed.png"));
    makeImage(QStringLiteral("fresh.png"));
    makeImage(QStringLiteral("written.png"));
    const QUrl outside = makeImage(QStringLiteral("linked.png"), QSize(64, 40), elsewhere);
    ASSERT_TRUE(QFile::link(inboxPath(), link));
    ASSERT_TRUE(QFile::link(outside.toLocalFile(), at(QStringLiteral("linked.png"))));
    storeLibrary({shot(QUrl::fromLocalFile(link + QStringLiteral("/shown.png"))),
                  shot(QUrl::fromLocalFile(at(QStringLiteral("removed.png")))), shot(outside)});
    const Files present{{at("shown.png"), 10},
                        {at("removed.png"), 20},
                        {at("fresh.png"), 30},
                        {at("written.png"), 40},
                        {at("linked.png"), 50}};

    Line &l = makeLine();
    ASSERT_EQ(l.liveItems().size(), 3);
    l.removeWithUndo(l.liveItems().at(1).id, false, false);
    EXPECT_EQ(names(l.inboxArrivedWhileAway(present, 10)), (QStringList{"written.png", "fresh.png"}));

    makeLine();
    line->removeWithUndo(line->liveItems().at(1).id, false, false);
    line->noteOwnWrite(QUrl::fromLocalFile(link + QStringLiteral("/written.png")));
    EXPECT_EQ(names(line->inboxArrivedWhileAway(present, 10)), QStringList{"fresh.png"});
}
