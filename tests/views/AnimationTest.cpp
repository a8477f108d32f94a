#include "Animation.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(AnimationTest, BezierCurvesRunFromStartToEndInTheirDuration) {
    const Curve out = Curve::easeOut(0.2);
    const Curve in = Curve::easeIn(0.2);
    EXPECT_EQ(out.value(0, 0, 10), 0);
    EXPECT_EQ(out.value(0.2, 0, 10), 10);
    EXPECT_EQ(out.value(5, 0, 10), 10);
    EXPECT_GT(out.value(0.1, 0, 10), 6); // ease-out is ahead halfway
    EXPECT_LT(in.value(0.1, 0, 10), 4);  // ease-in lags
    double previous = 0;
    for (int i = 1; i <= 20; ++i) {
        const double v = out.value(0.01 * i, 0, 10);
        EXPECT_GE(v, previous);
        previous = v;
    }
    EXPECT_FALSE(out.finished(0.19, 0, 10));
    EXPECT_TRUE(out.finished(0.2, 0, 10));
    EXPECT_EQ(Curve::immediate().value(0, 3, 7), 7);
}

TEST(AnimationTest, SpringsOvershootAndComeToRest) {
    struct Case {
        Curve curve;
        double lowestBelow; // the lowest value reached, moving from 16 to 0, lies below this
        double settledBy;
    };
    const Case cases[] = {
        {Curve::interpolatingSpring(1, 46, 2.6), -5, 8}, // the arrival swing: lively
        {Curve::interpolatingSpring(1, 38, 2.4), -5, 8}, // the nudge's return
        {Curve::spring(0.42, 0.72), -0.1, 1.5},          // the arrival drop
        {Curve::spring(0.24, 0.95), 0.05, 0.6},          // a reorder during a drag: barely overshoots
    };
    for (const Case &c : cases) {
        double lowest = 16;
        for (int i = 0; i <= 800; ++i)
            lowest = std::min(lowest, c.curve.value(i * 0.01, 16, 0));
        EXPECT_LT(lowest, c.lowestBelow);
        EXPECT_GT(lowest, -16);
        EXPECT_TRUE(c.curve.finished(c.settledBy, 16, 0));
        EXPECT_EQ(c.curve.value(c.settledBy, 16, 0), 0);
        EXPECT_FALSE(c.curve.finished(0.05, 16, 0));
    }
    // A critically damped spring does not overshoot.
    const Curve critical = Curve::spring(0.5, 1);
    for (int i = 0; i <= 300; ++i)
        EXPECT_GE(critical.value(i * 0.01, 16, 0), -1e-9);
}

TEST(AnimationTest, ANewTargetStartsFromWhereTheValueIs) {
    AnimatedValue value(0);
    value.animate(10, 100, Curve::easeOut(1));
    const double midway = value.value(10.5);
    value.animate(10.5, 0, Curve::easeOut(1));
    EXPECT_DOUBLE_EQ(value.value(10.5), midway);
    EXPECT_TRUE(value.isAnimating(11));
    EXPECT_EQ(value.value(11.5), 0);
    EXPECT_FALSE(value.isAnimating(11.5));
    EXPECT_EQ(value.target(), 0);
    value.set(12, 4);
    EXPECT_EQ(value.value(12), 4);
}

TEST(AnimationTest, ANudgeReturnsOnScheduleAndCutsALaterNudgeShort) {
    const Curve out = Curve::easeOut(0.3);
    const Curve back = Curve::interpolatingSpring(1, 38, 2.4);
    AnimatedValue swing;
    // A nudge of 3 at t = 0 with its return due at 0.3.
    swing.animate(0, 3, out);
    swing.animate(0.3, 0, back);
    EXPECT_TRUE(swing.isAnimating(0.1));
    EXPECT_NEAR(swing.value(0.3), 3, 1e-9);
    // A second nudge at 0.2 towards 2.2; the first nudge's return still begins at 0.3.
    swing.animate(0.2, 2.2, out);
    swing.animate(0.5, 0, back);
    const double atReturn = swing.value(0.3);
    EXPECT_GT(atReturn, 2.2);
    EXPECT_LT(atReturn, 3);
    EXPECT_LT(swing.value(0.45), atReturn); // already heading back before the second return is due
    EXPECT_TRUE(swing.isAnimating(0.6));
    EXPECT_FALSE(swing.isAnimating(10));
    EXPECT_EQ(swing.value(10), 0);
}
