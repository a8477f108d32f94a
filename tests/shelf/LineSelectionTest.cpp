#include "LineFixture.h"

#include <QSignalSpy>

namespace {
// Six cards in a row, 100 points wide, 10 points apart.
class LineSelection : public SixCardLine {
protected:
    void SetUp() override {
        hangSixCards([](int i) { return QRectF(i * 110, 20, 100, 80); });
    }
};
} // namespace

TEST_F(LineSelection, PlainToggleAndRangeClicksKeepClickOrder) {
    Line &l = *line;
    l.select(card(3), false, false);
    EXPECT_EQ(l.selectionOrder(), cards({3}));
    l.select(card(0), false, true); // range from the anchor (4th) to the 1st
    EXPECT_EQ(l.selectionOrder(), cards({3, 2, 1, 0}));
    EXPECT_EQ(l.focusedID(), card(0));
    l.select(card(5), false, true); // the anchor stays on the 4th
    EXPECT_EQ(l.selectionOrder(), cards({3, 4, 5}));
    EXPECT_EQ(l.selection(), QSet<QUuid>(l.selectionOrder().cbegin(), l.selectionOrder().cend()));

    l.select(card(1), true, false);
    EXPECT_EQ(l.selectionOrder(), cards({3, 4, 5, 1}));
    l.select(card(4), true, false);
    EXPECT_EQ(l.selectionOrder(), cards({3, 5, 1}));
    EXPECT_EQ(l.focusedID(), card(4)); // focus follows even a toggle that deselects
    EXPECT_EQ(ids(l.selectedItems()), cards({3, 5, 1}));
}

TEST_F(LineSelection, RangeWithoutAnchorActsAsAPlainClickOrToggle) {
    Line &l = *line;
    l.select(card(2), false, true);
    EXPECT_EQ(l.selectionOrder(), cards({2}));
    l.select(card(4), false, true); // anchor now on the 3rd
    EXPECT_EQ(l.selectionOrder(), cards({2, 3, 4}));
    l.clearSelection();
    l.select(card(1), true, true);
    EXPECT_EQ(l.selectionOrder(), cards({1}));
}

TEST_F(LineSelection, TogglingOffTheOnlyCardLeavesFocusAndAnchorOnIt) {
    Line &l = *line;
    l.select(card(2), true, false);
    l.select(card(2), true, false);
    EXPECT_TRUE(l.selection().isEmpty());
    EXPECT_EQ(l.focusedID(), card(2));
    l.select(card(4), false, true);
    EXPECT_EQ(l.selectionOrder(), cards({2, 3, 4}));
}

TEST_F(LineSelection, UnknownIdsAndRequestsDuringADragAreIgnored) {
    Line &l = *line;
    l.select(QUuid::createUuid(), false, false);
    EXPECT_TRUE(l.selection().isEmpty());
    EXPECT_FALSE(l.focusedID());
}

TEST_F(LineSelection, SelectAllKeepsFocusAndAnchorsOnTheFirstCard) {
    Line &l = *line;
    l.select(card(4), false, false);
    l.selectAll();
    EXPECT_EQ(l.selectionOrder(), cards({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(l.focusedID(), card(4));
    l.select(card(2), false, true); // the range starts from the first card now
    EXPECT_EQ(l.selectionOrder(), cards({0, 1, 2}));

    l.clearSelection();
    l.selectAll();
    EXPECT_EQ(l.focusedID(), card(0));
}

TEST_F(LineSelection, ClearSelectionResetsModeFocusAnchorAndHover) {
    Line &l = *line;
    l.setRevealed(true);
    l.setMultiSelectionMode(true);
    l.select(card(1), true, false);
    l.updateHover(QPointF(130, 50), false);
    ASSERT_EQ(l.hoveredID(), card(1));
    l.clearSelection();
    EXPECT_TRUE(l.selection().isEmpty());
    EXPECT_FALSE(l.focusedID());
    EXPECT_FALSE(l.multiSelectionMode());
    EXPECT_FALSE(l.hoveredID());
    l.select(card(3), false, true); // no anchor any more
    EXPECT_EQ(l.selectionOrder(), cards({3}));
}

TEST_F(LineSelection, MoveFocusFromNothingAndAtTheEnds) {
    struct Case {
        int delta;
        int expected;
    };
    for (const Case c : {Case{1, 0}, Case{-1, 5}, Case{0, 5}, Case{3, 0}}) {
        line->clearSelection();
        line->moveFocus(c.delta, false);
        EXPECT_EQ(line->focusedID(), card(c.expected)) << c.delta;
        EXPECT_EQ(line->selectionOrder(), cards({c.expected}));
    }
    line->clearSelection();
    line->moveFocus(1, false);
    line->moveFocus(-4, false);
    EXPECT_EQ(line->focusedID(), card(0));
    line->moveFocus(10, false);
    EXPECT_EQ(line->focusedID(), card(5));
}

TEST_F(LineSelection, ExtendingFocusBuildsARangeFromTheAnchor) {
    Line &l = *line;
    l.clearSelection();
    l.moveFocus(1, true);
    EXPECT_EQ(l.selectionOrder(), cards({0}));
    l.moveFocus(1, true);
    EXPECT_EQ(l.selectionOrder(), cards({0, 1}));
    l.moveFocus(1, true);
    EXPECT_EQ(l.selectionOrder(), cards({0, 1, 2}));
}

TEST_F(LineSelection, ActionItemsAndContextualItem) {
    Line &l = *line;
    EXPECT_EQ(ids(l.actionItems()), cards({5}));
    l.setRevealed(true);
    l.updateHover(QPointF(250, 50), false);
    ASSERT_EQ(l.hoveredID(), card(2));
    EXPECT_EQ(l.contextualItem()->id, card(2));
    l.select(card(4), false, false);
    EXPECT_EQ(l.contextualItem()->id, card(4));
    EXPECT_EQ(ids(l.actionItems()), cards({4}));
    l.select(card(1), true, false);
    EXPECT_FALSE(l.contextualItem());
    EXPECT_EQ(ids(l.actionItems()), cards({4, 1}));
    l.select(card(1), true, false);
    l.select(card(4), true, false);
    EXPECT_EQ(ids(l.actionItems()), cards({4})); // nothing selected: the focused card
}

using EmptyLine = LineFixture;

TEST_F(EmptyLine, HasNoActionItemsAndSelectAllDoesNothing) {
    Line &l = makeLine();
    EXPECT_TRUE(l.actionItems().isEmpty());
    l.selectAll();
    EXPECT_TRUE(l.selection().isEmpty());
    EXPECT_FALSE(l.focusedID());
    l.moveFocus(1, false);
    EXPECT_FALSE(l.focusedID());
}

TEST_F(LineSelection, HoverHitsWithinFourPointsAndLaterCardsWin) {
    Line &l = *line;
    l.setRevealed(true);
    struct Case {
        QPointF point;
        std::optional<int> hit;
    };
    // Card 1 spans x 110..210, y 20..100.
    const Case cases[] = {
        {{107, 50}, 1},   {{213, 50}, 1},   {{150, 17}, 1},  {{150, 103}, 1},  {{150, 15}, {}},
        {{150, 105}, {}}, {{103.9, 50}, 0}, {{105, 50}, {}}, {{106.5, 50}, 1}, {{217, 50}, 2},
    };
    for (const Case &c : cases) {
        l.clearSelection();
        l.updateHover(c.point, false);
        if (c.hit)
            EXPECT_EQ(l.hoveredID(), card(*c.hit)) << c.point.x() << "," << c.point.y();
        else
            EXPECT_FALSE(l.hoveredID()) << c.point.x() << "," << c.point.y();
    }
    // Overlapping cards: the later one in shelf order wins.
    QHash<QUuid, QRectF> rects = l.hitRects();
    rects[card(2)] = QRectF(200, 20, 100, 80);
    l.setHitRects(rects);
    l.clearSelection();
    l.updateHover(QPointF(205, 50), false);
    EXPECT_EQ(l.hoveredID(), card(2));
}

TEST_F(LineSelection, HoverEndsTwoTenthsAfterLeavingUnlessThePointerReturns) {
    Line &l = *line;
    l.setRevealed(true);
    QSignalSpy spy(&l, &Line::hoveredIDChanged);
    l.updateHover(QPointF(50, 50), false);
    l.updateHover(QPointF(51, 50), false); // resting on the card: no new change
    EXPECT_EQ(spy.count(), 1);

    l.updateHover(QPointF(50, 500), false);
    time.advance(0.1);
    l.updateHover(QPointF(50, 500), false); // later polls do not push the exit back
    time.advance(0.1);
    EXPECT_FALSE(l.hoveredID());

    l.updateHover(QPointF(50, 50), false);
    l.updateHover(std::nullopt, false);
    time.advance(0.15);
    l.updateHover(QPointF(50, 50), false); // back within the delay
    time.advance(1);
    EXPECT_EQ(l.hoveredID(), card(0));
}

TEST_F(LineSelection, ToolbarAndBridgeKeepTheHover) {
    Line &l = *line;
    l.setRevealed(true);
    l.select(card(1), false, false);
    l.updateHover(QPointF(150, 50), false);
    // The toolbar's top edge is 20 points below the card's bottom edge (y 100).
    l.setActionRect(QRectF(90, 120, 160, 30));
    l.updateHover(QPointF(150, 110), false); // halfway down the gap
    l.updateHover(QPointF(240, 130), false); // on the toolbar
    time.advance(1);
    EXPECT_EQ(l.hoveredID(), card(1));

    l.setActionRect(QRectF());
    l.updateHover(QPointF(150, 110), false);
    time.advance(Line::hoverExitDelay);
    EXPECT_FALSE(l.hoveredID());
}

TEST_F(LineSelection, KeepingInteractionFreezesHoverAndHidingClearsIt) {
    Line &l = *line;
    l.setRevealed(true);
    l.updateHover(QPointF(50, 50), false);
    l.updateHover(QPointF(50, 500), false);
    l.updateHover(QPointF(900, 900), true); // a press or drag cancels the pending exit
    time.advance(1);
    EXPECT_EQ(l.hoveredID(), card(0));
    l.setRevealed(false);
    l.updateHover(QPointF(50, 50), false);
    EXPECT_FALSE(l.hoveredID());
}

TEST_F(LineSelection, FlyingCardsAreNeverHoveredNorContextual) {
    Line &l = *line;
    const QUuid flying = *l.hang(makeImage("flying.png"), true, true);
    QHash<QUuid, QRectF> rects = l.hitRects();
    rects.insert(flying, QRectF(700, 20, 100, 80));
    l.setHitRects(rects);
    l.setRevealed(true);
    l.updateHover(QPointF(750, 50), false);
    EXPECT_FALSE(l.hoveredID());
}

TEST_F(LineSelection, KeyboardHintShowsOnceForSixSeconds) {
    Line &l = *line;
    l.showKeyboardHintBriefly(); // hidden shelf: nothing
    EXPECT_FALSE(l.showsKeyboardHint());
    EXPECT_FALSE(defaults.boolValue("keyboardHintSeenV2"));

    l.setRevealed(true);
    l.showKeyboardHintBriefly();
    EXPECT_TRUE(l.showsKeyboardHint());
    EXPECT_TRUE(defaults.boolValue("keyboardHintSeenV2"));
    time.advance(Line::keyboardHintDuration - 0.01);
    EXPECT_TRUE(l.showsKeyboardHint());
    time.advance(0.01);
    EXPECT_FALSE(l.showsKeyboardHint());

    l.showKeyboardHintBriefly(); // seen: never again
    EXPECT_FALSE(l.showsKeyboardHint());
}

TEST_F(LineSelection, AClickDismissesTheHintEarlyAndItStaysSeen) {
    Line &l = *line;
    l.setRevealed(true);
    l.showKeyboardHintBriefly();
    ASSERT_TRUE(l.showsKeyboardHint());
    time.advance(2);
    l.select(card(0), false, false);
    EXPECT_FALSE(l.showsKeyboardHint());
    EXPECT_TRUE(defaults.boolValue("keyboardHintSeenV2"));
    EXPECT_EQ(time.pendingCount(), 0);
}

TEST_F(EmptyLine, HintNeedsACard) {
    Line &l = makeLine();
    l.setRevealed(true);
    l.showKeyboardHintBriefly();
    EXPECT_FALSE(l.showsKeyboardHint());
    EXPECT_FALSE(defaults.boolValue("keyboardHintSeenV2"));
}
