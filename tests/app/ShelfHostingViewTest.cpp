/*
 * Exercises the shelf's host view as a drop target for its own cards. Each test runs on a revealed
 * shelf of six cards in a 600 by 210 view, starts a drag on the line and then calls the host's
 * drag methods directly with a source view and a point. What the tests check is the answer given
 * to the source, the line's preview and order, and the scroll offset.
 */
#include "ShelfHostingView.h"
#include "GrabView.h"
#include "LineView.h"
#include "shelf/LineFixture.h"

#include <QCoreApplication>

namespace {
class DropTarget : public LineFixture {
protected:
    void SetUp() override {
        QList<StoredShot> shots;
        for (int i = 0; i < cardCount; ++i)
            shots << shot(makeImage(QStringLiteral("card%1.png").arg(i)));
        storeLibrary(shots);
        makeLine();
        line->setMaxItems(cardCount);
        host = std::make_unique<ShelfHostingView>(*line);
        host->resize(600, 210);
        host->show();
        line->setRevealed(true);
        host->lineView()->advance();
        QCoreApplication::processEvents();
        // Ties the source to this line. A source without this link is refused even when it carries
        // the right session id.
        source.dragLine = line.get();
    }
    // Call this before offering the source to the host: the session id can be copied only once the
    // line has begun the drag. A failed assertion here leaves only this helper, not the calling
    // test.
    void startDrag(int index) {
        ASSERT_FALSE(line->beginShelfDrag(line->liveItems()[index].id).isEmpty());
        source.activeLineSessionID = line->dragSessionID();
    }
    static constexpr int cardCount = 6;
    std::unique_ptr<ShelfHostingView> host;
    GrabView source;
};
} // namespace

TEST_F(DropTarget, AcceptsOnlyTheRunningDragOfThisShelfWhileRevealed) {
    EXPECT_FALSE(host->acceptsSource(nullptr));
    EXPECT_FALSE(host->acceptsSource(&source)); // no shelf drag yet
    startDrag(0);
    EXPECT_TRUE(host->acceptsSource(&source));
    line->setRevealed(false);
    EXPECT_FALSE(host->acceptsSource(&source));
    // Revealed again so that the refusals below come from the source or its session, not from a
    // hidden shelf.
    line->setRevealed(true);
    GrabView stranger;
    stranger.activeLineSessionID = source.activeLineSessionID; // another shelf's card
    EXPECT_FALSE(host->acceptsSource(&stranger));
    source.activeLineSessionID = QUuid::createUuid(); // an earlier drag
    EXPECT_FALSE(host->acceptsSource(&source));
    EXPECT_EQ(host->dragEntered(&source, QPointF(100, 50)), Qt::IgnoreAction);
    EXPECT_FALSE(line->reorderPreview());
}

TEST_F(DropTarget, PreviewRunsOnlyInsideTheDropZone) {
    startDrag(0);
    // 164 is the lowest accepted y here. 165 is refused below although the view is 210 high.
    EXPECT_EQ(host->dragEntered(&source, QPointF(300, 164)), Qt::CopyAction);
    EXPECT_TRUE(line->reorderPreview());
    EXPECT_TRUE(host->edgeScrolling());
    for (const QPointF point : {QPointF(300, 165), QPointF(-1, 50), QPointF(601, 50)}) {
        // Going back inside first gives every outside point a running preview to end.
        EXPECT_EQ(host->dragMoved(&source, QPointF(300, 100)), Qt::CopyAction);
        EXPECT_EQ(host->dragMoved(&source, point), Qt::IgnoreAction) << point.x() << "," << point.y();
        EXPECT_FALSE(line->reorderPreview());
        EXPECT_FALSE(line->insertionMarkerX());
        EXPECT_FALSE(host->edgeScrolling());
    }
}

TEST_F(DropTarget, ADropReordersAndMarksTheSourceAsCommitted) {
    const QList<QUuid> before = ids(line->liveItems());
    startDrag(0);
    host->dragEntered(&source, QPointF(10, 50));
    const QRectF second = line->hitRects().value(before[1]);
    ASSERT_FALSE(second.isEmpty());
    // One unit right of the second card's centre counts as past it, so the first card lands behind
    // it.
    EXPECT_TRUE(host->dropped(&source, QPointF(second.center().x() + 1, 50)));
    EXPECT_TRUE(source.internalDropCommitted);
    EXPECT_EQ(ids(line->liveItems()).mid(0, 2), (QList<QUuid>{before[1], before[0]}));
    EXPECT_FALSE(line->reorderPreview());
}

TEST_F(DropTarget, ARefusedDropLeavesTheSourceUnmarked) {
    GrabView stranger;
    EXPECT_FALSE(host->dropped(&stranger, QPointF(100, 50)));
    EXPECT_FALSE(stranger.internalDropCommitted);
}

TEST_F(DropTarget, ThePointerNearAnEdgeScrollsTheShelf) {
    LineView *view = host->lineView();
    ASSERT_GT(view->maximumScroll(), 1) << "six cards must overflow a 600-point shelf";
    view->scrollTo(20);
    startDrag(2);
    host->dragEntered(&source, QPointF(300, 50));
    host->dragMoved(&source, QPointF(30, 50));
    host->scrollAtEdge();
    // One step at 30 from the left edge moves the offset by 9, from 20 to 11. Two more would reach
    // 2 and then -7, which is held at 0.
    EXPECT_DOUBLE_EQ(view->scrollOffset(), 11);
    host->scrollAtEdge();
    host->scrollAtEdge();
    EXPECT_DOUBLE_EQ(view->scrollOffset(), 0);
    host->dragMoved(&source, QPointF(300, 50));
    host->scrollAtEdge();
    EXPECT_DOUBLE_EQ(view->scrollOffset(), 0); // away from both edges: nothing scrolls
    // 570 is 30 from the right edge, so the same step of 9 now runs the other way.
    host->dragMoved(&source, QPointF(570, 50));
    host->scrollAtEdge();
    EXPECT_DOUBLE_EQ(view->scrollOffset(), 9);
}
