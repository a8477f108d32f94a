#include "ViewFixture.h"

#include <QPainter>
#include <QTest>

namespace {
// One card view on a shelf of two cards, driven by the manual clock.
class PeggedViewState : public ViewFixture {
protected:
    void SetUp() override {
        makeShelf({QColor(255, 0, 0), QColor(0, 0, 255)});
        first = cardID(0);
    }
    std::unique_ptr<PeggedView> makeCard(bool reduced = false) {
        return std::make_unique<PeggedView>(line->items().at(0), *line, time.now(), reduced);
    }
    void sync(PeggedView &card) { card.sync(line->items().at(0), time.now()); }
    QDateTime at(double seconds) const { return time.now().addMSecs(qint64(seconds * 1000)); }
    QUuid first;
};
} // namespace

TEST_F(PeggedViewState, ArrivalDropsInAndSwingsFromSixteenDegreesToRest) {
    auto card = makeCard();
    EXPECT_EQ(card->swing(at(0)), PeggedView::arrivalSwing);
    EXPECT_EQ(card->lift(at(0)), -46);
    EXPECT_EQ(card->opacity(at(0)), 0);
    EXPECT_TRUE(card->isAnimating(at(0)));
    EXPECT_GT(card->opacity(at(0.3)), 0.9);
    EXPECT_NEAR(card->lift(at(1)), 0, 0.5);
    double lowest = 16;
    for (int i = 0; i < 300; ++i)
        lowest = std::min(lowest, card->swing(at(i * 0.01)));
    EXPECT_LT(lowest, -3); // it overshoots past rest
    EXPECT_FALSE(card->isAnimating(at(8)));
    EXPECT_EQ(card->swing(at(8)), 0);
    EXPECT_EQ(card->lift(at(8)), 0);
    EXPECT_EQ(card->opacity(at(8)), 1);
}

TEST_F(PeggedViewState, UnderReducedMotionNothingMovesButFeedbackStillFades) {
    auto card = makeCard(true);
    EXPECT_EQ(card->swing(at(0)), 0);
    EXPECT_EQ(card->lift(at(0)), 0);
    EXPECT_EQ(card->opacity(at(0)), 1);
    EXPECT_EQ(card->pose(at(3)), ClothWindMotion());
    EXPECT_TRUE(card->windPaused());

    line->copy(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->copiedID() == first; }, 30000));
    sync(*card);
    EXPECT_EQ(card->swing(at(0.3)), 0); // no nudge
    EXPECT_GT(card->copiedBadge(at(0.1)), 0.3);
    EXPECT_LT(card->copiedBadge(at(0.1)), 1); // but the badge fades in
    card->setHovering(true, time.now());
    EXPECT_GT(card->scale(at(0.09)), 1);
    EXPECT_LT(card->scale(at(0.09)), PeggedView::hoverScale);
    EXPECT_DOUBLE_EQ(card->scale(at(0.2)), PeggedView::hoverScale);
}

TEST_F(PeggedViewState, CopyingNudgesThreeDegreesEvenWhileTheWindIsPaused) {
    auto card = makeCard();
    time.advance(10);
    line->select(first, false, false);
    sync(*card);
    ASSERT_TRUE(card->windPaused());
    line->copy(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->copiedID() == first; }, 30000));
    sync(*card);
    EXPECT_NEAR(card->swing(at(0.3)), 3.0, 1e-9);
    EXPECT_DOUBLE_EQ(card->copiedBadge(at(0.2)), 1);
    EXPECT_LT(card->swing(at(0.6)), 3.0); // returning to rest
    time.advance(1.2);                    // the copied mark goes
    ASSERT_FALSE(line->copiedID());
    sync(*card);
    EXPECT_DOUBLE_EQ(card->copiedBadge(at(0.2)), 0);
    EXPECT_EQ(card->swing(at(10)), 0);
}

TEST_F(PeggedViewState, AFlyingCardArrivesInvisibleThenFadesInAndNudgesWhenItLands) {
    const std::optional<QUuid> id =
        line->hang(makeFlatImage(QStringLiteral("flying.png"), Qt::green), true, true);
    ASSERT_TRUE(id);
    const auto findCard = [&] {
        for (const Pegged &c : line->items())
            if (c.id == *id)
                return c;
        return Pegged();
    };
    PeggedView card(findCard(), *line, time.now(), false);
    EXPECT_EQ(card.opacity(at(0)), 0);
    EXPECT_EQ(card.lift(at(0)), 0); // arrived at once
    EXPECT_EQ(card.swing(at(0)), 0);
    EXPECT_EQ(card.opacity(at(1)), 0);
    line->land(*id);
    card.sync(findCard(), time.now());
    const double halfway = card.opacity(at(0.08));
    EXPECT_GT(halfway, 0.3);
    EXPECT_LT(halfway, 1);
    EXPECT_EQ(card.opacity(at(0.16)), 1);
    EXPECT_NEAR(card.swing(at(0.3)), PeggedView::landingNudge, 1e-9);
}

TEST_F(PeggedViewState, AFallingCardVanishesAtOnce) {
    auto card = makeCard();
    time.advance(5);
    line->removeFromLine(first, true);
    ASSERT_TRUE(line->items().at(0).falling);
    sync(*card);
    EXPECT_EQ(card->opacity(time.now()), 0);
    EXPECT_TRUE(card->windPaused());
}

TEST_F(PeggedViewState, HoverAndPressScaleTheCard) {
    auto card = makeCard();
    card->setHovering(true, time.now());
    EXPECT_DOUBLE_EQ(card->scale(at(1)), PeggedView::hoverScale);
    time.advance(1);
    line->setPressedID(first);
    sync(*card);
    EXPECT_DOUBLE_EQ(card->scale(at(0.1)), PeggedView::pressScale); // pressing wins over hovering
    time.advance(1);
    line->setPressedID(std::nullopt);
    sync(*card);
    EXPECT_DOUBLE_EQ(card->scale(at(0.1)), PeggedView::hoverScale);
    card->setHovering(false, time.now());
    EXPECT_DOUBLE_EQ(card->scale(at(0.18)), 1);
}

TEST_F(PeggedViewState, TheWindFreezesWhilePausedAndResumesWithoutAJump) {
    auto card = makeCard();
    time.advance(3);
    sync(*card);
    ASSERT_FALSE(card->windPaused());
    const ClothWindMotion before = card->pose(time.now());
    EXPECT_NE(before, card->pose(at(0.5))); // it moves

    // Another card is hovered: every card stops.
    line->setHitRects({{cardID(1), QRectF(300, 20, 144, 100)}});
    line->updateHover(QPointF(350, 50), false);
    ASSERT_EQ(line->hoveredID(), cardID(1));
    sync(*card);
    EXPECT_TRUE(card->windPaused());
    EXPECT_EQ(card->pose(at(4)), before);
    time.advance(4);
    EXPECT_EQ(card->pose(time.now()), before);

    line->updateHover(std::nullopt, false);
    time.advance(Line::hoverExitDelay);
    ASSERT_FALSE(line->hoveredID());
    sync(*card);
    EXPECT_FALSE(card->windPaused());
    // It carries on from the frozen pose: the paused time does not count on its wind clock.
    EXPECT_EQ(card->pose(time.now()), before);
    EXPECT_NE(card->pose(at(0.2)), before);
}

TEST_F(PeggedViewState, EveryInteractionPausesTheWind) {
    auto card = makeCard();
    time.advance(3);
    const std::vector<std::pair<const char *, std::function<void()>>> pauses = {
        {"hidden", [&] { line->setRevealed(false); }},
        {"selected", [&] { line->select(cardID(1), false, false); }},
        {"focused", [&] { line->moveFocus(1, false); }},
        {"pressed", [&] { line->setPressedID(cardID(1)); }},
        {"dragging", [&] { line->setDraggingID(cardID(1)); }},
        {"hovering", [&] { card->setHovering(true, time.now()); }},
    };
    for (const auto &[name, pause] : pauses) {
        pause();
        sync(*card);
        EXPECT_TRUE(card->windPaused()) << name;
        // Undo it again.
        line->setRevealed(true);
        line->clearSelection();
        line->setPressedID(std::nullopt);
        line->setDraggingID(std::nullopt);
        card->setHovering(false, time.now());
        sync(*card);
        ASSERT_FALSE(card->windPaused()) << name;
    }
}

TEST_F(PeggedViewState, AFreshSnapshotSetsTheWindForAnHour) {
    auto card = makeCard();
    const double t = Wind::referenceSeconds(time.now());
    const double phase = ClothWindMotion::phase(first);
    EXPECT_EQ(card->windMotion(time.now()), ClothWindMotion::sample(t, phase, 1.8, 2.8));

    line->setWindWeather(WindWeatherSnapshot{9, 14, 12, 2, time.now().addSecs(-3600)});
    EXPECT_EQ(card->windMotion(time.now()), ClothWindMotion::sample(t, phase, 9, 14));
    line->setWindWeather(WindWeatherSnapshot{9, 14, 12, 2, time.now().addMSecs(-3600001)});
    EXPECT_EQ(card->windMotion(time.now()), ClothWindMotion::sample(t, phase, 1.8, 2.8));
    line->setWindWeather(WindWeatherSnapshot{9, 14, 12, 2, time.now().addSecs(5)});
    EXPECT_EQ(card->windMotion(time.now()), ClothWindMotion::sample(t, phase, 1.8, 2.8));
}

TEST_F(PeggedViewState, SelectionBorderAndOrderBadge) {
    auto card = makeCard();
    const PeggedView other(line->items().at(1), *line, time.now(), false);
    EXPECT_EQ(card->selectionBorderWidth(), 0);
    EXPECT_FALSE(card->orderBadge());

    line->select(first, false, false); // selected and focused: the thick border
    EXPECT_EQ(card->selectionBorderWidth(), 3);
    EXPECT_FALSE(card->orderBadge()); // a single selection shows no number...
    line->setMultiSelectionMode(true);
    EXPECT_EQ(card->orderBadge(), 1); // ...unless multiple selection mode is on

    line->select(cardID(1), true, false);
    line->select(first, true, false); // deselect: focus stays on it
    EXPECT_EQ(card->selectionBorderWidth(), 1.5);
    EXPECT_FALSE(card->orderBadge());
    line->select(first, true, false);
    EXPECT_EQ(other.orderBadge(), 1);
    EXPECT_EQ(card->orderBadge(), 2);
    line->setMultiSelectionMode(false);
    EXPECT_EQ(card->orderBadge(), 2); // two selected show their places anyway
}

TEST_F(PeggedViewState, PhotoAndCardSizes) {
    struct Case {
        QSizeF image, photo;
    };
    for (const Case &c : {Case{{20, 10}, {136, 68}}, Case{{1000, 2000}, {52, 104}}, Case{{0, 40}, {136, 104}},
                          Case{{480, 270}, {136, 76.5}}}) {
        EXPECT_EQ(PeggedView::photoSize(c.image), c.photo);
        EXPECT_EQ(PeggedView::cardSize(c.image), c.photo + QSizeF(8, 8));
    }
}

TEST_F(PeggedViewState, PaintingShowsTheBadgesWhereTheyBelong) {
    auto card = makeCard(true);
    line->setMultiSelectionMode(true);
    line->select(first, true, false);
    line->copy(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->copiedID() == first; }, 30000));
    sync(*card);
    QImage image(300, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ShelfStyle style = ShelfStyle::fromPalette(QPalette(), false);
    style.accent = QColor(0, 200, 0);
    const QPointF pegTop(150, 30);
    card->paint(painter, pegTop, at(1), style);
    painter.end();
    const QRectF cardRect = card->cardRect(pegTop);
    // The order badge sits across the top trailing corner, in the accent colour.
    // Its circle of radius 11 is centred 3 points left of the card's right edge and 3 below its top.
    const QRgb inBadge = image.pixel(int(cardRect.right()) + 3, int(cardRect.top()) - 3);
    EXPECT_EQ(qAlpha(inBadge), 255);
    EXPECT_GT(qGreen(inBadge), 150);
    EXPECT_LT(qRed(inBadge), 80);
    EXPECT_LT(qAlpha(image.pixel(int(cardRect.right()) + 3, int(cardRect.top()) + 20)), 60);
    // The selection border runs along the inside of the outline.
    const QRgb border = image.pixel(int(cardRect.left()) + 1, int(cardRect.center().y()));
    EXPECT_GT(qGreen(border), 150);
    EXPECT_LT(qRed(border), 80);
    // The Copied badge lies below the card, 16 points lower than its bottom edge at most.
    const QRgb belowCard = image.pixel(int(cardRect.center().x()), int(cardRect.bottom() + 12));
    EXPECT_EQ(qAlpha(belowCard), 255);
    EXPECT_EQ(qAlpha(image.pixel(int(cardRect.center().x()), int(cardRect.bottom() + 20))), 0);
    // The clothespin covers the top of the card at its centre.
    const QRgb peg = image.pixel(int(pegTop.x()), int(pegTop.y() + 4));
    EXPECT_EQ(qAlpha(peg), 255);
    EXPECT_GT(qGray(peg), 150); // metal grey
}
