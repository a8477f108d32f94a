#include "LineFixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

namespace {
void setModified(const QString &path, const QDateTime &when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

QJsonObject storedJson(const Defaults &defaults, const QString &key) {
    return QJsonDocument::fromJson(*defaults.dataValue(key)).object();
}
} // namespace

using LineStorage = LineFixture;

TEST_F(LineStorage, SavedLibraryUsesTheStoredJsonConventions) {
    Line &l = makeLine();
    const QUrl a = makeImage("with space.png");
    const QUuid id = *l.hang(a, true, false);
    l.archive(id, true);
    const QUuid b = *l.hang(makeImage("b.png"), true, false);

    const QJsonObject root = storedJson(defaults, "libraryV2");
    ASSERT_TRUE(root.value("hanging").isArray());
    const QJsonObject card = root.value("hanging").toArray().at(0).toObject();
    EXPECT_EQ(card.value("id").toString(), b.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(card.value("pinned").toBool(true));
    const double expected = time.now().toMSecsSinceEpoch() / 1000.0 - 978307200.0;
    EXPECT_DOUBLE_EQ(card.value("collectedAt").toDouble(), expected);
    EXPECT_TRUE(card.contains("receivedAt"));
    const QJsonObject entry = root.value("recent").toArray().at(0).toObject();
    EXPECT_TRUE(entry.value("url").toString().startsWith("file:///"));
    EXPECT_TRUE(entry.value("url").toString().endsWith("with%20space.png"));
    EXPECT_EQ(defaults.stringListValue("pegged"), QStringList{l.items().last().url.toLocalFile()});
}

TEST_F(LineStorage, RestartRestoresShelfRecentPinsAndOrder) {
    const StoredShot a = shot(makeImage("a.png"), true, 50);
    const StoredShot b = shot(makeImage("b.png"), false, 40);
    const StoredShot r = shot(makeImage("r.png"), false, 30);
    storeLibrary({a, b}, {r});
    Line &l = makeLine();
    ASSERT_EQ(ids(l.liveItems()), (QList<QUuid>{a.id, b.id}));
    EXPECT_TRUE(l.liveItems()[0].pinned);
    EXPECT_EQ(l.liveItems()[0].collectedAt, a.collectedAt);
    EXPECT_EQ(l.liveItems()[0].receivedAt, a.collectedAt); // absent receivedAt = collectedAt
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{r.id});
    ASSERT_TRUE(storedLibrary());
    EXPECT_TRUE(storedLibrary()->hanging[0].receivedAt.has_value()); // written on the first save
}

TEST_F(LineStorage, ALibraryThatIsNotJsonFallsBackToTheLegacyPathList) {
    const QUrl a = makeImage("a.png");
    const QUrl b = makeImage("b.png");
    for (const QByteArray &library : {QByteArray("{"), QByteArray("[]"), QByteArray(R"({"other":[]})")}) {
        defaults.clear();
        defaults.set("libraryV2", library);
        defaults.set("pegged", QStringList{a.toLocalFile(), b.toLocalFile(), inboxPath() + "/gone.png"});
        Line &l = makeLine();
        ASSERT_EQ(l.liveItems().size(), 2) << library.constData();
        EXPECT_EQ(l.liveItems()[0].url, a);
        EXPECT_FALSE(l.liveItems()[0].pinned);
        EXPECT_TRUE(l.recent().isEmpty());
        ASSERT_TRUE(storedLibrary()); // rewritten at once
        EXPECT_EQ(storedLibrary()->hanging.size(), 2);
    }
}

TEST_F(LineStorage, ADamagedRecordIsSkippedAloneAndTheRestKeepsPinsAndRecent) {
    const StoredShot a = shot(makeImage("a.png"), true);
    const StoredShot b = shot(makeImage("b.png"));
    const StoredShot r = shot(makeImage("r.png"));
    const StoredShot s = shot(makeImage("s.png"));
    const QByteArray good = Library{{a, b}, {r, s}}.encode();
    struct Case {
        const char *name;
        QByteArray library;
        QList<QUuid> hanging;
        QList<QUuid> recent;
    };
    QByteArray badUrl = good;
    badUrl.replace(b.url.toString(QUrl::FullyEncoded).toUtf8(), "http://[::1");
    QByteArray badRecent = good;
    badRecent.replace(uuidString(s.id).toUtf8(), "not an id");
    QByteArray noRecent = good;
    noRecent.replace("\"recent\"", "\"other\"");
    QByteArray wrongType = good;
    wrongType.replace("\"pinned\":false", "\"pinned\":[0]");
    const Case cases[] = {
        {"invalid url", badUrl, {a.id}, {r.id, s.id}},
        {"bad recent id", badRecent, {a.id, b.id}, {r.id}},
        {"missing recent", noRecent, {a.id, b.id}, {}},
        {"wrong type", wrongType, {a.id}, {}},
    };
    for (const Case &c : cases) {
        defaults.clear();
        defaults.set("libraryV2", c.library);
        Line &l = makeLine();
        EXPECT_EQ(ids(l.liveItems()), c.hanging) << c.name;
        EXPECT_EQ(ids(l.recent()), c.recent) << c.name;
        EXPECT_TRUE(l.liveItems().first().pinned) << c.name;
        ASSERT_TRUE(storedLibrary()) << c.name;
        EXPECT_EQ(storedLibrary()->hanging.size(), c.hanging.size()) << c.name;
    }
}

TEST_F(LineStorage, DuplicateIdsKeepTheFirstAndAnUndoTakesNoOtherCard) {
    const StoredShot a = shot(makeImage("a.png"));
    StoredShot twin = shot(makeImage("twin.png"));
    twin.id = a.id;
    const StoredShot r = shot(makeImage("r.png"));
    StoredShot recentTwin = shot(makeImage("recent-twin.png"));
    recentTwin.id = a.id;
    storeLibrary({a, twin}, {r, recentTwin});
    // A stale journal entry naming a card that is on the shelf.
    StoredShot removed = shot(makeImage("removed.png"));
    removed.id = r.id;
    defaults.set("undoJournal",
                 UndoJournal{{UndoEntry{removed, 0, false, {}}}, time.now().addSecs(5)}.encode());
    Line &l = makeLine();
    EXPECT_EQ(ids(l.liveItems()), QList<QUuid>{a.id});
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{r.id});
    EXPECT_FALSE(l.canUndo());
    l.undo();
    EXPECT_EQ(ids(l.liveItems()), QList<QUuid>{a.id});
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{r.id});
    EXPECT_EQ(storedLibrary()->hanging.size(), 1);
    EXPECT_EQ(storedLibrary()->recent.size(), 1);
}

TEST_F(LineStorage, DeferredCardsKeepTheirPlaceUntilAccessReturns) {
    const QString denied = folder.path() + "/denied";
    const StoredShot a = shot(makeImage("a.png"));
    const StoredShot b = shot(makeImage("b.png", QSize(10, 10), denied));
    const StoredShot c = shot(makeImage("c.png"));
    const StoredShot r = shot(makeImage("r.png", QSize(10, 10), denied));
    const StoredShot s = shot(makeImage("s.png"));
    storeLibrary({a, b, c}, {r, s});
    bool granted = false;
    canReadFile = [&](const QUrl &url) { return granted || !url.toLocalFile().startsWith(denied); };
    Line &l = makeLine();
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{a.id, c.id}));
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{s.id});
    auto stored = storedLibrary();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->hanging.size(), 3);
    EXPECT_EQ(stored->hanging[1].id, b.id);
    ASSERT_EQ(stored->recent.size(), 2);
    EXPECT_EQ(stored->recent[1].id, r.id); // deferred Recent entries go after the shown ones

    l.hang(makeImage("d.png"), true, false);
    stored = storedLibrary();
    EXPECT_EQ(stored->hanging[1].id, b.id);
    EXPECT_EQ(stored->hanging.size(), 4);

    granted = true;
    l.restoreDeferredFiles();
    EXPECT_EQ(l.liveItems()[0].id, a.id);
    EXPECT_EQ(l.liveItems()[1].id, b.id);
    EXPECT_EQ(l.liveItems()[2].id, c.id);
    EXPECT_EQ(ids(l.recent()), (QList<QUuid>{s.id, r.id}));
}

TEST_F(LineStorage, PermissionDeniedProbeDefersAndReportsTheFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not deny reading";
    const QString locked = folder.path() + "/locked";
    const StoredShot a = shot(makeImage("a.png", QSize(10, 10), locked));
    storeLibrary({a});
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    QList<QUrl> denied;
    onReadDenied = [&](const QUrl &url) { denied << url; };
    Line &l = makeLine();
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    EXPECT_TRUE(l.liveItems().isEmpty());
    EXPECT_EQ(denied, QList<QUrl>{a.url});
    EXPECT_EQ(storedLibrary()->hanging.size(), 1);
}

TEST_F(LineStorage, PruneDropsCardsAndRecentEntriesWhoseFilesVanished) {
    const StoredShot a = shot(makeImage("a.png"));
    const StoredShot b = shot(makeImage("b.png"));
    const StoredShot r = shot(makeImage("r.png"));
    storeLibrary({a, b}, {r});
    Line &l = makeLine();

    int saves = 0;
    QObject::connect(&defaults, &Defaults::changed, [&](const QString &key) { saves += key == "libraryV2"; });
    l.prune();
    EXPECT_EQ(saves, 0); // nothing gone: nothing written

    QFile::remove(r.url.toLocalFile());
    l.prune();
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(l.recent().isEmpty());

    QFile::remove(a.url.toLocalFile());
    l.prune();
    EXPECT_EQ(ids(l.liveItems()), QList<QUuid>{b.id});
    EXPECT_TRUE(sounds.played.isEmpty());
    EXPECT_EQ(storedLibrary()->hanging.size(), 1);
}

TEST_F(LineStorage, CardsThatMayNotBeReadAreNeverPruned) {
    const StoredShot a = shot(makeImage("a.png"));
    storeLibrary({a});
    bool readable = true;
    canReadFile = [&](const QUrl &) { return readable; };
    Line &l = makeLine();
    QFile::remove(a.url.toLocalFile());
    readable = false;
    l.prune();
    EXPECT_EQ(l.liveItems().size(), 1);
}

TEST_F(LineStorage, CleanupTrashesOnlyUnreferencedRegularFilesOlderThanAWeek) {
    QList<QUrl> trashed;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        trashed << url;
        return QUrl::fromLocalFile("/trash/" + url.fileName());
    };
    const QDateTime now = time.now();
    const QDateTime weekAgo = now.addSecs(-604800);
    const StoredShot kept = shot(makeImage("kept.png"));
    const StoredShot viaLink = shot(QUrl::fromLocalFile(inboxPath() + "/../inbox/linked.png"));
    makeImage("linked.png");
    storeLibrary({kept, viaLink});
    markHandled(
        {"exactly-a-week.png", "older.png", "fresh.png", ".hidden.png", "old-folder", "old-link.png"});
    Line &l = makeLine();

    makeImage("exactly-a-week.png");
    makeImage("older.png");
    makeImage("never-seen.png"); // arrived while the system was not running: never trashed unseen
    makeImage("fresh.png");
    makeImage(".hidden.png");
    QDir(inboxPath()).mkpath("old-folder");
    QFile::link(inboxPath() + "/older.png", inboxPath() + "/old-link.png");
    for (const char *name : {"kept.png", "linked.png", "older.png", ".hidden.png", "never-seen.png"})
        setModified(inboxPath() + "/" + name, weekAgo.addSecs(-1));
    setModified(inboxPath() + "/exactly-a-week.png", weekAgo);

    l.cleanupInbox(now);
    QStringList names;
    for (const QUrl &url : trashed)
        names << url.fileName();
    EXPECT_EQ(names, QStringList{"older.png"});
}

// An inbox that cannot be listed says nothing about its files: the cleanup forgets no handled name (a later
// start would offer those files again as arrivals) and trashes nothing.
TEST_F(LineStorage, CleanupOfAnUnlistableInboxForgetsNothing) {
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not deny listing";
    QStringList trashed;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        trashed << url.fileName();
        return QUrl::fromLocalFile("/trash/" + url.fileName());
    };
    makeImage("old.png");
    setModified(inboxPath() + "/old.png", time.now().addDays(-9));
    markHandled({"old.png", "other.png"});
    Line &l = makeLine();
    ASSERT_EQ(::chmod(QFile::encodeName(inboxPath()).constData(), 0300), 0); // no listing, files reachable
    l.cleanupInbox(time.now());
    ::chmod(QFile::encodeName(inboxPath()).constData(), 0700);
    EXPECT_TRUE(trashed.isEmpty());
    EXPECT_EQ(defaults.stringListValue("inboxHandled").value_or(QStringList{}),
              (QStringList{"old.png", "other.png"}));
}

// The program runs the cleanup's listing, file checks and moves to the Trash on a worker thread; the model
// applies the outcome when it is back, and a model that goes meanwhile waits for the worker rather than
// leaving a move half done.
TEST_F(LineStorage, CleanupDoesItsFileWorkOffTheCallingThread) {
    QMutex mutex;
    QStringList trashed;
    QSet<QThread *> threads;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        const QMutexLocker lock(&mutex);
        trashed << url.fileName();
        threads.insert(QThread::currentThread());
        return QUrl::fromLocalFile("/trash/" + url.fileName());
    };
    inboxCleanupInBackground = true;
    markHandled({"old.png", "vanished.png", "second-old.png"});
    const StoredShot aged = shot(makeImage("aged.png"), false, 604801);
    storeLibrary({}, {aged});
    Line &l = makeLine();
    makeImage("old.png");
    makeImage("second-old.png"); // still young at the first cleanup
    setModified(inboxPath() + "/old.png", time.now().addDays(-9));
    setModified(aged.url.toLocalFile(), time.now().addDays(-9));

    QSignalSpy finished(&l, &Line::inboxCleanupFinished);
    l.cleanupInbox(time.now());
    EXPECT_TRUE(l.isCleaningInbox());
    EXPECT_TRUE(l.recent().isEmpty()) << "Recent is aged at once";
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(l.isCleaningInbox());
    {
        const QMutexLocker lock(&mutex);
        trashed.sort();
        EXPECT_EQ(trashed, (QStringList{"aged.png", "old.png"}));
        EXPECT_FALSE(threads.contains(QThread::currentThread()));
    }
    const QStringList handled = defaults.stringListValue("inboxHandled").value_or(QStringList{});
    EXPECT_FALSE(handled.contains("vanished.png")) << "a handled name whose file is gone is forgotten";
    EXPECT_TRUE(handled.contains("old.png")) << "still there when the inbox was listed";

    setModified(inboxPath() + "/second-old.png", time.now().addDays(-9));
    l.cleanupInbox(time.now());
    line.reset(); // the model goes while its cleanup runs: the cleanup still ends whole
    const QMutexLocker lock(&mutex);
    EXPECT_TRUE(trashed.contains("second-old.png"));
}

TEST_F(LineStorage, CleanupAgesRecentEntriesAndThenTheirFiles) {
    QList<QUrl> trashed;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        trashed << url;
        return url;
    };
    const StoredShot old = shot(makeImage("old.png"), false, 604801);
    const StoredShot young = shot(makeImage("young.png"), false, 604800);
    storeLibrary({}, {old, young});
    Line &l = makeLine();
    setModified(old.url.toLocalFile(), time.now().addDays(-8));
    setModified(young.url.toLocalFile(), time.now().addDays(-8));
    l.cleanupInbox(time.now());
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{young.id});
    EXPECT_EQ(trashed, QList<QUrl>{old.url});
    EXPECT_EQ(storedLibrary()->recent.size(), 1);
}

TEST_F(LineStorage, CleanupOfAnUnreadableInboxChangesNothing) {
    int trashCalls = 0;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        ++trashCalls;
        return url;
    };
    const StoredShot old = shot(makeImage("old.png"), false, 700000);
    storeLibrary({}, {old});
    canReadFile = [&](const QUrl &url) { return url != inboxUrl(); };
    Line &l = makeLine();
    setModified(old.url.toLocalFile(), time.now().addDays(-30));
    l.cleanupInbox(time.now());
    EXPECT_EQ(l.recent().size(), 1);
    EXPECT_EQ(trashCalls, 0);
}

TEST_F(LineStorage, CleanupOfAUserNamedInboxTouchesOnlyOwnClipboardFiles) {
    QStringList trashed;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        trashed << url.fileName();
        return url;
    };
    onlyOwnInboxFiles = true;
    const QString own = "Clipboard-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".png";
    markHandled({own, "holiday.png", "Clipboard-notes.png"});
    Line &l = makeLine();
    for (const QString &name : {own, QStringLiteral("holiday.png"), QStringLiteral("Clipboard-notes.png")}) {
        makeImage(name);
        setModified(inboxPath() + "/" + name, time.now().addDays(-30));
    }
    l.cleanupInbox(time.now());
    EXPECT_EQ(trashed, QStringList{own});
}

TEST_F(LineStorage, FailedTrashMoveIsSkippedAndTheRestGoesOn) {
    QStringList tried;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        tried << url.fileName();
        if (url.fileName() == "a.png")
            return Failure::fromErrno("move to Trash", EACCES);
        return url;
    };
    markHandled({"a.png", "b.png"});
    Line &l = makeLine();
    for (const char *name : {"a.png", "b.png"}) {
        makeImage(name);
        setModified(inboxPath() + "/" + name, time.now().addDays(-9));
    }
    l.cleanupInbox(time.now());
    tried.sort();
    EXPECT_EQ(tried, (QStringList{"a.png", "b.png"}));
}

TEST_F(LineStorage, ExpiredOrUndecodableUndoJournalsAreErasedAtStart) {
    const StoredShot gone = shot(makeImage("gone.png"));
    UndoJournal expired{{UndoEntry{gone, 0, false, {}}}, time.now().addSecs(-1)};
    defaults.set("undoJournal", expired.encode());
    defaults.set("previousRemovalUndos", QByteArray("[{\"entries\":[]}]"));
    Line &l = makeLine();
    EXPECT_FALSE(l.canUndo());
    EXPECT_FALSE(defaults.contains("undoJournal"));
    EXPECT_FALSE(defaults.contains("previousRemovalUndos"));
}

TEST_F(LineStorage, LiveUndoJournalSurvivesARestartUntilItExpires) {
    const StoredShot removed = shot(makeImage("removed.png"));
    UndoJournal current{{UndoEntry{removed, 2, true, {}}}, time.now().addSecs(4)};
    UndoJournal older{{UndoEntry{removed, 0, false, QUrl::fromLocalFile("/trash/x.png")}},
                      time.now().addSecs(2)};
    defaults.set("undoJournal", current.encode());
    defaults.set("previousRemovalUndos", UndoJournal::encodeList({older}));
    Line &l = makeLine();
    EXPECT_TRUE(l.canUndo());
    time.advance(2);
    EXPECT_TRUE(l.canUndo());
    EXPECT_FALSE(defaults.contains("previousRemovalUndos"));
    EXPECT_TRUE(defaults.contains("undoJournal"));
    time.advance(2);
    EXPECT_FALSE(l.canUndo());
    EXPECT_FALSE(defaults.contains("undoJournal"));
}

TEST_F(LineStorage, EverythingComesBackAfterARebuildFromTheSameStore) {
    const QString denied = folder.path() + "/denied";
    canReadFile = [&](const QUrl &url) { return !url.toLocalFile().startsWith(denied); };
    const StoredShot pinned = shot(makeImage("pinned.png"), true, 300);
    const StoredShot waiting = shot(makeImage("waiting.png", {8, 8}, denied), false, 200);
    const StoredShot plain = shot(makeImage("plain.png"), false, 100);
    const StoredShot taken = shot(makeImage("taken.png"), false, 50);
    storeLibrary({pinned, waiting, plain}, {taken});
    makeLine();
    const QUuid removed = line->liveItems()[1].id;
    line->removeWithUndo(removed, false, false);
    time.advance(Line::fallDuration);
    const auto beforeLibrary = defaults.dataValue("libraryV2");
    const auto beforeJournal = defaults.dataValue("undoJournal");
    line.reset();

    Line &l = makeLine();
    EXPECT_EQ(ids(l.liveItems()), QList<QUuid>{pinned.id});
    EXPECT_TRUE(l.liveItems()[0].pinned);
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{taken.id});
    EXPECT_TRUE(l.canUndo());
    EXPECT_EQ(defaults.dataValue("libraryV2"), beforeLibrary); // the restart rewrote the same document
    EXPECT_EQ(defaults.dataValue("undoJournal"), beforeJournal);
    const auto stored = storedLibrary();
    ASSERT_EQ(stored->hanging.size(), 2);
    EXPECT_EQ(stored->hanging[1].id, waiting.id); // the deferred card kept its place

    l.undo();
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{pinned.id, plain.id}));
}

TEST_F(LineStorage, StoredJsonHasExactlyTheDocumentedKeys) {
    storeLibrary({shot(makeImage("a.png"))}, {shot(makeImage("r.png"))});
    Line &l = makeLine();
    l.removeWithUndo(l.liveItems()[0].id, false, false);
    const QJsonObject library = storedJson(defaults, "libraryV2");
    EXPECT_EQ(library.keys(), (QStringList{"hanging", "recent"}));
    const QJsonObject entry = library.value("recent").toArray().at(0).toObject();
    EXPECT_EQ(entry.keys(), (QStringList{"collectedAt", "id", "pinned", "receivedAt", "url"}));
    const QJsonObject journal = storedJson(defaults, "undoJournal");
    EXPECT_EQ(journal.keys(), (QStringList{"entries", "expires"}));
    EXPECT_EQ(journal.value("entries").toArray().at(0).toObject().keys(),
              (QStringList{"index", "shot", "wasRecent"})); // no trashedURL: the file was not moved
}

TEST_F(LineStorage, AFileReplacedByAFolderIsDroppedAtStart) {
    const StoredShot kept = shot(makeImage("kept.png"));
    const StoredShot replaced = shot(QUrl::fromLocalFile(inboxPath() + "/replaced.png"));
    QDir(inboxPath()).mkpath("replaced.png");
    storeLibrary({replaced, kept});
    Line &l = makeLine();
    EXPECT_EQ(ids(l.liveItems()), QList<QUuid>{kept.id});
    EXPECT_EQ(storedLibrary()->hanging.size(), 1);
}

TEST_F(LineStorage, CleanupNeverFollowsLinksOutOfTheInbox) {
    QStringList trashed;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        trashed << url.toLocalFile();
        return url;
    };
    const QString outside = folder.path() + "/elsewhere";
    makeImage("precious.png", {5, 5}, outside);
    setModified(outside + "/precious.png", time.now().addDays(-30));
    QFile::link(outside + "/precious.png", inboxPath() + "/link.png");
    QFile::link(outside, inboxPath() + "/folder-link");
    Line &l = makeLine();
    l.cleanupInbox(time.now());
    EXPECT_TRUE(trashed.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.png"));
}

// What the inbox's first listing is told about each file at start: a file the system handled before, under
// whatever path it is reached, is no arrival; a file that only shares the name of a handled inbox file, or
// one never seen, is.
TEST_F(LineStorage, AFileCountsAsHandledForWhatItIsNotForItsName) {
    const QString elsewhere = folder.path() + QStringLiteral("/elsewhere");
    const QUrl seen = makeImage(QStringLiteral("seen.png"));
    const QUrl unseen = makeImage(QStringLiteral("unseen.png"));
    const QUrl namesake = makeImage(QStringLiteral("seen.png"), QSize(64, 40), elsewhere);
    const QUrl held = makeImage(QStringLiteral("held.png"), QSize(64, 40), elsewhere);
    const QUrl removed = makeImage(QStringLiteral("removed.png"), QSize(64, 40), elsewhere);
    const QUrl written = makeImage(QStringLiteral("written.png"), QSize(64, 40), elsewhere);
    const QString link = folder.path() + QStringLiteral("/inbox-link");
    ASSERT_TRUE(QFile::link(inboxPath(), link));
    markHandled({QStringLiteral("seen.png")});
    storeLibrary({shot(held), shot(removed)});
    Line &l = makeLine();
    l.removeWithUndo(l.liveItems().at(1).id, false, false);
    l.noteOwnWrite(written);

    const struct {
        const char *what;
        QUrl url;
        bool handled;
    } cases[] = {
        {"a handled inbox file", seen, true},
        {"the same file through a link to the inbox", QUrl::fromLocalFile(link + QStringLiteral("/seen.png")),
         true},
        {"an inbox file never on the shelf", unseen, false},
        {"a file elsewhere with a handled inbox file's name", namesake, false},
        {"a file a card shows", held, true},
        {"a file an undo can bring back", removed, true},
        {"a file the system wrote itself", written, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(l.hasHandled(c.url), c.handled) << c.what;
}
