/*
 * Exercises what can be done with the cards of a shelf: copying images or recognized text,
 * pinning, previewing, opening, marking up, saving to the desktop and restoring from Recent. A
 * typical test writes image files and a stored library, builds the Line that loads it, runs one
 * action, then checks the pasteboard, the notice, the badge or the library as stored again. Badge
 * and fall times run on a fake clock that moves when a test advances it. Image copies end through
 * the real event loop instead, so they go through helpers that wait for the outcome. The order
 * matters: a library stored after the Line is built is not what that Line started from.
 */
#include "LineFixture.h"

#include "LanguageScope.h"
#include "MarkupEditing.h"
#include "TextRecognizer.h"
#include "Workspace.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

namespace {
// Keeps the URLs in call order, so a test can check which file was handed to the editor without
// one being opened.
class RecordingMarkup final : public MarkupEditing {
public:
    void edit(const QUrl &file) override { edited << file; }
    QList<QUrl> edited;
};

class LineActions : public LineFixture {
protected:
    // Builds the Line with recording fakes behind its services, so actions leave traces to check
    // instead of reaching the desktop. Call it after storeLibrary, because the cards are there as
    // soon as the constructor returns. The reference is good until the line pointer is reset or
    // filled again.
    Line &makeActionLine() {
        LineServices services;
        // One fake is both clock and scheduler, so time.advance moves the current time and runs
        // the timers that fall due in the same step.
        services.clock = &time;
        services.scheduler = &time;
        services.sounds = &sounds;
        services.workspace = &workspace;
        services.textRecognizer = &recognizer;
        services.markup = &markupEditor;
        line = std::make_unique<Line>(defaults, inboxUrl(), pasteboard, services);
        return *line;
    }
    // Writes a 30 by 20 JPEG into the inbox. Tests use it where a copy has to decode and encode
    // the picture, since a PNG file is passed on byte for byte.
    QUrl makeJpeg(const QString &name) {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = inboxPath() + u'/' + name;
        EXPECT_TRUE(image.save(path, "JPEG"));
        return QUrl::fromLocalFile(path);
    }
    // Copies and waits for the copy to end: whether it reached the board, or nothing when it never ended.
    static std::optional<bool> copied(Line &l, const QList<Pegged> &cards, Pasteboard *board = nullptr) {
        // Stays empty until the callback runs, which keeps "never ended" apart from "ended with
        // false".
        std::optional<bool> outcome;
        l.copyItems(cards, board, [&](bool ok) { outcome = ok; });
        // Waiting here runs the event loop, and the completion is delivered through that loop; a
        // blocking sleep would never see it. The result of the wait can be dropped because a
        // timeout leaves the outcome empty, and that equals neither true nor false in the callers'
        // checks.
        QTest::qWaitFor([&] { return outcome.has_value(); }, 30000);
        return outcome;
    }
    // Same wait as copied, but the model picks the card itself, so false can also mean that there
    // was nothing to pick.
    static std::optional<bool> copiedLatest(Line &l) {
        std::optional<bool> outcome;
        l.copyLatestScreenshot([&](bool ok) { outcome = ok; });
        QTest::qWaitFor([&] { return outcome.has_value(); }, 30000);
        return outcome;
    }
    RecordingWorkspace workspace;
    FakeTextRecognizer recognizer;
    RecordingMarkup markupEditor;
};
} // namespace

TEST_F(LineActions, CopiedCardCarriesPngFileUrlAndOwnMarkerInThatOrder) {
    const QUrl png = makeImage("shot.png");
    const QUrl jpeg = makeJpeg("photo.jpg");
    storeLibrary({shot(png), shot(jpeg)});
    Line &l = makeActionLine();
    ASSERT_EQ(copied(l, l.liveItems()), true);
    const QList<PasteboardItem> items = pasteboard.items();
    ASSERT_EQ(items.size(), 2);
    // List equality checks the order as well as the content, so adding a type or moving one breaks
    // this on purpose.
    EXPECT_EQ(items[0].types(),
              (QStringList{PasteboardType::png, PasteboardType::fileUrl, PasteboardType::ownSource}));
    QFile file(png.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(items[0].data(PasteboardType::png), file.readAll()); // a PNG goes as it is
    EXPECT_EQ(items[0].data(PasteboardType::fileUrl), png.toString(QUrl::FullyEncoded).toUtf8());
    EXPECT_EQ(items[0].data(PasteboardType::ownSource), QByteArray("Vormelic"));
    // JPEG is lossy and the bytes are made anew, so the size is compared rather than the file
    // content.
    const QImage fromJpeg = QImage::fromData(items[1].data(PasteboardType::png), "PNG");
    EXPECT_EQ(fromJpeg.size(), QSize(30, 20)); // anything else is encoded as PNG
    // Two cards were copied, yet the badge is a single ID: the first card of the request gets it.
    EXPECT_EQ(l.copiedID(), l.liveItems()[0].id);
    EXPECT_EQ(l.message(), QStringLiteral("Copied"));
}

TEST_F(LineActions, TheCopiedNoticeIsInTheUserLanguage) {
    storeLibrary({shot(makeImage("shot.png"))});
    Line &l = makeActionLine();
    // The tags carry a region or a script, so this also covers the step from a full tag such as
    // es-419 to the translation used for it.
    const std::pair<QString, QString> notices[] = {
        {"en-GB", "Copied"}, {"es-419", "Copiado"}, {"zh-Hans-CN", "已复制"}};
    for (const auto &[language, notice] : notices) {
        // The scope lives for one pass of the loop. The copy is waited for inside it, so the
        // notice is produced while that language is in force.
        LanguageScope scope(language);
        ASSERT_EQ(copied(l, l.liveItems()), true) << language.toStdString();
        EXPECT_EQ(l.message(), notice) << language.toStdString();
    }
}

TEST_F(LineActions, ACopiedInboxFileIsPastedAsAnOrdinaryFileAndAWatchedOneIsLeftAlone) {
    // umask can be read only by setting it, so a throwaway mask goes in and the old one is put
    // back at once. With a mask of 022 the stored file below is expected to end as 0666 & ~022 =
    // 0644.
    const mode_t umaskNow = ::umask(022);
    ::umask(umaskNow);
    const QUrl stored = makeImage("stored.png");
    const QUrl watched = makeImage("watched.png", QSize(64, 40), folder.path() + QStringLiteral("/watched"));
    // Both files start as 0600, so a changed mode on either one can come only from the copy.
    for (const QUrl &url : {stored, watched})
        ASSERT_EQ(::chmod(QFile::encodeName(url.toLocalFile()).constData(), 0600), 0);
    storeLibrary({shot(stored), shot(watched)});
    Line &l = makeActionLine();
    ASSERT_EQ(copied(l, l.liveItems()), true);
    // Keeps the permission bits and drops the file type. A failed stat gives 0, which does not
    // match the 0600 expected of the watched file.
    const auto mode = [](const QUrl &url) {
        struct stat info {};
        return ::stat(QFile::encodeName(url.toLocalFile()).constData(), &info) == 0 ? info.st_mode & 07777
                                                                                    : 0u;
    };
    EXPECT_EQ(mode(stored), 0666 & ~umaskNow) << "a file manager's copy of it keeps the user's permissions";
    EXPECT_EQ(mode(watched), 0600u) << "the user's own files keep theirs";
}

TEST_F(LineActions, ACopiedJpegCardGoesOnTheBoardAsACompressedPng) {
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = inboxPath() + QStringLiteral("/large.jpg");
    ASSERT_TRUE(image.save(path, "JPEG"));
    storeLibrary({shot(QUrl::fromLocalFile(path))});
    Line &l = makeActionLine();
    ASSERT_EQ(copied(l, l.liveItems()), true);
    const QByteArray png = pasteboard.items().value(0).data(PasteboardType::png);
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(900, 600));
    // Four bytes a pixel make 900 * 600 * 4 = 2,160,000 bytes raw, and the limit is a twentieth of
    // that, 108,000. A picture of one colour deflates far below it, while an encoder set to no
    // compression would land near the raw size.
    EXPECT_LT(png.size(), 900 * 600 * 4 / 20) << "the pixels were stored, not deflated";
}

TEST_F(LineActions, UnreadableCardsAreLeftOutAndTheBadgeGoesToTheFirstCard) {
    storeLibrary({shot(makeImage("a.png")), shot(makeImage("b.png")), shot(makeImage("c.png"))});
    Line &l = makeActionLine();
    const QList<Pegged> cards = l.liveItems();
    // The files go after the cards were fetched, so the model still lists the cards and learns of
    // the loss only when it reads them.
    QFile::remove(cards[1].url.toLocalFile());
    QFile::remove(cards[0].url.toLocalFile());
    ASSERT_EQ(copied(l, cards), true);
    EXPECT_EQ(pasteboard.items().size(), 1);
    // The badge belongs to the first card asked for, even though its file was unreadable and only
    // the third card reached the board.
    EXPECT_EQ(l.copiedID(), cards[0].id);
    // The badge is timed by the scheduler and is gone at exactly its duration, not some time after
    // it.
    time.advance(Line::copiedBadgeDuration);
    EXPECT_FALSE(l.copiedID());
}

TEST_F(LineActions, NothingReadableOrARefusingBoardCopiesNothing) {
    storeLibrary({shot(makeImage("a.png"))});
    Line &l = makeActionLine();
    const QList<Pegged> cards = l.liveItems();
    pasteboard.refuseWrites = true;
    // The file is readable here, so this failure comes from the board alone. Badge and notice must
    // wait for the write to succeed, or they would announce a copy that did not happen.
    EXPECT_EQ(copied(l, cards), false);
    EXPECT_FALSE(l.copiedID());
    EXPECT_FALSE(l.message());
    pasteboard.refuseWrites = false;
    // Text on the board beforehand shows whether the failed copy cleared it: the readable cards
    // have to be gathered before the board is touched.
    pasteboard.writeString("before");
    QFile::remove(cards[0].url.toLocalFile());
    EXPECT_EQ(copied(l, cards), false);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("before"));
}

TEST_F(LineActions, CopyToAnotherBoardLeavesTheShelfBoardAlone) {
    storeLibrary({shot(makeImage("a.png"))});
    Line &l = makeActionLine();
    MemoryPasteboard other;
    // Passing a board replaces the model's own for this one copy; the null default means the
    // model's own.
    ASSERT_EQ(copied(l, l.liveItems(), &other), true);
    EXPECT_EQ(other.items().size(), 1);
    EXPECT_EQ(pasteboard.changeCount(), 0);
}

// The copy reads and encodes away from the main thread: copyItems returns before the board is touched, the
// board, badge and notice follow from the event loop, and copies asked for one after another end in order.
TEST_F(LineActions, CopyEndsLaterAndInOrder) {
    storeLibrary({shot(makeImage("a.png")), shot(makeJpeg("b.jpg"))});
    Line &l = makeActionLine();
    const QList<Pegged> cards = l.liveItems();
    QList<std::pair<QString, bool>> ended;
    // The JPEG is asked for first because it has to be decoded and encoded, while the PNG is only
    // read. If the two jobs ran free of each other, the PNG could overtake it and the older
    // request would end up on the clipboard.
    l.copyItems({cards[1]}, nullptr, [&](bool ok) { ended.append({QStringLiteral("jpeg"), ok}); });
    l.copyItems({cards[0]}, nullptr, [&](bool ok) { ended.append({QStringLiteral("png"), ok}); });
    EXPECT_EQ(pasteboard.changeCount(), 0) << "nothing is read or written while the caller waits";
    EXPECT_FALSE(l.copiedID());
    EXPECT_FALSE(l.message());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, 30000));
    EXPECT_EQ(ended, (QList<std::pair<QString, bool>>{{QStringLiteral("jpeg"), true},
                                                      {QStringLiteral("png"), true}}));
    // Both copies reach the board, one write for each; the second does not cancel the first.
    EXPECT_EQ(pasteboard.changeCount(), 2);
    EXPECT_EQ(QUrl(QString::fromUtf8(pasteboard.items().value(0).data(PasteboardType::fileUrl))),
              cards[0].url)
        << "the later copy is what the clipboard holds";
    EXPECT_EQ(l.copiedID(), cards[0].id);
}

// A card whose file went away between the click and the read: the user is told, the board keeps what it
// held, no badge and nothing reported as copied.
TEST_F(LineActions, ACopyOfAVanishedFileSaysSo) {
    storeLibrary({shot(makeJpeg("gone.jpg"))});
    Line &l = makeActionLine();
    pasteboard.writeString("before");
    const QList<Pegged> cards = l.liveItems();
    QFile::remove(cards[0].url.toLocalFile());
    EXPECT_EQ(copied(l, cards), false);
    EXPECT_EQ(l.message(), QStringLiteral("Could not read the screenshot"));
    EXPECT_FALSE(l.copiedID());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("before"));
}

// A model that goes while its copy is being read finishes cleanly: nothing is written, nothing crashes.
TEST_F(LineActions, AModelThatGoesMidCopyWritesNothing) {
    storeLibrary({shot(makeJpeg("b.jpg"))});
    Line &l = makeActionLine();
    bool ended = false;
    l.copyItems(l.liveItems(), nullptr, [&](bool) { ended = true; });
    // Destroys the model while its copy is still under way. The reference l dangles from here on,
    // so the checks use only the local flag and the fixture's pasteboard.
    line.reset();
    // Gives a completion that was already queued the chance to arrive, which is when a callback
    // into the destroyed model would show.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
    EXPECT_EQ(pasteboard.changeCount(), 0);
}

TEST_F(LineActions, CopyLatestTakesTheLastReceivedWhereverItHangs) {
    StoredShot older = shot(makeImage("older.png"));
    older.receivedAt = time.now().addSecs(-100);
    StoredShot newest = shot(makeImage("newest.png"));
    newest.receivedAt = time.now().addSecs(-10);
    StoredShot inRecent = shot(makeImage("recent.png"));
    inRecent.receivedAt = time.now().addSecs(-5);
    // The newest shelf card is placed left of the older one, and the latest of the three is in
    // Recent. Neither the place on the shelf nor being on it can give the right answer, only
    // receivedAt: 5 seconds ago beats 10 and 100.
    storeLibrary({newest, older}, {inRecent});
    Line &l = makeActionLine();
    ASSERT_EQ(copiedLatest(l), true);
    EXPECT_EQ(l.copiedID(), inRecent.id);
    // With its file gone the entry is passed over and the next latest, received 10 seconds ago, is
    // copied; the action does not fail on the first miss.
    QFile::remove(inRecent.url.toLocalFile());
    ASSERT_EQ(copiedLatest(l), true);
    EXPECT_EQ(l.copiedID(), newest.id);
}

TEST_F(LineActions, CopyLatestOnAnEmptyShelfOrAnUnreadableFileSaysSo) {
    Line &l = makeActionLine();
    EXPECT_EQ(copiedLatest(l), false);
    EXPECT_EQ(l.message(), QStringLiteral("No screenshot to copy"));

    const QUrl jpeg = makeJpeg("photo.jpg");
    ASSERT_TRUE(l.hang(jpeg, true, false));
    QFile file(jpeg.toLocalFile());
    // The file still exists but no longer decodes. A missing file would be passed over as in the
    // test above, whereas this card is chosen and the failure comes from reading it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("no longer an image");
    file.close();
    EXPECT_EQ(copiedLatest(l), false);
    EXPECT_EQ(l.message(), QStringLiteral("Could not read the screenshot"));
}

TEST_F(LineActions, CopyTextRunsOnceAtATimeAndCopiesPlainText) {
    storeLibrary({shot(makeImage("a.png")), shot(makeImage("b.png"))});
    Line &l = makeActionLine();
    const QList<Pegged> cards = l.liveItems();
    l.copyText(cards);
    EXPECT_EQ(l.recognizing().size(), 2);
    EXPECT_EQ(l.message(), QStringLiteral("Recognizing text…"));
    // Two cards make one request that holds both files in card order, so there is one result to
    // put on the board.
    ASSERT_EQ(recognizer.requests.size(), 1);
    EXPECT_EQ(recognizer.requests[0], (QList<QUrl>{cards[0].url, cards[1].url}));
    l.copyText({cards[0]}); // refused while one runs
    EXPECT_EQ(recognizer.requests.size(), 1);

    // The fake holds a request open until finish is called, which is what lets the busy state
    // above be checked. Finishing clears the set of cards in work, and the next copyText is
    // accepted again.
    recognizer.finish(QStringLiteral("A\nB\n\nC"));
    EXPECT_TRUE(l.recognizing().isEmpty());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("A\nB\n\nC"));
    EXPECT_EQ(l.message(), QStringLiteral("Text copied"));
    l.copyText({cards[0]});
    EXPECT_EQ(recognizer.requests.size(), 2);
}

TEST_F(LineActions, CopyTextWithoutTextOrWithAFailureLeavesTheBoard) {
    storeLibrary({shot(makeImage("a.png"))});
    Line &l = makeActionLine();
    pasteboard.writeString("kept");
    l.copyText(l.liveItems());
    // An empty result is a success without text: it gets its own notice and must not replace what
    // the board holds.
    recognizer.finish(QString());
    EXPECT_EQ(l.message(), QStringLiteral("No text found"));
    l.copyText(l.liveItems());
    // The message of the failure is shown to the user as it stands, and the cards are released
    // just as after a success.
    recognizer.finish(Failure{"recognize", 0, "The image could not be read", {}});
    EXPECT_EQ(l.message(), QStringLiteral("The image could not be read"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("kept"));
    EXPECT_TRUE(l.recognizing().isEmpty());
}

TEST_F(LineActions, TogglePinPinsAllWhenAnyIsUnpinnedElseUnpins) {
    storeLibrary({shot(makeImage("a.png"), true), shot(makeImage("b.png"), true), shot(makeImage("c.png"))});
    Line &l = makeActionLine();
    const QList<QUuid> all = ids(l.liveItems());
    // One of the three is unpinned, so the mixed group is pinned as a whole instead of flipping
    // card by card.
    l.togglePin(all);
    for (const Pegged &card : l.liveItems())
        EXPECT_TRUE(card.pinned);
    // Both cards are pinned by now, so the same call unpins them; the third was not named and
    // stays pinned.
    l.togglePin({all[0], all[1]});
    EXPECT_FALSE(l.liveItems()[0].pinned);
    EXPECT_FALSE(l.liveItems()[1].pinned);
    EXPECT_TRUE(l.liveItems()[2].pinned);
    // The new state is already in storage, with no separate save call from the test.
    EXPECT_FALSE(storedLibrary()->hanging[0].pinned);
    EXPECT_TRUE(storedLibrary()->hanging[2].pinned);
}

TEST_F(LineActions, UnpinningOverCapacityTakesTheOldestDown) {
    storeLibrary({shot(makeImage("a.png"), true, 30), shot(makeImage("b.png"), true, 20)});
    Line &l = makeActionLine();
    // Two pinned cards stay up although the limit is 1. Unpinning them removes that protection, so
    // togglePin has to apply the limit itself, and the card of age 30 goes before the one of age
    // 20.
    l.setMaxItems(1);
    const QList<QUuid> before = ids(l.liveItems());
    l.togglePin(before);
    EXPECT_EQ(ids(l.liveItems()), QList<QUuid>{before[1]});
}

TEST_F(LineActions, PreviewOpenMarkupAndRevealReachLiveCardsAndRecent) {
    storeLibrary({shot(makeImage("a.png"))}, {shot(makeImage("r.png"))});
    Line &l = makeActionLine();
    const Pegged card = l.liveItems()[0];
    const Pegged entry = l.recent()[0];
    QList<QUuid> previewed;
    // The model only hands over the cards to preview; showing them is left to whoever sets this
    // callback.
    l.onPreview = [&](const QList<Pegged> &cards) { previewed << ids(cards); };
    l.preview(entry.id);
    l.open(card.id);
    l.reveal(entry.id);
    l.markup(card.id);
    // An unknown ID is ignored: the callback does not run, not even with an empty list.
    l.preview(QUuid::createUuid());
    EXPECT_EQ(previewed, QList<QUuid>{entry.id});
    EXPECT_EQ(workspace.opened, QList<QUrl>{card.url});
    EXPECT_EQ(workspace.revealed, QList<QUrl>{entry.url});
    EXPECT_EQ(markupEditor.edited, QList<QUrl>{card.url});
    QList<QUrl> overridden;
    // Once set, this handler takes the open in place of the workspace, whose count therefore stays
    // at 1.
    l.onOpenExternally = [&](const QUrl &url) { overridden << url; };
    l.open(entry.id);
    EXPECT_EQ(overridden, QList<QUrl>{entry.url});
    EXPECT_EQ(workspace.opened.size(), 1);
}

TEST_F(LineActions, SaveToDesktopMovesTheFileUnderAFreeName) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The number in the new name depends on what the folder holds, so it must contain just the two
    // files made next.
    QDir(desktop).removeRecursively();
    makeImage("Shot.png", {5, 5}, desktop);
    makeImage("Shot 2.png", {5, 5}, desktop);
    const QUrl url = makeImage("Shot.png");
    ASSERT_TRUE(QFile::setPermissions(url.toLocalFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    storeLibrary({shot(url)});
    Line &l = makeActionLine();
    // The mask belongs to the whole process, so it is put back right after the call. The file
    // starts as 0600 and must end as 0666 & ~027 = 0640, which neither a plain move nor a fixed
    // mode would give.
    const mode_t savedMask = ::umask(027);
    l.saveToDesktop(l.liveItems()[0].id);
    ::umask(savedMask);
    EXPECT_TRUE(QFileInfo::exists(desktop + "/Shot 3.png"));
    // The store's private file becomes the user's: permissions from the umask.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(desktop + "/Shot 3.png").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    // The card leaves at once, without the fall, the sound or an undo step that a take-down can
    // have.
    EXPECT_TRUE(l.liveItems().isEmpty());
    EXPECT_TRUE(sounds.played.isEmpty());
    EXPECT_FALSE(l.canUndo());
    EXPECT_TRUE(storedLibrary()->hanging.isEmpty());
}

TEST(UniqueURL, NumbersFromTwoAndKeepsOnlyTheLastExtension) {
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    // Only the existence of a name counts, so empty files are enough.
    const auto touch = [&](const QString &name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(uniqueURL(folder, "a.b.png").fileName(), QStringLiteral("a.b.png"));
    touch("a.b.png");
    // The number goes before the last dot: "a.b.png" splits into "a.b" and "png", which gives "a.b
    // 2.png". Splitting at the first dot would give "a 2.b.png".
    EXPECT_EQ(uniqueURL(folder, "a.b.png").fileName(), QStringLiteral("a.b 2.png"));
    touch("notes");
    EXPECT_EQ(uniqueURL(folder, "notes").fileName(), QStringLiteral("notes 2"));
}

TEST_F(LineActions, RestoreRecentHangsTheEntryAndSelectsIt) {
    storeLibrary({shot(makeImage("a.png"), false, 30), shot(makeImage("b.png"), true, 20)},
                 {shot(makeImage("r.png"))});
    Line &l = makeActionLine();
    // The shelf is full with one unpinned and one pinned card. Restoring makes three, so the
    // unpinned card moves to Recent while the restored one leaves it.
    l.setMaxItems(2);
    const QUuid entry = l.recent()[0].id;
    const QUuid oldest = l.liveItems()[0].id;
    ASSERT_TRUE(l.restoreRecent(entry));
    EXPECT_EQ(l.liveItems().last().id, entry);
    // The time on the shelf starts anew. With its old time the card could be the oldest one and be
    // the next to go.
    EXPECT_EQ(l.liveItems().last().collectedAt, time.now());
    EXPECT_EQ(l.selectionOrder(), QList<QUuid>{entry});
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{oldest}); // the oldest unpinned card made room
    EXPECT_FALSE(l.restoreRecent(QUuid::createUuid()));
}

TEST_F(LineActions, RestoreRecentOnAShelfOfPinnedCardsIsRefused) {
    storeLibrary({shot(makeImage("a.png"), true), shot(makeImage("b.png"), true)},
                 {shot(makeImage("r.png"))});
    Line &l = makeActionLine();
    l.setMaxItems(2);
    const QUuid entry = l.recent()[0].id;
    // Pinned cards are not taken down to make room. The restore is refused and the entry stays in
    // Recent, so nothing is lost.
    EXPECT_FALSE(l.restoreRecent(entry));
    EXPECT_EQ(l.message(), QStringLiteral("Unpin a screenshot to make room"));
    EXPECT_EQ(ids(l.recent()), QList<QUuid>{entry});
}

TEST_F(LineActions, RestoreRightAfterTakeDownReplacesTheFallingCopy) {
    storeLibrary({shot(makeImage("a.png"))});
    Line &l = makeActionLine();
    const QUuid id = l.liveItems()[0].id;
    // The card is now in two places under one ID: falling among the items and listed in Recent.
    l.archive(id, true);
    ASSERT_TRUE(l.restoreRecent(id));
    EXPECT_EQ(l.items().size(), 1);
    // The timer of the earlier fall comes due here. It must not remove the restored card, which
    // carries the same ID as the one that fell.
    time.advance(Line::fallDuration);
    ASSERT_EQ(l.items().size(), 1);
    EXPECT_FALSE(l.items()[0].falling);
}

TEST_F(LineActions, RestoringAnEntryWhoseFileIsGoneDropsIt) {
    storeLibrary({}, {shot(makeImage("r.png"))});
    Line &l = makeActionLine();
    const Pegged entry = l.recent()[0];
    QFile::remove(entry.url.toLocalFile());
    // The missing file is noticed only on restoring. The dead entry then goes from the model and
    // from storage, so it does not return at the next start.
    EXPECT_FALSE(l.restoreRecent(entry.id));
    EXPECT_TRUE(l.recent().isEmpty());
    EXPECT_TRUE(storedLibrary()->recent.isEmpty());
}

TEST_F(LineActions, InboxTestIsAPathPrefixWithASeparator) {
    // The folder name begins with the whole inbox path, so a plain prefix test would take its
    // files for inbox files. Comparing with the separator added tells the two apart.
    const QString sibling = inboxPath() + "-old";
    storeLibrary({shot(makeImage("a.png")), shot(makeImage("b.png", {5, 5}, sibling))});
    Line &l = makeActionLine();
    EXPECT_TRUE(l.isInInbox(l.liveItems()[0].id));
    EXPECT_FALSE(l.isInInbox(l.liveItems()[1].id));
    EXPECT_FALSE(l.isInInbox(QUuid::createUuid()));
}
