#include "LineFixture.h"
#include "Trash.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

namespace {
class LineRemoval : public LineFixture {
protected:
    void SetUp() override {
        outside = folder.path() + "/watched";
        storeLibrary(
            {shot(makeImage("a.png")), shot(makeImage("b.png")), shot(makeImage("w.png", {8, 8}, outside))},
            {shot(makeImage("r.png"))});
        // A Trash of the test's own, laid out like the freedesktop one.
        trashFile = [this](const QUrl &url) -> Result<QUrl> {
            QDir().mkpath(trashFolder() + "/files");
            const QString target = trashFolder() + "/files/" + url.fileName();
            if (!QFile::rename(url.toLocalFile(), target))
                return Failure::fromErrno("move to Trash", EIO);
            return QUrl::fromLocalFile(target);
        };
    }
    QString trashFolder() const { return folder.path() + "/trash"; }
    QUuid liveId(int i) const { return line->liveItems()[i].id; }
    QString outside;
};
} // namespace

TEST_F(LineRemoval, RemovingAnInboxCardTrashesItsFileAndUndoBringsItBack) {
    trashFile = nullptr; // the freedesktop Trash in the test's data folder
    Line &l = makeLine();
    const Pegged a = l.liveItems()[0];
    l.discardMany({a.id});
    EXPECT_FALSE(QFileInfo::exists(a.url.toLocalFile()));
    EXPECT_EQ(l.liveItems().size(), 2);
    EXPECT_TRUE(l.canUndo());
    EXPECT_EQ(l.message(), QStringLiteral("Removed — Undo available for 10 seconds"));
    EXPECT_EQ(soundNames(), QStringList{"Pop"});
    ASSERT_TRUE(defaults.contains("undoJournal"));
    const auto journal = UndoJournal::decode(*defaults.dataValue("undoJournal"));
    ASSERT_TRUE(journal && journal->entries.size() == 1);
    ASSERT_TRUE(journal->entries[0].trashedURL);
    EXPECT_TRUE(QFileInfo::exists(journal->entries[0].trashedURL->toLocalFile()));

    time.advance(Line::fallDuration);
    time.advance(5);
    l.undo();
    EXPECT_TRUE(QFileInfo::exists(a.url.toLocalFile()));
    ASSERT_EQ(l.liveItems().size(), 3);
    EXPECT_EQ(l.liveItems()[0].id, a.id);
    EXPECT_EQ(l.message(), QStringLiteral("Restored"));
    EXPECT_FALSE(l.canUndo());
    EXPECT_FALSE(defaults.contains("undoJournal"));
    EXPECT_EQ(storedLibrary()->hanging.size(), 3);
}

TEST_F(LineRemoval, FilesOutsideTheInboxStayWhereTheyAre) {
    int trashCalls = 0;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        ++trashCalls;
        return url;
    };
    Line &l = makeLine();
    const Pegged watched = l.liveItems()[2];
    EXPECT_FALSE(l.isInInbox(watched.id));
    EXPECT_TRUE(l.isInInbox(l.liveItems()[0].id));
    l.discardMany({watched.id, l.recent()[0].id, QUuid::createUuid()}); // a Recent id is not discarded
    EXPECT_EQ(trashCalls, 0);
    EXPECT_TRUE(QFileInfo::exists(watched.url.toLocalFile()));
    EXPECT_EQ(l.liveItems().size(), 2);
    EXPECT_EQ(l.recent().size(), 1);
}

// A folder inside the inbox that is a symbolic link to a folder elsewhere does not make its files the
// inbox's: removing such a card leaves the real file where it is. A card whose own file is a link in the
// inbox is the inbox's (trashing it moves the link, not what it points to).
TEST_F(LineRemoval, AFileReachedThroughALinkedFolderIsNotTheInboxs) {
    int trashCalls = 0;
    trashFile = [&](const QUrl &url) -> Result<QUrl> {
        ++trashCalls;
        return url;
    };
    ASSERT_TRUE(QFile::link(outside, inboxPath() + "/linked"));
    ASSERT_TRUE(QFile::link(outside + "/w.png", inboxPath() + "/link.png"));
    storeLibrary({shot(QUrl::fromLocalFile(inboxPath() + "/linked/w.png")),
                  shot(QUrl::fromLocalFile(inboxPath() + "/link.png"))},
                 {});
    Line &l = makeLine();
    ASSERT_EQ(l.liveItems().size(), 2);
    const Pegged throughFolder = l.liveItems()[0];
    EXPECT_FALSE(l.isInInbox(throughFolder.id));
    EXPECT_TRUE(l.isInInbox(l.liveItems()[1].id));
    l.discardMany({throughFolder.id});
    EXPECT_EQ(trashCalls, 0);
    EXPECT_TRUE(QFileInfo::exists(outside + "/w.png"));
}

TEST_F(LineRemoval, AFailedMoveToTheTrashKeepsTheCardAndSaysSo) {
    trashFile = [](const QUrl &) -> Result<QUrl> { return Failure::fromErrno("move to Trash", EACCES); };
    Line &l = makeLine();
    const QUuid a = liveId(0);
    l.removeWithUndo(a, true, false);
    EXPECT_EQ(l.liveItems().size(), 3);
    EXPECT_FALSE(l.canUndo());
    EXPECT_EQ(l.message(), QStringLiteral("Could not move “a.png” to the Trash"));
}

TEST_F(LineRemoval, RecentEntriesReturnToTheirPlaceInRecent) {
    Line &l = makeLine();
    const QUuid b = liveId(1);
    l.archive(b, true);
    const QUuid r = l.recent()[1].id;
    l.removeWithUndo(r, l.isInInbox(r), true);
    EXPECT_EQ(l.recent().size(), 1);
    EXPECT_TRUE(sounds.played.isEmpty()); // no fall from Recent
    l.undo();
    ASSERT_EQ(l.recent().size(), 2);
    EXPECT_EQ(l.recent()[1].id, r);
}

TEST_F(LineRemoval, TheBatchExpiresTenSecondsAfterItsNewestRemoval) {
    Line &l = makeLine();
    const QUuid a = liveId(0);
    const QUuid b = liveId(1);
    l.removeWithUndo(a, false, false);
    time.advance(6);
    l.removeWithUndo(b, false, false);
    time.advance(9);
    EXPECT_TRUE(l.canUndo());
    time.advance(1);
    EXPECT_FALSE(l.canUndo());
    EXPECT_FALSE(defaults.contains("undoJournal"));
    l.undo();
    EXPECT_EQ(l.liveItems().size(), 1);
}

TEST_F(LineRemoval, UndoRestoresTheWholeBatchNewestFirstAtTheirOldPlaces) {
    Line &l = makeLine();
    l.togglePin({l.liveItems()[2].id});
    const QList<QUuid> before = ids(l.liveItems());
    l.discardMany({before[0], before[2]});
    l.removeWithUndo(before[1], false, false);
    time.advance(Line::fallDuration);
    EXPECT_TRUE(l.liveItems().isEmpty());
    time.advance(9);
    l.undo();
    EXPECT_EQ(ids(l.liveItems()), before);
    EXPECT_TRUE(l.liveItems()[2].pinned);
    EXPECT_FALSE(l.liveItems()[0].pinned);
    for (const Pegged &card : l.liveItems())
        EXPECT_TRUE(QFileInfo::exists(card.url.toLocalFile()));
}

TEST_F(LineRemoval, UndoIntoATakenPathFailsVisiblyAndKeepsTheEntry) {
    Line &l = makeLine();
    const Pegged a = l.liveItems()[0];
    const QUuid b = liveId(1);
    l.removeWithUndo(b, false, false);
    l.removeWithUndo(a.id, true, false);
    makeImage("a.png"); // something else now lives at the old path
    l.undo();
    EXPECT_EQ(
        l.message(),
        QStringLiteral("“a.png” could not be put back because a file with the same name already exists."));
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{b, l.liveItems()[1].id}));
    EXPECT_TRUE(l.canUndo()); // the failed entry can be retried
    QFile::remove(a.url.toLocalFile());
    l.undo();
    EXPECT_EQ(l.message(), QStringLiteral("Restored"));
    EXPECT_EQ(l.liveItems()[0].id, a.id);
}

TEST_F(LineRemoval, UndoOfAFileGoneFromTheTrashSaysSo) {
    Line &l = makeLine();
    const QUuid a = liveId(0);
    l.removeWithUndo(a, true, false);
    QFile::remove(trashFolder() + "/files/a.png"); // the Trash was emptied
    l.undo();
    EXPECT_EQ(l.message(), QStringLiteral("“a.png” could not be put back from the Trash."));
    EXPECT_EQ(l.liveItems().size(), 2);
}

TEST_F(LineRemoval, AReorderAfterARemovalWinsUndoAndKeepsTheBatchForLater) {
    Line &l = makeLine();
    const QList<QUuid> before = ids(l.liveItems());
    l.removeWithUndo(before[0], false, false);
    time.advance(1);
    l.moveItems({before[2]}, -1); // within the batch's 10 seconds
    EXPECT_TRUE(defaults.contains("previousRemovalUndos"));
    EXPECT_FALSE(defaults.contains("undoJournal"));
    l.undo();
    EXPECT_EQ(l.message(), QStringLiteral("Order restored"));
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{before[1], before[2]}));
    l.undo();
    EXPECT_EQ(l.message(), QStringLiteral("Restored"));
    EXPECT_EQ(ids(l.liveItems()), before);
    EXPECT_FALSE(l.canUndo());
}

TEST_F(LineRemoval, AReorderAfterTheBatchExpiredLeavesItAlone) {
    Line &l = makeLine();
    const QList<QUuid> before = ids(l.liveItems());
    l.removeWithUndo(before[0], false, false);
    time.advance(11);
    l.moveItems({before[2]}, -1);
    EXPECT_FALSE(defaults.contains("previousRemovalUndos"));
    l.undo();
    l.undo(); // nothing more: the removal expired
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{before[1], before[2]}));
}

TEST_F(LineRemoval, ABatchSurvivesAQuickRestart) {
    makeLine();
    const QUuid a = liveId(0);
    line->removeWithUndo(a, true, false);
    time.advance(Line::fallDuration);
    line.reset();
    time.advance(2);
    Line &l = makeLine();
    EXPECT_TRUE(l.canUndo());
    l.undo();
    EXPECT_EQ(l.liveItems()[0].id, a);
    EXPECT_EQ(l.message(), QStringLiteral("Restored"));
}

TEST_F(LineRemoval, CardsWhoseFilesWentToTheTrashLeaveWithUndo) {
    trashFile = nullptr; // the freedesktop Trash in the test's data folder
    Line &l = makeLine();
    const Pegged a = l.liveItems()[0];
    const Pegged b = l.liveItems()[1];
    // Something else (a drop on the Trash in the file manager) moves a's file there; b's file just goes away.
    ASSERT_TRUE(moveToTrash(a.url.toLocalFile()));
    QFile::rename(b.url.toLocalFile(), folder.path() + "/elsewhere.png");
    l.removeTrashedWithUndo();
    l.prune();
    EXPECT_EQ(l.liveItems().size(), 1);
    EXPECT_TRUE(l.canUndo());
    EXPECT_EQ(l.message(), QStringLiteral("Removed — Undo available for 10 seconds"));
    time.advance(Line::fallDuration);
    l.undo();
    ASSERT_EQ(l.liveItems().size(), 2);
    EXPECT_EQ(l.liveItems()[0].id, a.id); // back at its place, its file too
    EXPECT_TRUE(QFileInfo::exists(a.url.toLocalFile()));
}

TEST_F(LineRemoval, NothingIsRecordedWhileEveryFileIsInPlace) {
    Line &l = makeLine();
    l.removeTrashedWithUndo();
    EXPECT_EQ(l.liveItems().size(), 3);
    EXPECT_FALSE(l.canUndo());
}

namespace {
// Runs the event loop until the card's picture arrived from the decoding threads.
bool waitForThumbnail(const Line &line, const QUuid &id) {
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        for (const Pegged &card : line.liveItems())
            if (card.id == id && !card.thumb.isNull())
                return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}
} // namespace

// The card comes back with the picture it showed: undo decodes nothing on the caller's thread.
TEST_F(LineRemoval, UndoPutsBackThePictureTheCardShowed) {
    thumbnailsInBackground = true;
    Line &l = makeLine();
    const QUuid a = liveId(0);
    ASSERT_TRUE(waitForThumbnail(l, a));
    const QImage shown = l.liveItems()[0].thumb;
    l.removeWithUndo(a, true, false);
    time.advance(Line::fallDuration);
    l.undo();
    ASSERT_EQ(l.liveItems()[0].id, a);
    EXPECT_EQ(l.liveItems()[0].thumb, shown);
    EXPECT_EQ(l.message(), QStringLiteral("Restored"));
}

// After a restart the journal holds no picture: the card is back at once and its picture follows.
TEST_F(LineRemoval, UndoAfterARestartLoadsThePictureInTheBackground) {
    thumbnailsInBackground = true;
    makeLine();
    const QUuid a = liveId(0);
    line->removeWithUndo(a, true, false);
    time.advance(Line::fallDuration);
    line.reset();
    Line &l = makeLine();
    l.undo();
    ASSERT_EQ(l.liveItems()[0].id, a);
    EXPECT_EQ(l.message(), QStringLiteral("Restored"));
    EXPECT_TRUE(waitForThumbnail(l, a));
}

// A file that vanished while its undo waited does not come back as an empty card.
TEST_F(LineRemoval, UndoOfAFileGoneMeanwhileSaysSo) {
    thumbnailsInBackground = true;
    Line &l = makeLine();
    const Pegged watched = l.liveItems()[2];
    l.removeWithUndo(watched.id, false, false);
    QFile::remove(watched.url.toLocalFile());
    l.undo();
    EXPECT_EQ(l.liveItems().size(), 2);
    EXPECT_TRUE(l.canUndo());
}
