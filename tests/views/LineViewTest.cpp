#include "ViewFixture.h"

#include "ShelfButtons.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QColor red(255, 0, 0), green(0, 200, 0), blue(0, 0, 255);

class LineViewTest : public ViewFixture {};

// Where the photo of a card with a 320 x 200 thumbnail lies: the card rectangle less the frame inset.
QRectF photoIn(const QRectF &card) {
    const double inset = PeggedView::frameInset;
    return card.adjusted(inset, inset, -inset, -inset);
}

void expectNear(const QRect &drawn, const QRectF &expected, double tolerance, const char *what) {
    EXPECT_NEAR(drawn.left(), expected.left(), tolerance) << what;
    EXPECT_NEAR(drawn.right() + 1, expected.right(), tolerance) << what;
    EXPECT_NEAR(drawn.top(), expected.top(), tolerance) << what;
    EXPECT_NEAR(drawn.bottom() + 1, expected.bottom(), tolerance) << what;
}
} // namespace

TEST_F(LineViewTest, ThreeCardsHangAtTheirSlotsOnTheRope) {
    makeShelf({red, green, blue});
    LineView &v = makeView(1440);
    EXPECT_EQ(v.contentWidth(), 1440);
    const double xs[] = {546, 720, 894};
    const double ropes[] = {34.4062, 35.92, 34.4062};
    for (int i = 0; i < 3; ++i) {
        const QPointF top = *v.pegTop(cardID(i));
        EXPECT_NEAR(top.x(), xs[i], 1e-9);
        EXPECT_NEAR(top.y(), ropes[i] - 9.5, 1e-3);
        const QRectF slot = Layout::slotFrame(xs[i], 1440);
        EXPECT_NEAR(slot.height(), 160 - ropes[i], 1e-3);
        EXPECT_NEAR(slot.center().y(), ropes[i] - 9.5 + (160 - ropes[i]) / 2, 1e-3);
    }

    // The photos are drawn where the cards are reported.
    const QImage image = grabView();
    const QColor colours[] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        const QRectF card = line->hitRects().value(cardID(i));
        EXPECT_NEAR(card.center().x(), xs[i], 1e-9);
        EXPECT_NEAR(card.top(), ropes[i] + 4.5, 1e-3); // 14 below the top of the clothespin
        EXPECT_EQ(card.size(), PeggedView::cardSize(QSizeF(320, 200)));
        expectNear(boundingBoxOf(image, colours[i]), photoIn(card), 1.01, "photo");
    }
}

TEST_F(LineViewTest, TheRopeSagsAsTheParabolaSays) {
    makeShelf({});
    LineView &v = makeView(1000);
    const QImage image = grabView();
    // Columns away from the hint capsule; 10% from the ends the rope is already fully opaque.
    for (int x : {120, 250, 320, 680, 750, 880}) {
        int ropeRow = -1;
        for (int y = 0; y < 60 && ropeRow < 0; ++y) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 120 && qGray(p) > 90 && qGray(p) < 200 && std::abs(qRed(p) - qBlue(p)) < 10)
                ropeRow = y;
        }
        EXPECT_NEAR(ropeRow + 0.5, Layout::ropeY(x + 0.5, v.contentWidth()), 1.5) << "column " << x;
    }
    // The rope fades out at both ends.
    EXPECT_LT(qAlpha(image.pixel(2, 10)), 40);
    EXPECT_LT(qAlpha(image.pixel(997, 10)), 40);
}

TEST_F(LineViewTest, OneCardHangsAtTheMiddleAtTheRopesLowestPoint) {
    makeShelf({red});
    LineView &v = makeView(900);
    const QPointF top = *v.pegTop(cardID(0));
    EXPECT_EQ(top.x(), 450);
    EXPECT_NEAR(top.y(), 10 + 0.018 * 900 - 9.5, 1e-9);
}

TEST_F(LineViewTest, CardsThatDoNotFitScroll) {
    makeShelf({red, green, blue});
    LineView &v = makeView(500);
    EXPECT_EQ(v.contentWidth(), 3 * 174 + 100);
    EXPECT_EQ(v.maximumScroll(), 122);
    EXPECT_EQ(v.pegTop(cardID(0))->x(), 137);
    EXPECT_EQ(v.pegTop(cardID(1))->x(), 311);
    EXPECT_EQ(v.pegTop(cardID(2))->x(), 485);

    v.scrollTo(1000); // clamped to the end
    EXPECT_EQ(v.scrollOffset(), 122);
    EXPECT_EQ(v.pegTop(cardID(1))->x(), 311 - 122);
    const QRectF green_ = line->hitRects().value(cardID(1));
    EXPECT_NEAR(green_.center().x(), 311 - 122, 1e-9);
    const QImage image = grabView();
    expectNear(boundingBoxOf(image, green), photoIn(green_), 1.01, "scrolled photo");
    // The first card is scrolled partly off the left edge (where it fades into the cue for more cards).
    const QRect redPart = boundingBoxOf(image, red);
    EXPECT_LT(redPart.left(), LineView::overflowCueWidth);
    EXPECT_NEAR(redPart.right() + 1, 137 - 122 + 68, 1.01);

    // The wheel scrolls too, within the content.
    QWheelEvent wheel(QPointF(250, 80), QPointF(250, 80), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&v, &wheel);
    EXPECT_EQ(v.scrollOffset(), 122 - LineView::wheelStep);
}

TEST_F(LineViewTest, AnEndWithCardsBeyondItShowsTheCueThere) {
    const QColor light(255, 255, 0); // pale in grey, so that only the chevron is dark
    makeShelf({light, light, light, light, light});
    LineView &v = makeView(500); // 5 x 174 + 100 = 970 wide: 470 to scroll
    const auto cueDarkness = [&](bool rightEnd) {
        // The chevron is the only dark mark this close to the end, halfway down the cards.
        const QImage image = grabView();
        int darkest = 255;
        for (int x = 0; x < 20; ++x)
            for (int y = 78; y < 99; ++y) {
                const QRgb p = image.pixel(rightEnd ? 499 - x : x, y);
                if (qAlpha(p) > 128)
                    darkest = std::min(darkest, qGray(p));
            }
        return darkest;
    };
    EXPECT_EQ(v.overflow(), (Layout::Overflow{false, true}));
    EXPECT_LT(cueDarkness(true), 150);
    EXPECT_EQ(cueDarkness(false), 255) << "nothing lies beyond the left end";
    v.scrollTo(200);
    EXPECT_EQ(v.overflow(), (Layout::Overflow{true, true}));
    v.scrollTo(v.maximumScroll());
    EXPECT_EQ(v.overflow(), (Layout::Overflow{true, false}));
    EXPECT_LT(cueDarkness(false), 150);
    EXPECT_EQ(cueDarkness(true), 255) << "nothing lies beyond the right end";
    // Cards that fit show no cue.
    v.resize(1200, int(Layout::panelHeight));
    EXPECT_FALSE(v.overflow().any());
}

TEST_F(LineViewTest, ScrollIsClampedWhenCardsLeave) {
    makeShelf({red, green, blue});
    LineView &v = makeView(500);
    v.scrollTo(122);
    line->removeFromLine(cardID(2), true);
    time.advance(1); // the fall is over, the card leaves the list
    EXPECT_EQ(line->items().size(), 2);
    EXPECT_EQ(v.contentWidth(), 500);
    EXPECT_EQ(v.scrollOffset(), 0);
}

TEST_F(LineViewTest, TheEmptyHintShowsOnlyWithoutLiveCards) {
    makeShelf({});
    LineView &v = makeView(1000);
    const QRectF hint = v.hintRect();
    ASSERT_FALSE(hint.isEmpty());
    EXPECT_NEAR(hint.center().x(), 500, 1e-9);
    EXPECT_NEAR(hint.center().y(), 64, 1e-9);
    EXPECT_GT(hint.width(), 200); // the whole English sentence fits
    const QPoint probe(int(hint.left()) + 6, int(hint.center().y()));
    EXPECT_GT(qAlpha(grabView().pixel(probe)), 200);

    // With a card hanging the hint is gone, also from the pixels beside the card.
    line->hang(makeFlatImage(QStringLiteral("late.png"), red), true, false);
    EXPECT_TRUE(v.hintRect().isEmpty());
    EXPECT_EQ(qAlpha(grabView().pixel(probe)), 0);

    // A card that is only falling leaves the hint showing, and it reports no rectangle.
    line->removeFromLine(cardID(0), true);
    EXPECT_EQ(line->items().size(), 1);
    EXPECT_FALSE(v.hintRect().isEmpty());
    EXPECT_TRUE(line->hitRects().isEmpty());
}

TEST_F(LineViewTest, AFallingCardKeepsItsSlotButReportsNoRectangle) {
    makeShelf({red, green, blue});
    LineView &v = makeView(1440);
    line->removeFromLine(cardID(1), true);
    EXPECT_EQ(v.pegTop(cardID(1))->x(), 720);
    EXPECT_EQ(line->hitRects().size(), 2);
    EXPECT_FALSE(line->hitRects().contains(cardID(1)));
    EXPECT_TRUE(boundingBoxOf(grabView(), green).isNull()); // it vanishes at once; the shell draws the fall
    time.advance(1);
    EXPECT_EQ(v.pegTop(cardID(0))->x(), 720 - 87); // the two left close up around the middle
}

TEST_F(LineViewTest, ButtonsSitTopRightAndReportTheirRectangles) {
    makeShelf({red});
    LineView &v = makeView(1200);
    const QRectF settings = v.settingsButtonRect();
    EXPECT_EQ(settings, QRectF(1200 - 28 - 16, 32 - 16, 32, 32));
    EXPECT_EQ(line->settingsRect(), settings);
    const QRectF select = v.selectButtonRect();
    EXPECT_NEAR(select.center().x(), 1200 - 94, 1);
    EXPECT_NEAR(select.center().y(), 32, 0.5);
    EXPECT_EQ(select.height(), 28);
    EXPECT_LE(select.right(), settings.left()); // the two never overlap
    EXPECT_EQ(line->multiSelectRect(), select);
    EXPECT_EQ(line->actionRect(), QRectF());

    auto *selectButton = v.findChild<SelectButton *>();
    auto *settingsButton = v.findChild<SettingsButton *>();
    ASSERT_TRUE(selectButton && settingsButton);
    EXPECT_EQ(QRectF(selectButton->geometry()), select);
    EXPECT_EQ(QRectF(settingsButton->geometry()), settings);
}

TEST_F(LineViewTest, SelectFlipsMultipleSelectionAndSettingsCallsTheShell) {
    makeShelf({red});
    LineView &v = makeView(1200);
    v.show();
    auto *selectButton = v.findChild<SelectButton *>();
    auto *settingsButton = v.findChild<SettingsButton *>();
    QTest::mouseClick(selectButton, Qt::LeftButton);
    EXPECT_TRUE(line->multiSelectionMode());
    EXPECT_EQ(selectButton->accessibleDescription(), QStringLiteral("On"));
    QTest::mouseClick(selectButton, Qt::LeftButton);
    EXPECT_FALSE(line->multiSelectionMode());
    EXPECT_EQ(selectButton->accessibleDescription(), QStringLiteral("Off"));
    EXPECT_EQ(selectButton->toolTip(), QStringLiteral("Click images to select in order"));

    QTest::mouseClick(settingsButton, Qt::LeftButton); // no callback set: nothing happens
    int calls = 0;
    line->onSettings = [&] { ++calls; };
    QTest::mouseClick(settingsButton, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(settingsButton->toolTip(), QStringLiteral("Settings… · Ctrl+,"));
}

TEST_F(LineViewTest, RetractingMovesEverythingUpAndTheRectanglesWithIt) {
    makeShelf({red, green});
    LineView &v = makeView(1000, false);
    time.advance(5); // the arrival is over
    const QRectF card = line->hitRects().value(cardID(0));
    const QRectF select = line->multiSelectRect();
    const QRectF settings = line->settingsRect();

    line->setRevealed(false);
    // The settled place is reported at once; the slide itself takes its time.
    EXPECT_EQ(v.slideOffset(), -222);
    EXPECT_EQ(line->hitRects().value(cardID(0)), card.translated(0, -222));
    EXPECT_EQ(line->multiSelectRect(), select.translated(0, -222));
    EXPECT_EQ(line->settingsRect(), settings.translated(0, -222));
    EXPECT_FALSE(boundingBoxOf(grabView(), red).isNull());
    time.advance(0.11);
    v.advance();
    const QRect midway = boundingBoxOf(grabView(), red);
    EXPECT_LT(midway.top(), card.top() - 10); // on its way up
    time.advance(0.2);
    v.advance();
    EXPECT_TRUE(boundingBoxOf(grabView(), red).isNull());
    EXPECT_TRUE(boundingBoxOf(grabView(), green).isNull());
    EXPECT_EQ(v.findChild<SelectButton *>()->geometry().bottom(), int(select.bottom()) - 222 - 1);

    line->setRevealed(true);
    time.advance(2);
    v.advance();
    EXPECT_EQ(line->hitRects().value(cardID(0)), card);
    expectNear(boundingBoxOf(grabView(), red), photoIn(card), 6, "back in place");
}

TEST_F(LineViewTest, UnderReducedMotionRevealingAndRetractingHappenAtOnce) {
    makeShelf({red});
    LineView &v = makeView(1000, true);
    line->setRevealed(false);
    EXPECT_TRUE(boundingBoxOf(grabView(), red).isNull());
    line->setRevealed(true);
    EXPECT_FALSE(boundingBoxOf(grabView(), red).isNull());
    EXPECT_EQ(v.slideOffset(), 0);
}

TEST_F(LineViewTest, TheMessageCapsuleShowsTheNoticeBeforeTheKeyboardHint) {
    makeShelf({red});
    LineView &v = makeView(1000);
    EXPECT_TRUE(v.messageRect().isEmpty());
    line->showKeyboardHintBriefly();
    ASSERT_TRUE(line->showsKeyboardHint());
    EXPECT_EQ(v.messageText(),
              QStringLiteral("Arrows select · Space previews · Ctrl+E annotates · Esc hides"));
    line->notify(QStringLiteral("Copied"), 3);
    EXPECT_EQ(v.messageText(), QStringLiteral("Copied"));
    const QRectF capsule = v.messageRect();
    EXPECT_NEAR(capsule.center().x(), 500, 1e-9);
    EXPECT_NEAR(capsule.bottom(), Layout::panelHeight - LineView::footerEdgeRoom, 1e-9);
    EXPECT_GT(qAlpha(grabView().pixel(capsule.center().toPoint() - QPoint(int(capsule.width() / 2) - 3, 0))),
              200);
    time.advance(3.1);
    EXPECT_NE(v.messageText(), QStringLiteral("Copied"));
}

TEST_F(LineViewTest, TheKeyboardHintNeverShowsOnAnEmptyShelf) {
    makeShelf({});
    LineView &v = makeView(1000);
    line->showKeyboardHintBriefly();
    EXPECT_TRUE(v.messageText().isEmpty());
    EXPECT_TRUE(v.messageRect().isEmpty());
}

TEST_F(LineViewTest, FocusScrollsTheFocusedCardToTheMiddleExceptDuringADrag) {
    QList<QColor> colours;
    for (int i = 0; i < 8; ++i)
        colours << QColor::fromHsv(i * 40, 200, 200);
    makeShelf(colours);
    LineView &v = makeView(600);
    ASSERT_EQ(line->items().size(), 8);
    line->select(cardID(4), false, false);
    QCoreApplication::processEvents();
    const double x4 = Layout::slotX(4, 8, v.contentWidth());
    EXPECT_EQ(v.scrollOffset(), x4 - 300);
    EXPECT_EQ(v.pegTop(cardID(4))->x(), 300);
    line->select(cardID(7), false, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(v.scrollOffset(), v.maximumScroll()); // clamped at the end
    line->clearSelection();                         // losing focus scrolls nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(v.scrollOffset(), v.maximumScroll());

    // Starting a drag focuses its card, but nothing scrolls during the drag.
    ASSERT_FALSE(line->beginShelfDrag(cardID(1)).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(v.scrollOffset(), v.maximumScroll());
    line->endShelfDrag(true);
}

TEST_F(LineViewTest, ReorderingSpringsTheCardsToTheirNewPlaces) {
    makeShelf({red, green, blue});
    LineView &v = makeView(1440, false);
    time.advance(5);
    v.advance();
    const QUuid first = cardID(0);
    line->moveItems({first}, 1);
    ASSERT_EQ(line->items().at(1).id, first);
    EXPECT_EQ(v.pegTop(first)->x(), 720); // the settled place is at once the new one
    EXPECT_EQ(line->hitRects().value(first).center().x(), 720);
    const QRect moving = boundingBoxOf(grabView(), red);
    EXPECT_LT(moving.center().x(), 600); // but the card is drawn where it was
    time.advance(0.2);
    v.advance();
    const double between = boundingBoxOf(grabView(), red).center().x();
    EXPECT_GT(between, 600);
    EXPECT_LT(between, 740);
    time.advance(10);
    v.advance();
    EXPECT_NEAR(boundingBoxOf(grabView(), red).center().x(), 720, 4);
}

TEST_F(LineViewTest, HoverFollowsThePointerOverTheCardsOnly) {
    makeShelf({red, green});
    LineView &v = makeView(1000);
    const QRectF card = line->hitRects().value(cardID(1));
    QMouseEvent move(QEvent::MouseMove, card.center(), card.center(), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&v, &move);
    EXPECT_TRUE(v.cardView(cardID(1))->hovering());
    EXPECT_FALSE(v.cardView(cardID(0))->hovering());
    // The far edges are outside (half-open rectangles).
    const QPointF edge(card.right(), card.center().y());
    QMouseEvent out(QEvent::MouseMove, edge, edge, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &out);
    EXPECT_FALSE(v.cardView(cardID(1))->hovering());
}

TEST_F(LineViewTest, TheBreezeRunsAtThirtyFramesAndPausesWhenTheShelfIsUsedOrHidden) {
    makeShelf({red, green});
    LineView &v = makeView(1000, false);
    v.show();
    EXPECT_TRUE(v.framesRunning());
    EXPECT_EQ(v.frameInterval(), LineView::animationFrameMs); // the arrival runs
    time.advance(10);
    v.advance();
    EXPECT_TRUE(v.framesRunning());
    EXPECT_EQ(v.frameInterval(), LineView::windFrameMs);
    EXPECT_GE(v.frameInterval() * 30, 1000);

    line->select(cardID(0), false, false);
    EXPECT_FALSE(v.framesRunning());
    line->clearSelection();
    EXPECT_TRUE(v.framesRunning());

    line->updateHover(line->hitRects().value(cardID(1)).center(), false);
    ASSERT_TRUE(line->hoveredID());
    EXPECT_FALSE(v.framesRunning());
    line->updateHover(std::nullopt, false);
    time.advance(1);
    ASSERT_FALSE(line->hoveredID());
    v.advance();
    EXPECT_TRUE(v.framesRunning());

    line->setRevealed(false);
    time.advance(1);
    v.advance();
    EXPECT_FALSE(v.framesRunning());
    line->setRevealed(true);
    time.advance(2);
    v.advance();
    EXPECT_TRUE(v.framesRunning());

    v.setReduceMotion(true);
    EXPECT_FALSE(v.framesRunning());
    v.setReduceMotion(false);
    v.hide();
    EXPECT_FALSE(v.framesRunning());
}
