#include "ShelfReceptionFixture.h"

#include "AnnotationEditor.h"
#include "FocusPreview.h"
#include "Markup.h"
#include "StoredRecords.h"

#include <QProcess>

namespace {
QImage pixels(const QString &path) {
    return QImage(path);
}
} // namespace

TEST_F(ShelfReception, AnUndoFromRecentReturnsTheEntryToRecentWithItsIdAndCountsNoArrival) {
    start();
    const QString path = drop(QStringLiteral("Screenshot 1.png"));
    ASSERT_TRUE(arrives("Screenshot 1.png"));
    const QUuid id = card("Screenshot 1.png")->id;
    line().archive(id, true);
    ASSERT_TRUE(entry("Screenshot 1.png"));

    line().removeWithUndo(id, line().isInInbox(id), true);
    EXPECT_FALSE(QFile::exists(path)) << "the file went to the Trash";
    ASSERT_TRUE(settled()); // the watcher has seen the file go
    line().undo();
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_TRUE(settled()); // and has seen it come back

    ASSERT_TRUE(entry("Screenshot 1.png"));
    EXPECT_EQ(entry("Screenshot 1.png")->id, id);
    EXPECT_FALSE(card("Screenshot 1.png")) << "no new arrival on the shelf";
    EXPECT_EQ(cardsShowing("Screenshot 1.png"), 1);
    EXPECT_EQ(arrivals, (QStringList{"Screenshot 1.png", "marker-1.png", "marker-2.png"}));
}

TEST_F(ShelfReception, AnUndoOnTheShelfKeepsTheCardsIdAndPlaceAndCountsNoArrival) {
    start();
    drop(QStringLiteral("a.png"));
    ASSERT_TRUE(arrives("a.png"));
    drop(QStringLiteral("b.png"));
    ASSERT_TRUE(arrives("b.png"));
    const QUuid a = card("a.png")->id;
    line().discardMany({a});
    EXPECT_FALSE(QFile::exists(inboxPath() + "/a.png"));
    ASSERT_TRUE(settled());
    line().undo();
    ASSERT_FALSE(line().liveItems().isEmpty());
    EXPECT_EQ(line().liveItems().first().id, a) << "back at its old place";
    ASSERT_TRUE(settled());
    ASSERT_TRUE(shown("a.png"));
    EXPECT_EQ(shown("a.png")->id, a);
    EXPECT_EQ(cardsShowing("a.png"), 1);
    EXPECT_EQ(arrivals, (QStringList{"a.png", "b.png", "marker-1.png", "marker-2.png"}));
}

TEST_F(ShelfReception, AMarkupSaveOfARecentEntryKeepsItInRecentAndInAnOpenPreview) {
    start();
    const QString path = drop(QStringLiteral("Recent one.png"));
    ASSERT_TRUE(arrives("Recent one.png"));
    drop(QStringLiteral("Other.png"));
    ASSERT_TRUE(arrives("Other.png"));
    const QUuid id = card("Recent one.png")->id;
    line().archive(id, true);
    FocusPreview preview(line(), {*entry("Recent one.png"), *card("Other.png")});
    QCoreApplication::processEvents();
    ASSERT_EQ(preview.ids().size(), 2);
    const qint64 before = entry("Recent one.png")->thumb.cacheKey();

    // What the annotation editor does: the drawing saved over the file, then the coordinator told.
    QImage drawn = pixels(path);
    drawn.fill(Qt::red);
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(drawn.save(&file, "PNG"));
    ASSERT_TRUE(file.commit());
    if (Markup::shared().onSaved)
        Markup::shared().onSaved(QUrl::fromLocalFile(path));
    ASSERT_TRUE(settled());
    QCoreApplication::processEvents();

    ASSERT_TRUE(entry("Recent one.png"));
    EXPECT_EQ(entry("Recent one.png")->id, id);
    EXPECT_NE(entry("Recent one.png")->thumb.cacheKey(), before) << "Recent shows the drawing";
    EXPECT_FALSE(card("Recent one.png"));
    EXPECT_EQ(preview.ids().size(), 2) << "the preview keeps its entries";
    EXPECT_TRUE(preview.ids().contains(id));
    EXPECT_FALSE(arrivals.contains("Recent one.png") && arrivals.count("Recent one.png") > 1);
    EXPECT_EQ(arrivals.count("Recent one.png"), 1);
}

TEST_F(ShelfReception, FilesThatArriveWhileStoppedBecomeCardsAtTheNextStart) {
    start();
    drop(QStringLiteral("seen.png"));
    ASSERT_TRUE(arrives("seen.png"));
    const QUuid seen = card("seen.png")->id;
    stop();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("while-down-%1.png").arg(i);
        drop(name);
        setModified(inboxPath() + u'/' + name, now.addSecs(-30 + i));
        QTest::qWait(5); // distinct birth times
    }
    arrivals.clear();
    start();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(arrives(QStringLiteral("while-down-%1.png").arg(i)));
    arrivals.sort(); // the intake may finish them in any order
    EXPECT_EQ(arrivals, (QStringList{"while-down-0.png", "while-down-1.png", "while-down-2.png"}));
    ASSERT_TRUE(shown("seen.png"));
    EXPECT_EQ(shown("seen.png")->id, seen) << "a known file is no arrival";
    EXPECT_EQ(cardsShowing("seen.png"), 1);

    // A restart with nothing new brings nothing new.
    stop();
    arrivals.clear();
    start();
    ASSERT_TRUE(settled());
    EXPECT_EQ(arrivals, QStringList{"marker-1.png"});
}

TEST_F(ShelfReception, TheCleanupNeverTrashesAFileThatWasNeverOnTheShelf) {
    start();
    drop(QStringLiteral("old-known.png"));
    ASSERT_TRUE(arrives("old-known.png"));
    line().removeWithUndo(card("old-known.png")->id, false, false); // off the shelf, file left in place
    stop();
    FileDefaults::standard()->remove(QStringLiteral("undoJournal")); // its ten seconds have passed

    const QDateTime monthAgo = QDateTime::currentDateTimeUtc().addDays(-30);
    const QString unseen = drop(QStringLiteral("old-unseen.png"));
    setModified(unseen, monthAgo);
    setModified(inboxPath() + "/old-known.png", monthAgo);
    start(); // the cleanup runs at start (on a worker thread), before the watcher looks
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(inboxPath() + "/old-known.png"); }, waitMs))
        << "a handled file past its week goes";
    EXPECT_TRUE(QFile::exists(unseen));
    ASSERT_TRUE(arrives("old-unseen.png"));
    line().cleanupInbox(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(QFile::exists(unseen)) << "it is on the shelf now";
}

TEST_F(ShelfReception, AnExportBesideTheOriginalIsNoArrival) {
    start();
    drop(QStringLiteral("original.png"));
    ASSERT_TRUE(arrives("original.png"));
    const QString exported = inboxPath() + "/original 2.png";
    line().noteOwnWrite(QUrl::fromLocalFile(exported));
    drop(QStringLiteral("original 2.png"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(cardsShowing("original 2.png"), 0);
    EXPECT_FALSE(arrivals.contains("original 2.png"));
}

TEST_F(ShelfReception, DamagedStoresKeepEverythingThatCanBeRead) {
    const QString a = drop(QStringLiteral("a.png"));
    const QString b = drop(QStringLiteral("b.png"));
    const QString r = drop(QStringLiteral("r.png"));
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const StoredShot pinned{QUuid::createUuid(), QUrl::fromLocalFile(a), true, at, {}};
    const StoredShot plain{QUuid::createUuid(), QUrl::fromLocalFile(b), false, at, {}};
    const StoredShot recent{QUuid::createUuid(), QUrl::fromLocalFile(r), false, at, {}};
    StoredShot twin = recent;
    twin.url = QUrl::fromLocalFile(b);
    QByteArray library = Library{{pinned, plain}, {recent, twin}}.encode();
    library.replace("\"hanging\":[", "\"hanging\":[{\"id\":\"broken\"},");
    {
        auto standard = FileDefaults::standard();
        standard->set(QStringLiteral("welcomed"), true);
        standard->set(QStringLiteral("onboardingCompletedV1"), true);
        standard->set(QStringLiteral("libraryV2"), library);
    }
    // One value nobody can read beside them.
    const QString file = FileDefaults::folder() + "/standard.json";
    QFile store(file);
    ASSERT_TRUE(store.open(QIODevice::ReadWrite));
    QByteArray json = store.readAll();
    json.replace("\"welcomed\"", "\"hoverReveal\": null, \"welcomed\"");
    store.resize(0);
    store.write(json);
    store.close();

    start();
    ASSERT_EQ(line().liveItems().size(), 2);
    EXPECT_EQ(line().liveItems()[0].id, pinned.id);
    EXPECT_TRUE(line().liveItems()[0].pinned);
    ASSERT_EQ(line().recent().size(), 1);
    EXPECT_EQ(line().recent()[0].id, recent.id);
    ASSERT_TRUE(settled());
    EXPECT_EQ(cardsShowing("a.png") + cardsShowing("b.png") + cardsShowing("r.png"), 3)
        << "stored files are no arrivals";
    stop();

    // A settings file that is not JSON at all is set aside; the takeover record in its own file still gives
    // the user's location back.
    keyFileTool(toolFile())->write({{QStringLiteral("location"), QStringLiteral("/home/me/Shots")}});
    {
        auto record = FileDefaults::suite(QStringLiteral("takeover"));
        record->set(
            QStringLiteral("inboxSavedSettings"),
            QVariantMap{{QStringLiteral("keyfile"),
                         QVariantMap{{QStringLiteral("location"), QStringLiteral("/home/me/Shots")}}}});
    }
    keyFileTool(toolFile())->write({{QStringLiteral("location"), inboxPath()}});
    QFile::remove(file);
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("{\"libraryV2\": ");
    store.close();
    start(true);
    EXPECT_EQ(keyFileTool(toolFile())->value(QStringLiteral("location")), QStringLiteral("/home/me/Shots"));
}

// The shelf follows its files without being woken every second: a card whose file is deleted in a watched
// folder leaves on the watcher's word; one whose file lies in no watched folder is checked when the shelf is
// shown.
TEST_F(ShelfReception, CardsWhoseFilesAreGoneLeaveTheShelf) {
    AppDelegate &app = start();
    const QString path = drop(QStringLiteral("deleted.png"));
    ASSERT_TRUE(arrives("deleted.png"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("deleted.png"); }, waitMs));

    const QString elsewhere =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString outside = drop(QStringLiteral("outside.png"), elsewhere);
    ASSERT_TRUE(line().hang(QUrl::fromLocalFile(outside), true, false));
    ASSERT_TRUE(card("outside.png"));
    if (line().revealed())
        app.toggle(); // an arrival may have shown the shelf for a moment
    ASSERT_FALSE(line().revealed());
    ASSERT_TRUE(QFile::remove(outside));
    app.showShelf(); // no event loop runs in between: nothing but the showing can have noticed
    EXPECT_TRUE(line().revealed());
    EXPECT_FALSE(card("outside.png"));
}

namespace {
// Puts back the only file trashed from `folder` with trash-cli, as a user does outside the program.
bool restoreWithTrashCli(const QString &folder) {
    QProcess restore;
    restore.setWorkingDirectory(folder);
    restore.start(QStringLiteral("trash-restore"), {folder});
    if (!restore.waitForStarted())
        return false;
    restore.write("0\n");
    restore.closeWriteChannel();
    return restore.waitForFinished(30'000) && restore.exitCode() == 0;
}

bool trashCliMissing() {
    return QStandardPaths::findExecutable(QStringLiteral("trash-restore")).isEmpty();
}
} // namespace

TEST_F(ShelfReception, AFilePutBackByAnotherProgramIsItsCardAgainAndNoArrival) {
    if (trashCliMissing())
        GTEST_SKIP() << "trash-cli is not installed (scripts/setup installs it)";
    start();
    const QString path = drop(QStringLiteral("a.png"));
    ASSERT_TRUE(arrives("a.png"));
    drop(QStringLiteral("b.png"));
    ASSERT_TRUE(arrives("b.png"));
    const QUuid a = card("a.png")->id;
    line().discardMany({a});
    ASSERT_FALSE(QFile::exists(path));
    ASSERT_TRUE(settled());

    ASSERT_TRUE(restoreWithTrashCli(inboxPath()));
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_TRUE(settled()); // the watcher has seen it come back

    ASSERT_TRUE(shown("a.png"));
    EXPECT_EQ(shown("a.png")->id, a);
    EXPECT_EQ(line().liveItems().first().id, a) << "back at its old place";
    EXPECT_EQ(cardsShowing("a.png"), 1);
    EXPECT_EQ(arrivals, (QStringList{"a.png", "b.png", "marker-1.png", "marker-2.png"}));
}

// Put back while the program was not running, a week after it was taken: at the next start it is its card
// again, and the start's cleanup leaves it where it is.
TEST_F(ShelfReception, AFilePutBackWhileStoppedIsItsCardAtTheNextStartAndStaysOutOfTheTrash) {
    if (trashCliMissing())
        GTEST_SKIP() << "trash-cli is not installed (scripts/setup installs it)";
    start();
    const QString path = drop(QStringLiteral("a.png"));
    ASSERT_TRUE(arrives("a.png"));
    setModified(path, QDateTime::currentDateTimeUtc().addDays(-8));
    const QUuid a = card("a.png")->id;
    line().discardMany({a});
    ASSERT_FALSE(QFile::exists(path));
    stop();

    ASSERT_TRUE(restoreWithTrashCli(inboxPath()));
    start();
    ASSERT_TRUE(shown("a.png")) << "the put-back file is not its card";
    EXPECT_EQ(shown("a.png")->id, a);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(QFile::exists(path)) << "the cleanup sent it back to the Trash";
    EXPECT_EQ(cardsShowing("a.png"), 1);
    EXPECT_EQ(arrivals, (QStringList{"a.png", "marker-1.png"}));
}
