#include "LineFixture.h"
#include "StuckListing.h"

#include <QElapsedTimer>
#include <QTest>

namespace {
// Short enough for a quick test, long enough for a loaded machine to stat a few files in time.
constexpr double testDeadline = 0.2;
// A wait that ends long before the stuck listing's own guard lets it go.
constexpr qint64 promptMs = 10000;

// Shelf files in `shares/stuck` lie on a share that does not answer until the test lets it go; every other
// folder answers.
class LineSlowFolder : public LineFixture {
protected:
    LineSlowFolder() {
        QDir().mkpath(stuckFolder());
        QDir().mkpath(goodFolder());
        examineFile = [reader = stuck.reader(stuckFolder()), hanging = hanging](const QString &path) {
            if (*hanging)
                (void)reader(SlowFolders::folderOf(path)); // blocks in the stuck folder
            return SlowFolders::examineFile(path);
        };
        fileDeadline = testDeadline;
        onFolderAnswering = [this](const QString &folder, bool answering) {
            answers << std::pair{folder, answering};
        };
    }
    ~LineSlowFolder() override {
        stuck.finish();
        // The abandoned look ends once it is let go; the next test starts with every folder answering.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !SlowFolders::isStuck(stuckFolder()); }, int(promptMs)));
        EXPECT_FALSE(stuck.guardFired());
    }

    QString stuckFolder() const { return folder.path() + "/shares/stuck"; }
    QString goodFolder() const { return folder.path() + "/shares/good"; }

    StuckListing stuck{folder.path() + "/share.fifo"};
    std::shared_ptr<std::atomic<bool>> hanging = std::make_shared<std::atomic<bool>>(true);
    QList<std::pair<QString, bool>> answers;
};
} // namespace

TEST_F(LineSlowFolder, AStartIsNotHeldUpAndKeepsTheCardsOfAFolderThatDoesNotAnswer) {
    const StoredShot onShare = shot(makeImage("share.png", QSize(20, 20), stuckFolder()));
    const StoredShot good = shot(makeImage("good.png", QSize(20, 20), goodFolder()));
    const StoredShot gone = shot(makeImage("gone.png", QSize(20, 20), goodFolder()));
    const StoredShot recentOnShare = shot(makeImage("old.png", QSize(20, 20), stuckFolder()));
    QFile::remove(gone.url.toLocalFile());
    storeLibrary({onShare, good, gone}, {recentOnShare});

    QElapsedTimer started;
    started.start();
    Line &l = makeLine();
    EXPECT_LT(started.elapsed(), promptMs);
    EXPECT_EQ(stuck.entered(), 1); // looked at once, then known to hang

    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{onShare.id, good.id}));
    EXPECT_TRUE(l.liveItems()[0].thumb.isNull()); // nothing read from the share
    EXPECT_FALSE(l.liveItems()[1].thumb.isNull());
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{recentOnShare.id});
    EXPECT_EQ(answers, (QList<std::pair<QString, bool>>{{stuckFolder(), false}}));
    EXPECT_EQ(storedLibrary()->hanging.size(), 2);
}

TEST_F(LineSlowFolder, APruneKeepsWhatItCannotCheckAndDropsWhatIsGoneElsewhere) {
    const StoredShot onShare = shot(makeImage("share.png", QSize(20, 20), stuckFolder()));
    const StoredShot good = shot(makeImage("good.png", QSize(20, 20), goodFolder()));
    storeLibrary({onShare, good});
    *hanging = false;
    Line &l = makeLine(); // the share still answers
    ASSERT_EQ(l.liveItems().size(), 2);
    EXPECT_TRUE(answers.isEmpty());

    // The share stops answering; its file is gone for all anyone can tell, and another folder loses one.
    *hanging = true;
    QFile::remove(onShare.url.toLocalFile());
    QFile::remove(good.url.toLocalFile());
    QElapsedTimer pruning;
    pruning.start();
    l.prune(); // the look at the share hangs from here on
    EXPECT_LT(pruning.elapsed(), promptMs);
    EXPECT_EQ(ids(l.liveItems()), QList<QUuid>{onShare.id}); // kept: never pruned on a missing answer
    EXPECT_EQ(answers, (QList<std::pair<QString, bool>>{{stuckFolder(), false}}));

    l.prune(); // known to hang: not waited for again
    EXPECT_EQ(stuck.entered(), 1);
    EXPECT_EQ(l.liveItems().size(), 1);

    // The share answers again: now the prune can tell that the file is gone.
    stuck.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SlowFolders::isStuck(stuckFolder()); }, int(promptMs)));
    l.prune();
    EXPECT_TRUE(l.liveItems().isEmpty());
    EXPECT_EQ(answers.last(), (std::pair<QString, bool>{stuckFolder(), true}));
}

TEST_F(LineSlowFolder, ACardKeptWithoutItsPictureGetsItOnceTheShareAnswers) {
    const StoredShot onShare = shot(makeImage("share.png", QSize(20, 20), stuckFolder()));
    storeLibrary({onShare});
    Line &l = makeLine();
    ASSERT_EQ(l.liveItems().size(), 1);
    ASSERT_TRUE(l.liveItems()[0].thumb.isNull());

    stuck.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SlowFolders::isStuck(stuckFolder()); }, int(promptMs)));
    l.prune();
    ASSERT_EQ(l.liveItems().size(), 1);
    EXPECT_FALSE(l.liveItems()[0].thumb.isNull());
}

// What the user starts by hand answers at once too: none of it waits on the share a second time.
TEST_F(LineSlowFolder, CopyLatestCopiesTheNewestFileThatCanBeReadNow) {
    const StoredShot onShare = shot(makeImage("share.png", QSize(20, 20), stuckFolder()), false, 10);
    const StoredShot good = shot(makeImage("good.png", QSize(20, 20), goodFolder()), false, 60);
    storeLibrary({good, onShare});
    Line &l = makeLine();

    std::optional<bool> outcome;
    QElapsedTimer copying;
    copying.start();
    l.copyLatestScreenshot([&](bool ok) { outcome = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, int(promptMs)));
    EXPECT_LT(copying.elapsed(), promptMs);
    EXPECT_EQ(outcome, true);
    ASSERT_EQ(pasteboard.items().size(), 1);
    EXPECT_EQ(pasteboard.items()[0].data(PasteboardType::fileUrl),
              good.url.toString(QUrl::FullyEncoded).toUtf8());
    EXPECT_EQ(stuck.entered(), 1);
}

TEST_F(LineSlowFolder, ARecentEntryOnAShareThatDoesNotAnswerStaysInRecent) {
    const StoredShot recentOnShare = shot(makeImage("old.png", QSize(20, 20), stuckFolder()));
    storeLibrary({}, {recentOnShare});
    Line &l = makeLine();

    EXPECT_FALSE(l.restoreRecent(recentOnShare.id));
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{recentOnShare.id});
    EXPECT_TRUE(l.liveItems().isEmpty());
    EXPECT_EQ(l.message(), QStringLiteral("Folder unavailable: stuck"));
    EXPECT_EQ(storedLibrary()->recent.size(), 1);
    EXPECT_EQ(stuck.entered(), 1);
}

// On a share that stopped answering, a file the program cannot see says nothing about whether it is gone.
TEST_F(LineSlowFolder, UndoAndTheTrashLookKeepACardTheyCannotCheck) {
    const StoredShot onShare = shot(makeImage("share.png", QSize(20, 20), stuckFolder()), false, 10);
    const StoredShot good = shot(makeImage("good.png", QSize(20, 20), goodFolder()), false, 60);
    storeLibrary({good, onShare});
    int trashLooks = 0;
    findTrashed = [&](const QUrl &) -> std::optional<QUrl> {
        ++trashLooks;
        return QUrl::fromLocalFile(folder.path() + "/Trash/files/share.png");
    };
    *hanging = false;
    Line &l = makeLine(); // the share still answers
    ASSERT_EQ(l.liveItems().size(), 2);
    *hanging = true;
    QFile::remove(onShare.url.toLocalFile()); // for all a plain stat can tell, the share's file is gone

    // Taken down from the line (its file is not the inbox's, so it stays where it is), then undone.
    l.discardMany({onShare.id});
    ASSERT_EQ(l.liveItems().size(), 1);
    time.advance(Line::fallDuration);
    l.undo();
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{good.id, onShare.id}));

    l.removeTrashedWithUndo();
    EXPECT_EQ(l.liveItems().size(), 2);
    EXPECT_EQ(trashLooks, 0);
    EXPECT_EQ(stuck.entered(), 1);
}
