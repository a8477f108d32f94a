#include "Layout.h"
#include "PeggedView.h"

#include <gtest/gtest.h>

TEST(LayoutTest, ConstantsDescribeTheShelf) {
    EXPECT_EQ(Layout::panelHeight, 210);
    EXPECT_EQ(Layout::ropeTop, 10);
    EXPECT_EQ(Layout::spacing, 174);
    EXPECT_EQ(Layout::cardWidth, 150);
    EXPECT_EQ(PeggedView::cardOffsetBelowTop, 14);
}

TEST(LayoutTest, RopeY) {
    struct Case {
        double x;
        double width;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 10},    // no width: the rope's top
        {50, -20, 10}, // negative width too
        {0, 1000, 10}, // both ends hang at the top
        {1000, 1000, 10},
        {500, 1000, 28},                 // sag 18 in the middle: 10 + 4 * 18 * 0.25
        {250, 1000, 23.5},               // t = 0.25: 10 + 4 * 18 * 0.1875
        {750, 1000, 23.5},               // symmetric
        {1000, 2000, 40},                // sag capped at 30
        {1666.0 / 2, 1666, 10 + 29.988}, // just under the cap
        {2560, 5120, 40},
        {1440, 1440, 10},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(Layout::ropeY(c.x, c.width), c.expected, 1e-9) << "x " << c.x << " width " << c.width;
}

TEST(LayoutTest, RopeYOutsideTheSpanKeepsTheParabola) {
    // Beyond the ends the rope rises above the top instead of being clamped.
    EXPECT_NEAR(Layout::ropeY(-500, 1000), 10 + 4 * 18 * -0.5 * 1.5, 1e-9);
}

TEST(PeggedViewTest, CardSize) {
    struct Case {
        QSizeF image;
        QSizeF expected;
    };
    const Case cases[] = {
        {{1920, 1080}, {144, 84.5}}, // wide: 136 x 76.5 plus the frame
        {{1000, 2000}, {60, 112}},   // tall: 52 x 104 plus the frame
        {{136, 104}, {144, 112}},    // exact fit
        {{68, 52}, {144, 112}},      // small images grow to fill the box
        {{500, 500}, {112, 112}},    // square: limited by the height
        {{0, 0}, {144, 112}},        // no size: the whole box
        {{0, 500}, {144, 112}},      {{500, 0}, {144, 112}}, {{-10, 300}, {144, 112}},
    };
    for (const Case &c : cases) {
        const QSizeF size = PeggedView::cardSize(c.image);
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9) << c.image.width() << "x" << c.image.height();
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9) << c.image.width() << "x" << c.image.height();
    }
}

TEST(LayoutTest, OverflowSaysAtWhichEndCardsLieBeyondTheView) {
    const QRectF inside(50, 40, 144, 112), cutLeft(-30, 40, 144, 112), cutRight(420, 40, 144, 112),
        beyondRight(600, 40, 144, 112);
    struct Case {
        QList<QRectF> cards;
        Layout::Overflow expected;
    };
    const Case cases[] = {
        {{}, {false, false}},
        {{inside}, {false, false}},
        {{cutLeft, inside}, {true, false}},
        {{inside, cutRight}, {false, true}},
        {{inside, beyondRight}, {false, true}}, // wholly out of sight counts as well
        {{cutLeft, inside, cutRight}, {true, true}},
        {{QRectF(-0.4, 40, 144, 112), QRectF(355.6, 40, 144, 112)}, {false, false}}, // flush within rounding
    };
    for (const Case &c : cases)
        EXPECT_EQ(Layout::overflow(c.cards, 500), c.expected) << c.cards.size() << " cards";
}
