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
        {"handled ones never come back; the one left out by the cap does",
         {{at("old.png"), 10}, {at("a.png"), 20}, {at("c.png"), 40}, {at("b.png"), 30}, {at("d.png"), 15}},
         3,
         {},
         {"a.png", "d.png"}},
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
    makeLine();
    EXPECT_EQ(names(line->inboxArrivedWhileAway(present, 10)), (QStringList{"y.png", "z.png", "x.png"}));
}
