#include "CaptureFlight.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

TEST(CaptureFlight, StartsAsTheCaptureAndEndsAsTheCard) {
    const QRectF from(100, 300, 800, 500);
    const QRectF to(600, 40, 144, 112);
    const CaptureFlight::Pose start = CaptureFlight::flightPose(0, from, to, 2);
    EXPECT_EQ(start.topCentre, QPointF(500, 300));
    EXPECT_EQ(start.size, from.size());
    EXPECT_DOUBLE_EQ(start.radius, 0);
    EXPECT_DOUBLE_EQ(start.frame, 0);
    EXPECT_DOUBLE_EQ(start.inset, 0);
    const CaptureFlight::Pose end = CaptureFlight::flightPose(1, from, to, 2);
    EXPECT_NEAR(end.topCentre.x(), 672, 1e-9);
    EXPECT_NEAR(end.topCentre.y(), 40, 1e-9);
    EXPECT_EQ(end.size, to.size());
    EXPECT_DOUBLE_EQ(end.radius, 16);
    EXPECT_DOUBLE_EQ(end.frame, 1);
    EXPECT_DOUBLE_EQ(end.inset, 4);
    EXPECT_DOUBLE_EQ(end.angle, 2);
}

TEST(CaptureFlight, RisesThirtyPointsAboveTheStraightLineAtMidFlight) {
    const QRectF from(0, 500, 100, 100);
    const QRectF to(0, 100, 100, 100);
    const CaptureFlight::Pose middle = CaptureFlight::flightPose(0.5, from, to, 0);
    EXPECT_DOUBLE_EQ(CaptureFlight::easeInOutCubic(0.5), 0.5);
    EXPECT_NEAR(middle.topCentre.y(), 300 - 30, 1e-9);
    struct Case {
        double t;
        double e;
    };
    for (const Case c : {Case{0.25, 0.0625}, Case{0.75, 0.9375}, Case{0, 0}, Case{1, 1}})
        EXPECT_NEAR(CaptureFlight::easeInOutCubic(c.t), c.e, 1e-12) << c.t;
}

TEST(CaptureFlight, FallDropsTurnsAndFades) {
    const QRectF card(200, 40, 144, 112);
    const CaptureFlight::Pose start = CaptureFlight::fallPose(0, card, 2);
    EXPECT_EQ(start.topCentre, QPointF(272, 40));
    EXPECT_DOUBLE_EQ(start.angle, 2);
    EXPECT_DOUBLE_EQ(start.opacity, 1);
    const CaptureFlight::Pose end = CaptureFlight::fallPose(1, card, 2);
    EXPECT_DOUBLE_EQ(end.topCentre.y(), 40 + 520);
    EXPECT_DOUBLE_EQ(end.angle, 2 + 14 + 20);
    EXPECT_DOUBLE_EQ(end.opacity, 0);
    EXPECT_EQ(end.size, card.size());
}

// A flight lands its card once, and neither it nor a fall leaves a window behind once their frames and the
// flight's fade are over (a window's store is handed back first, off the main thread).
TEST(CaptureFlight, AFlightAndAFallLeaveNoWindowBehind) {
    QImage shot(400, 300, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    const QRectF card(600, 40, 144, 112);
    int landed = 0;
    CaptureFlight::fly(shot, QRectF(100, 300, 400, 300), card, 2, [&] { ++landed; });
    CaptureFlight::fall(shot, card, 2);
    EXPECT_EQ(CaptureFlight::running(), 2);
    const auto windows = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += qobject_cast<CaptureFlight *>(widget) != nullptr;
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return CaptureFlight::running() == 0 && windows() == 0; }, 20'000));
    EXPECT_EQ(landed, 1);
}
