/*
 * Checks how cards come onto the shelf and leave it, with the sounds, notices, stored library and
 * change signals that go along. A card taken down stays among items, marked as falling, until
 * fallDuration has passed on the fake clock, while liveItems leaves it out at once; many checks
 * rest on that difference. Archived cards go to the front of Recent, which is cut to its limit on
 * a take-down. Capacity is applied by hang and by enforceCapacity, and it spares pinned cards.
 */
#include "LineFixture.h"

#include <QSignalSpy>

using LineCards = LineFixture;

TEST_F(LineCards, HangAddsACardAtTheRightEndSavesAndPlaysTink) {
    Line &l = makeLine();
    const QUrl a = makeImage("a.png", QSize(1920, 1080));
    const QUrl b = makeImage("b.png");
    // The second argument of hang silences the sound and the third marks the card as flying in.
    const auto idA = l.hang(a, false, false);
    time.advance(1);
    const auto idB = l.hang(b, false, true);
    ASSERT_TRUE(idA && idB);
    ASSERT_EQ(l.items().size(), 2);
    EXPECT_EQ(l.items()[0].id, *idA);
    EXPECT_EQ(l.items()[1].id, *idB);
    EXPECT_FALSE(l.items()[0].flying);
    EXPECT_TRUE(l.items()[1].flying);
    // The width of 1920 is brought down to 480, a factor of 4, and 1080 / 4 = 270 keeps the
    // proportions.
    EXPECT_EQ(l.items()[0].thumb.size(), QSize(480, 270));
    EXPECT_EQ(l.items()[0].receivedAt, l.items()[0].collectedAt);
    EXPECT_LE(std::abs(l.items()[0].tilt), 2.5);
    ASSERT_EQ(sounds.played.size(), 2);
    EXPECT_EQ(sounds.played[0].name, "Tink");
    EXPECT_FLOAT_EQ(sounds.played[0].volume, 0.35f);
    const auto stored = storedLibrary();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->hanging.size(), 2);
    EXPECT_EQ(stored->hanging[1].url, b);

    // A flying card keeps its flag until land is called for it; no timer clears it.
    l.land(*idB);
    EXPECT_FALSE(l.items()[1].flying);
}

TEST_F(LineCards, HangRefusesDuplicatesAndUnreadableFiles) {
    Line &l = makeLine();
    const QUrl a = makeImage("a.png");
    ASSERT_TRUE(l.hang(a, true, false));
    // This hang is not quiet, unlike the first, so a sound played before the duplicate check would
    // show up below.
    EXPECT_FALSE(l.hang(a, false, false));
    EXPECT_EQ(l.items().size(), 1);

    QFile notImage(inboxPath() + "/notes.png");
    ASSERT_TRUE(notImage.open(QIODevice::WriteOnly));
    notImage.write("not an image");
    notImage.close();
    // The name ends in .png but the content is text, so the refusal has to come from decoding and
    // not from the extension.
    EXPECT_FALSE(l.hang(QUrl::fromLocalFile(notImage.fileName()), false, false));
    EXPECT_FALSE(l.hang(QUrl::fromLocalFile(inboxPath() + "/missing.png"), false, false));
    EXPECT_TRUE(sounds.played.isEmpty()); // quiet hang, refusals make no sound
    EXPECT_FALSE(l.message());
}

TEST_F(LineCards, HangingAFileWhoseCardIsFallingMakesANewCard) {
    Line &l = makeLine();
    const QUrl a = makeImage("a.png");
    const auto first = l.hang(a, true, false);
    // The falling card still sits among the items with the same URL. The duplicate check has to
    // skip it, or the file could not be hung again until the fall ends.
    l.removeFromLine(*first, true);
    const auto second = l.hang(a, true, false);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(l.liveItems().size(), 1);
    // The end of the fall removes a card by its ID; removal by URL would take the new card down
    // too.
    time.advance(Line::fallDuration);
    ASSERT_EQ(l.items().size(), 1);
    EXPECT_EQ(l.items()[0].id, *second);
}

TEST_F(LineCards, HangingAFileFromRecentReplacesTheEntry) {
    Line &l = makeLine();
    const QUrl a = makeImage("a.png");
    const auto first = l.hang(a, true, false);
    l.archive(*first, true);
    ASSERT_EQ(l.recent().size(), 1);
    // Hanging makes a new card with a new ID, unlike restoreRecent, which keeps the ID of the
    // entry. The old entry goes, so one file is not listed in both places.
    const auto second = l.hang(a, true, false);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(l.recent().isEmpty());
}

TEST_F(LineCards, CapacityTakesTheOldestUnpinnedCardDownFirst) {
    Line &l = makeLine();
    l.setMaxItems(3);
    QList<QUuid> hung;
    for (const char *name : {"1.png", "2.png", "3.png", "4.png"}) {
        hung << *l.hang(makeImage(name), true, false);
        // Gives the cards distinct times, so that "oldest" has one answer: with a limit of 3 the
        // fourth hang sends 1.png to Recent.
        time.advance(1);
    }
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{hung[1], hung[2], hung[3]}));
    ASSERT_EQ(l.recent().size(), 1);
    EXPECT_EQ(l.recent()[0].id, hung[0]);
    EXPECT_FALSE(l.recent()[0].pinned);
}

TEST_F(LineCards, CapacityBreaksTiesTowardsTheLeftAndMaxItemsZeroKeepsOne) {
    // The cards are stored with the same default age, so only their place can decide which one
    // falls.
    storeLibrary({shot(makeImage("l.png")), shot(makeImage("m.png")), shot(makeImage("r.png"))});
    Line &l = makeLine();
    const QList<QUuid> before = ids(l.liveItems());
    l.setMaxItems(2);
    l.enforceCapacity();
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{before[1], before[2]}));
    l.setMaxItems(0);
    l.enforceCapacity();
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{before[2]}));
    // One card is left already; a limit below 1 counts as 1, so a negative number must not empty
    // the shelf.
    l.setMaxItems(-3);
    l.enforceCapacity();
    EXPECT_EQ(l.liveItems().size(), 1);
}

TEST_F(LineCards, WithEveryPlacePinnedANewCardGoesStraightToRecent) {
    storeLibrary({shot(makeImage("p1.png"), true), shot(makeImage("p2.png"), true)});
    Line &l = makeLine();
    l.setMaxItems(2);
    const QUrl fresh = makeImage("new.png");
    // No ID comes back because no card was hung, yet the screenshot is kept in Recent, with the
    // usual sound and a notice. A caller must not read an empty result as a lost file.
    EXPECT_FALSE(l.hang(fresh, false, false));
    EXPECT_EQ(l.liveItems().size(), 2);
    ASSERT_FALSE(l.recent().isEmpty());
    EXPECT_EQ(l.recent()[0].url, fresh);
    EXPECT_EQ(soundNames(), QStringList{"Tink"});
    EXPECT_EQ(l.message(), QStringLiteral("All places are pinned — screenshot saved in Recent"));
}

TEST_F(LineCards, PinnedCardsMayLeaveTheShelfOverItsLimit) {
    storeLibrary(
        {shot(makeImage("p1.png"), true), shot(makeImage("p2.png"), true), shot(makeImage("u.png"))});
    Line &l = makeLine();
    l.setMaxItems(1);
    // Only the unpinned card can go, so the shelf ends with 2 cards over a limit of 1. The loop
    // that takes cards down must stop when just pinned ones are left.
    l.enforceCapacity();
    EXPECT_EQ(l.liveItems().size(), 2);
    for (const Pegged &card : l.liveItems())
        EXPECT_TRUE(card.pinned);
}

TEST_F(LineCards, TakeDownCutsRecentToFifty) {
    // 53 Recent entries come back from storage; the next take-down keeps the newest 50.
    QList<StoredShot> recent;
    // Ages run from 100 to 152, so r0 is the newest entry and r52 the oldest.
    for (int i = 0; i < 53; ++i)
        recent << shot(makeImage(QStringLiteral("r%1.png").arg(i)), false, 100 + i);
    storeLibrary({shot(makeImage("live.png"))}, recent);
    Line &l = makeLine();
    // Loading does not cut the list; that waits for the next take-down.
    ASSERT_EQ(l.recent().size(), 53);
    const QUuid live = l.liveItems().first().id;
    l.archive(live, false);
    ASSERT_EQ(l.recent().size(), 50);
    EXPECT_EQ(l.recent().first().id, live);
    // The card taken down goes in front, which makes 54 entries. Cutting to 50 keeps it and r0 to
    // r48, so r49 to r52 drop out.
    EXPECT_EQ(l.recent().last().id, recent[48].id);
    EXPECT_EQ(soundNames(), QStringList{"Pop"});
    ASSERT_TRUE(storedLibrary());
    EXPECT_EQ(storedLibrary()->recent.size(), 50);
    EXPECT_TRUE(storedLibrary()->hanging.isEmpty());
}

TEST_F(LineCards, ArchiveKeepsIdentityAndTiltButResetsPinAndTime) {
    storeLibrary({shot(makeImage("a.png"), true, 3600)});
    Line &l = makeLine();
    const Pegged card = l.liveItems().first();
    l.archive(card.id, true);
    ASSERT_EQ(l.recent().size(), 1);
    const Pegged entry = l.recent().first();
    EXPECT_EQ(entry.id, card.id);
    EXPECT_EQ(entry.tilt, card.tilt);
    EXPECT_EQ(entry.receivedAt, card.receivedAt);
    EXPECT_FALSE(entry.pinned);
    // The time in collectedAt becomes that of the take-down, while receivedAt still tells when the
    // screenshot came in.
    EXPECT_EQ(entry.collectedAt, time.now());
    // A second take-down of the same (now falling) card does nothing.
    l.archive(card.id, true);
    EXPECT_EQ(l.recent().size(), 1);
}

TEST_F(LineCards, ClearTakesUnpinnedCardsDownRightmostFirstInRecent) {
    storeLibrary({shot(makeImage("a.png")), shot(makeImage("pin.png"), true), shot(makeImage("b.png")),
                  shot(makeImage("c.png"))});
    Line &l = makeLine();
    const QList<Pegged> live = l.liveItems();
    l.clear();
    // The rightmost card ends up in front, as the newest would. The pinned card, live[1], is
    // skipped and keeps its place on the shelf.
    EXPECT_EQ(ids(l.recent()), (QList<QUuid>{live[3].id, live[2].id, live[0].id}));
    EXPECT_EQ(ids(l.liveItems()), (QList<QUuid>{live[1].id}));
    EXPECT_TRUE(sounds.played.isEmpty());
    EXPECT_EQ(l.message(), QStringLiteral("Unpinned screenshots moved to Recent"));

    time.advance(5);
    l.clear(); // nothing left to take down: the notice still shows
    EXPECT_EQ(l.message(), QStringLiteral("Unpinned screenshots moved to Recent"));
}

TEST_F(LineCards, FallTidiesStateCallsOnFallOnceAndEndsAfterItsDuration) {
    Line &l = makeLine();
    const QUuid a = *l.hang(makeImage("a.png"), true, false);
    const QUuid b = *l.hang(makeImage("b.png"), true, false);
    l.setRevealed(true);
    // There is no view in the test, so the card areas that hovering needs are set by hand.
    l.setHitRects({{a, QRectF(0, 0, 100, 100)}, {b, QRectF(200, 0, 100, 100)}});
    // With the second argument set, select toggles a card: the selection goes from a to a, b, then
    // to b, and last to b, a. Card a is therefore both last in order and focused when it falls.
    l.select(a, false, false);
    l.select(b, true, false);
    l.select(a, true, false);
    l.select(a, true, false); // order now b, a; focus a
    l.updateHover(QPointF(50, 50), false);
    ASSERT_EQ(l.hoveredID(), a);

    QList<QUuid> fallen;
    l.onFall = [&](const Pegged &card) {
        // The callback gets the card as it was before the fall, so its receiver can still use it
        // as a live one.
        EXPECT_FALSE(card.falling);
        fallen << card.id;
    };
    l.removeFromLine(a, false);
    // The card is falling already, and the next call names an ID that does not exist. Both do
    // nothing, so the callback and the sound stay at one each.
    l.removeFromLine(a, false);
    l.removeFromLine(QUuid::createUuid(), false);
    EXPECT_EQ(fallen, QList<QUuid>{a});
    EXPECT_EQ(soundNames(), QStringList{"Pop"});
    EXPECT_FLOAT_EQ(sounds.played[0].volume, 0.25f);
    EXPECT_EQ(l.items().size(), 2);
    EXPECT_TRUE(l.items()[0].falling);
    EXPECT_FALSE(l.hitRects().contains(a));
    EXPECT_FALSE(l.hoveredID());
    EXPECT_EQ(l.selectionOrder(), QList<QUuid>{b});
    // Focus cannot stay on a falling card, so it passes to the one still selected.
    EXPECT_EQ(l.focusedID(), b);

    time.advance(Line::fallDuration - 0.01);
    EXPECT_EQ(l.items().size(), 2);
    time.advance(0.01);
    EXPECT_EQ(ids(l.items()), QList<QUuid>{b});
}

TEST_F(LineCards, NewerNoticeIsNotClearedByAnOlderTimer) {
    Line &l = makeLine();
    QSignalSpy spy(&l, &Line::messageChanged);
    l.notify("first", 3);
    time.advance(1);
    l.notify("second", 3);
    // Three seconds have passed since the first notice and two since the second, which is due to
    // end at 4. The older timer has to see that its notice was replaced and leave the new one
    // alone.
    time.advance(2); // the first notice's timer fires here
    EXPECT_EQ(l.message(), QStringLiteral("second"));
    time.advance(0.99);
    EXPECT_EQ(l.message(), QStringLiteral("second"));
    time.advance(0.01);
    EXPECT_FALSE(l.message());
    // First notice, second notice and the final clearing make three; the outdated timer must not
    // announce a change.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(LineCards, ReloadThumbnailUpdatesTheLiveCardAndTheRecentEntry) {
    const QUrl shared = makeImage("shared.png");
    // One file stands behind two cards with different IDs, so the reload has to match by URL and
    // look in both lists.
    StoredShot onShelf = shot(shared);
    StoredShot inRecent = shot(shared);
    storeLibrary({onShelf}, {inRecent});
    Line &l = makeLine();
    const Pegged cardBefore = l.items()[0];
    const Pegged entryBefore = l.recent()[0];

    QImage bigger(800, 200, QImage::Format_RGB32);
    bigger.fill(Qt::red);
    ASSERT_TRUE(bigger.save(shared.toLocalFile(), "PNG"));
    l.reloadThumbnail(shared);
    // 800 by 200 is scaled by 0.6 to 480 by 120, so the thumbnail comes from the new file content.
    EXPECT_EQ(l.items()[0].thumb.size(), QSize(480, 120));
    // Equal cache keys mean that both cards share one image: the file is decoded once, not once
    // for each card.
    EXPECT_EQ(l.items()[0].thumb.cacheKey(), l.recent()[0].thumb.cacheKey());
    // Card equality includes the thumbnail object, so a reload makes the card unequal to its
    // former self and a comparison notices the new picture.
    EXPECT_FALSE(l.items()[0] == cardBefore);
    EXPECT_FALSE(l.recent()[0] == entryBefore);

    // An unreadable file keeps the old thumbnails.
    QFile::remove(shared.toLocalFile());
    const qint64 key = l.items()[0].thumb.cacheKey();
    l.reloadThumbnail(shared);
    EXPECT_EQ(l.items()[0].thumb.cacheKey(), key);
}

TEST_F(LineCards, SoundOffSilencesAndRemovingTheKeyTurnsSoundBackOn) {
    Line &l = makeLine();
    // The key is set after the Line was built and without telling it, so the setting has to be
    // read when a sound is due and not just at the start.
    defaults.set("soundOff", true);
    l.hang(makeImage("a.png"), false, false);
    EXPECT_TRUE(sounds.played.isEmpty());
    defaults.remove("soundOff");
    l.hang(makeImage("b.png"), false, false);
    EXPECT_EQ(soundNames(), QStringList{"Tink"});
}

TEST(PeggedValue, EqualityUsesIdentityFlagsAndThumbnailObjectOnly) {
    QImage thumb(4, 4, QImage::Format_RGB32);
    thumb.fill(Qt::blue);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const Pegged card(QUuid::createUuid(), QUrl::fromLocalFile("/a.png"), thumb, false, at);
    Pegged moved = card;
    // URL, time and tilt take no part in the comparison, so changing the three together still
    // leaves the cards equal.
    moved.url = QUrl::fromLocalFile("/b.png");
    moved.collectedAt = at.addSecs(5);
    moved.tilt = -card.tilt;
    EXPECT_TRUE(moved == card);
    Pegged rebuilt = card;
    // A deep copy has its own cache key. Comparing keys spares a walk over the pixels, at the
    // price that equal pictures can count as different.
    rebuilt.thumb = thumb.copy(); // same pixels, another image
    EXPECT_FALSE(rebuilt == card);
    Pegged pinned = card;
    pinned.pinned = true;
    EXPECT_FALSE(pinned == card);
}

// A library far over the shelf's capacity (a store from a wider screen, or from long ago) comes down to it in
// one pass: each change announced once, not once per card, so that a view or the application shell redoes
// its work once. The newest cards stay, Recent gets the newest fifty of the rest (newest first), and the
// cards that fell leave the model together.
TEST_F(LineCards, ALibraryOfHundredsComesDownToCapacityWithOneAnnouncementPerChange) {
    constexpr int stored = 300;
    QList<StoredShot> shots;
    // Ages fall from 300 for s0 to 1 for s299, so a higher number means a newer card. The pinned
    // s10 is among the oldest and would be one of the first to go without its pin.
    for (int i = 0; i < stored; ++i)
        shots << shot(makeImage(QStringLiteral("s%1.png").arg(i), QSize(8, 5)), i == 10, stored - i);
    storeLibrary(shots);
    Line &l = makeLine();
    ASSERT_EQ(l.liveItems().size(), stored);
    // The spies start after loading, so the counts cover only the way down to capacity and the end
    // of the fall.
    QSignalSpy items(&l, &Line::itemsChanged);
    QSignalSpy recent(&l, &Line::recentChanged);
    l.setMaxItems(8);
    l.enforceCapacity();
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(recent.count(), 1);

    QStringList live;
    for (const Pegged &card : l.liveItems())
        live << card.url.fileName();
    EXPECT_EQ(live, (QStringList{"s10.png", "s293.png", "s294.png", "s295.png", "s296.png", "s297.png",
                                 "s298.png", "s299.png"}))
        << "the pinned card and the seven newest";
    // Of the 300 cards 8 stay and 292 fall. Recent keeps the newest 50 of those, s292 down to
    // s243, and the rest are in neither list.
    ASSERT_EQ(l.recent().size(), Line::recentLimit);
    EXPECT_EQ(l.recent().first().url.fileName().toStdString(), "s292.png");
    EXPECT_EQ(l.recent().last().url.fileName().toStdString(), "s243.png");
    EXPECT_EQ(l.items().size(), stored) << "the others are falling";

    time.advance(Line::fallDuration);
    // The 292 falling cards go in one step with one more signal; a timer for each card would
    // announce the change 292 times.
    EXPECT_EQ(items.count(), 2);
    EXPECT_EQ(l.items().size(), 8);
    ASSERT_TRUE(storedLibrary());
    EXPECT_EQ(storedLibrary()->hanging.size(), 8);
    EXPECT_EQ(storedLibrary()->recent.size(), Line::recentLimit);
}
