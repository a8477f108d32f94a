#include "LineFixture.h"

#include <QSignalSpy>

namespace {
// Six cards whose centres sit at 100, 274, 448, ... (one spacing apart).
class LineDrag : public SixCardLine {
protected:
    static constexpr double spacing = 174;

    void SetUp() override {
        hangSixCards([](int i) { return QRectF(25 + i * spacing, 20, 150, 110); });
    }
    double centre(int i) const { return 100 + i * spacing; }
    QList<QUuid> order() const { return ids(line->liveItems()); }
};
} // namespace

TEST_F(LineDrag, DraggingAnUnselectedCardDragsItAloneAndCancelRestoresTheSelection) {
    Line &l = *line;
    l.select(card(1), false, false);
    l.select(card(3), true, false);
    const QList<Pegged> dragged = l.beginShelfDrag(card(4));
    EXPECT_EQ(ids(dragged), cards({4}));
    EXPECT_EQ(l.selectionOrder(), cards({4}));
    EXPECT_EQ(l.draggedIDs(), cards({4}));
    EXPECT_EQ(l.draggingID(), card(4));
    ASSERT_TRUE(l.dragSessionID());
    EXPECT_TRUE(l.beginShelfDrag(card(2)).isEmpty()); // one session at a time

    ASSERT_TRUE(l.previewShelfDrop(QPointF(centre(0), 60), 0));
    l.endShelfDrag(true);
    EXPECT_EQ(order(), cards({0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(l.reorderPreview());
    EXPECT_FALSE(l.insertionMarkerX());
    EXPECT_FALSE(l.dragSessionID());
    EXPECT_FALSE(l.draggingID());
    EXPECT_TRUE(l.draggedIDs().isEmpty());
    EXPECT_EQ(l.selectionOrder(), cards({1, 3}));
}

TEST_F(LineDrag, DraggingASelectedCardDragsTheSelectionInClickOrder) {
    Line &l = *line;
    l.select(card(4), false, false);
    l.select(card(0), true, false);
    l.select(card(2), true, false);
    EXPECT_EQ(ids(l.beginShelfDrag(card(0))), cards({4, 0, 2}));
    // Drop them right of card 5: they land in selection order.
    ASSERT_TRUE(l.previewShelfDrop(QPointF(centre(5) + 1, 60), 0));
    EXPECT_EQ(*l.reorderPreview(), cards({1, 3, 5, 4, 0, 2}));
    ASSERT_TRUE(l.commitShelfDrop());
    EXPECT_EQ(order(), cards({1, 3, 5, 4, 0, 2}));
    EXPECT_TRUE(l.dragSessionID()); // the commit does not end the session
    l.endShelfDrag(false);
    EXPECT_EQ(l.selectionOrder(), cards({4, 0, 2}));
    EXPECT_EQ(l.message(), QStringLiteral("Order saved · Undo available"));
    EXPECT_TRUE(l.canUndo());
}

TEST_F(LineDrag, InsertionPointCountsCentresStrictlyLeftOfThePointerWithScroll) {
    Line &l = *line;
    l.beginShelfDrag(card(0));
    struct Case {
        double x;
        double scroll;
        QList<int> expected;
        double marker;
    };
    const Case cases[] = {
        {centre(2), 0, {1, 0, 2, 3, 4, 5}, centre(0) + 1 * spacing - 87},     // exactly on a centre
        {centre(2) + 1, 0, {1, 2, 0, 3, 4, 5}, centre(0) + 2 * spacing - 87}, // one point right of it
        {-50, 0, {0, 1, 2, 3, 4, 5}, centre(0) - 87},                         // left of every card
        {-50, 174, {0, 1, 2, 3, 4, 5}, centre(0) - 87 - 174},
        {centre(2) + 1 - 174, 174, {1, 2, 0, 3, 4, 5}, centre(0) + 2 * spacing - 87 - 174},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(l.previewShelfDrop(QPointF(c.x, 60), c.scroll));
        QList<QUuid> expected;
        for (int i : c.expected)
            expected << card(i);
        EXPECT_EQ(*l.reorderPreview(), expected) << c.x << " scroll " << c.scroll;
        EXPECT_DOUBLE_EQ(*l.insertionMarkerX(), c.marker) << c.x << " scroll " << c.scroll;
        EXPECT_EQ(ids(l.layoutItems()), expected);
    }
    l.clearDropPreview();
    EXPECT_FALSE(l.reorderPreview());
    EXPECT_EQ(ids(l.layoutItems()), order());
}

TEST_F(LineDrag, DroppingBackInPlaceChangesNothing) {
    Line &l = *line;
    l.beginShelfDrag(card(2));
    ASSERT_TRUE(l.previewShelfDrop(QPointF(centre(2), 60), 0));
    int saves = 0;
    QObject::connect(&defaults, &Defaults::changed, [&](const QString &key) { saves += key == "libraryV2"; });
    EXPECT_TRUE(l.commitShelfDrop());
    l.endShelfDrag(false);
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(l.message());
    EXPECT_FALSE(l.canUndo());
}

TEST_F(LineDrag, CommitFailsWhenCardsCameWentOrLostTheirFiles) {
    Line &l = *line;
    l.beginShelfDrag(card(1));
    ASSERT_TRUE(l.previewShelfDrop(QPointF(centre(4) + 1, 60), 0));
    QFile::remove(l.liveItems()[1].url.toLocalFile());
    EXPECT_FALSE(l.commitShelfDrop()); // the dragged card's file is gone
    l.endShelfDrag(false);

    l.beginShelfDrag(card(2));
    ASSERT_TRUE(l.previewShelfDrop(QPointF(centre(4) + 1, 60), 0));
    l.removeFromLine(card(5), true);
    EXPECT_FALSE(l.commitShelfDrop()); // the sets differ
    l.endShelfDrag(false);

    l.beginShelfDrag(card(3));
    l.removeFromLine(card(3), true);
    EXPECT_FALSE(l.previewShelfDrop(QPointF(10, 60), 0)); // the dragged card left
    l.endShelfDrag(true);
}

TEST_F(LineDrag, ArrivalsDuringADragWaitAndCapacityWaitsForTheEnd) {
    Line &l = *line;
    l.setMaxItems(6);
    l.beginShelfDrag(card(0));
    const QUrl arriving = makeImage("arriving.png");
    const auto id = l.hang(arriving, false, true);
    ASSERT_TRUE(id);
    EXPECT_FALSE(l.hang(arriving, false, false)); // queued once
    const QUrl vanishing = makeImage("vanishing.png");
    ASSERT_TRUE(l.hang(vanishing, true, false));
    QFile::remove(vanishing.toLocalFile());
    EXPECT_EQ(l.liveItems().size(), 6);
    EXPECT_TRUE(sounds.played.isEmpty());

    const QUrl second = makeImage("second.png");
    const auto secondId = l.hang(second, true, false);
    l.endShelfDrag(false);
    ASSERT_EQ(l.liveItems().size(), 6);  // capacity enforced after the queue was hung
    EXPECT_EQ(l.liveItems()[4].id, *id); // in arrival order
    EXPECT_EQ(l.liveItems()[5].id, *secondId);
    EXPECT_FALSE(l.liveItems()[4].flying);
    EXPECT_EQ(ids(l.recent()), cards({1, 0}));
    EXPECT_EQ(soundNames(), QStringList{"Tink"});
}

TEST_F(LineDrag, SelectionAndMovesAreFrozenDuringADrag) {
    Line &l = *line;
    l.beginShelfDrag(card(0));
    l.select(card(3), false, false);
    l.selectAll();
    l.clearSelection();
    l.moveItems(cards({0}), 1);
    l.undo();
    EXPECT_EQ(l.selectionOrder(), cards({0}));
    EXPECT_EQ(order(), cards({0, 1, 2, 3, 4, 5}));
}

TEST_F(LineDrag, MoveItemsGathersTheCardsPastTheirNearestNeighbour) {
    struct Case {
        QList<int> moving;
        int delta;
        QList<int> expected;
    };
    const Case cases[] = {
        {{1, 4}, -1, {1, 4, 0, 2, 3, 5}}, {{1, 4}, 1, {0, 2, 3, 5, 1, 4}},
        {{0}, -1, {0, 1, 2, 3, 4, 5}}, // already at the left end
        {{0}, 0, {1, 0, 2, 3, 4, 5}},  // zero counts as right
        {{2}, -3, {0, 2, 1, 3, 4, 5}}, // only the sign counts
        {{5, 4}, 1, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        line.reset();
        makeLine();
        const QList<QUuid> start = order();
        QList<QUuid> moving;
        for (int i : c.moving)
            moving << start[i];
        moving << QUuid::createUuid(); // not on the shelf: ignored
        line->moveItems(moving, c.delta);
        QList<QUuid> expected;
        for (int i : c.expected)
            expected << start[i];
        EXPECT_EQ(order(), expected) << c.delta;
    }
    line->moveItems({QUuid::createUuid()}, 1);
    EXPECT_FALSE(line->message());
}

TEST_F(LineDrag, UndoTakesReordersBackOneByOneUpToTwenty) {
    Line &l = *line;
    const QList<QUuid> start = order();
    for (int i = 0; i < 21; ++i) {
        l.moveItems({order().first()}, 1);
        time.advance(1);
    }
    for (int i = 0; i < 20; ++i)
        l.undo();
    EXPECT_EQ(l.message(), QStringLiteral("Order restored"));
    // 21 reorders, 20 kept: the shelf is back at the order after the first reorder.
    QList<QUuid> afterFirst = start;
    afterFirst.swapItemsAt(0, 1);
    EXPECT_EQ(order(), afterFirst);
    EXPECT_FALSE(l.canUndo());
    l.undo();
    EXPECT_EQ(order(), afterFirst);
}
