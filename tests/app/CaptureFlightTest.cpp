#include "CaptureFlight.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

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

namespace {
QList<CaptureFlight *> flightWindows() {
    QList<CaptureFlight *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *flight = qobject_cast<CaptureFlight *>(widget))
            windows.append(flight);
    return windows;
}

bool anyShown() {
    const QList<CaptureFlight *> windows = flightWindows();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](CaptureFlight *window) { return window->isVisible(); });
}
} // namespace

// A flight lands its card once, and neither it nor a fall leaves a window showing once their frames and the
// flight's fade are over (a window's store is handed back first, off the main thread); their hidden windows
// are kept for later animations, no more than a few.
TEST(CaptureFlight, AFlightAndAFallLeaveNoWindowShowing) {
    CaptureFlight::closeKeptWindows();
    QImage shot(400, 300, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    const QRectF card(600, 40, 144, 112);
    int landed = 0;
    CaptureFlight::fly(shot, QRectF(100, 300, 400, 300), card, 2, [&] { ++landed; });
    CaptureFlight::fall(shot, card, 2);
    EXPECT_EQ(CaptureFlight::running(), 2);
    EXPECT_EQ(flightWindows().size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CaptureFlight::keptWindows() == 2; }, 20'000));
    EXPECT_EQ(CaptureFlight::running(), 0);
    EXPECT_FALSE(anyShown());
    EXPECT_EQ(flightWindows().size(), 2);
    EXPECT_EQ(landed, 1);

    // More at once than are kept: those beyond go once they are over.
    for (int i = 0; i < CaptureFlight::windowsKept + 2; ++i)
        CaptureFlight::fall(shot, card.translated(160 * i, 0), 2);
    EXPECT_EQ(flightWindows().size(), CaptureFlight::windowsKept + 2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return CaptureFlight::running() == 0 && flightWindows().size() == CaptureFlight::windowsKept;
        },
        20'000));
    EXPECT_EQ(CaptureFlight::keptWindows(), CaptureFlight::windowsKept);
    EXPECT_FALSE(anyShown());
    CaptureFlight::closeKeptWindows();
    EXPECT_TRUE(flightWindows().isEmpty());
}

// Animations one after another play in one window: the second takes the first one's window (no new native
// window), placed over its own path, and shows it again.
TEST(CaptureFlight, AnimationsOneAfterAnotherShareOneWindow) {
    CaptureFlight::closeKeptWindows();
    QImage shot(400, 300, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    const QRectF first(600, 40, 144, 112), second(1000, 40, 112, 144);
    CaptureFlight::fall(shot, first, 2);
    ASSERT_EQ(flightWindows().size(), 1);
    const QPointer<CaptureFlight> window = flightWindows().first();
    const WId native = window->winId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return CaptureFlight::keptWindows() == 1; }, 20'000));

    int landed = 0;
    CaptureFlight::fly(shot, QRectF(100, 300, 400, 300), second, -2, [&] { ++landed; });
    ASSERT_EQ(flightWindows().size(), 1);
    EXPECT_EQ(flightWindows().first(), window.data());
    EXPECT_EQ(window->winId(), native);
    EXPECT_EQ(CaptureFlight::keptWindows(), 0);
    EXPECT_EQ(window->geometry(), CaptureFlight::windowFor(QRectF(100, 300, 400, 300), second, -2, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 20'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CaptureFlight::keptWindows() == 1; }, 20'000));
    EXPECT_EQ(landed, 1);
    EXPECT_FALSE(window->isVisible());
    CaptureFlight::closeKeptWindows();
    EXPECT_TRUE(window.isNull());
}

// Shaping and fading reach the window system only through the shapes given: without a compositor the window
// shows nothing until its first frame and then only the card, inside the window; with one it is never shaped.
// Either way the window is opaque when the card first shows and wholly transparent at the end.
TEST(CaptureFlight, ShapesAndFadesTheWindowThroughTheShapesGiven) {
    QImage shot(400, 300, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    const QRectF card(600, 40, 144, 112);
    struct Case {
        bool compositor;
        bool falling;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "compositor " << c.compositor << ", falling " << c.falling);
        CaptureFlight::closeKeptWindows();
        RecordingWindowShapes shapes;
        shapes.compositor = c.compositor;
        // The second animation plays in the window the first one kept, from another place: it starts from
        // nothing shown again, not from the first one's last shape.
        const QRectF cards[] = {card, card.translated(300, 20)};
        QWidget *window = nullptr;
        qsizetype shapesBefore = 0, opacitiesBefore = 0;
        for (const QRectF &at : cards) {
            if (c.falling)
                CaptureFlight::fall(shot, at, 2, shapes);
            else
                CaptureFlight::fly(
                    shot, QRectF(100, 300, 400, 300), at, 2, [] {}, shapes);
            const QList<CaptureFlight *> windows = flightWindows();
            ASSERT_EQ(windows.size(), 1);
            if (window)
                EXPECT_EQ(windows.first(), window) << "the kept window plays the next animation";
            window = windows.first();
            EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), c.compositor);
            const QRect deviceRect(QPoint(), window->size() * window->devicePixelRatioF());
            ASSERT_TRUE(QTest::qWaitFor([&] { return CaptureFlight::keptWindows() == 1; }, 20'000));
            EXPECT_FALSE(window->isVisible());

            const QList<QRegion> bounding =
                shapes.deviceShapes(window, WindowShapes::Shape::bounding).mid(shapesBefore);
            shapesBefore += bounding.size();
            EXPECT_TRUE(shapes.deviceShapes(window, WindowShapes::Shape::input).isEmpty());
            EXPECT_FALSE(shapes.bounding(window) || shapes.input(window));
            if (c.compositor) {
                EXPECT_TRUE(bounding.isEmpty());
            } else {
                ASSERT_GE(bounding.size(), 2);
                EXPECT_TRUE(bounding.first().isEmpty());
                for (const QRegion &shape : bounding.mid(1)) {
                    EXPECT_FALSE(shape.isEmpty());
                    EXPECT_TRUE(deviceRect.contains(shape.boundingRect()));
                }
            }
            const QList<double> opacities = shapes.opacities(window).mid(opacitiesBefore);
            opacitiesBefore += opacities.size();
            ASSERT_FALSE(opacities.isEmpty());
            EXPECT_DOUBLE_EQ(opacities.first(), 1);
            EXPECT_DOUBLE_EQ(opacities.last(), 0);
            EXPECT_TRUE(std::is_sorted(opacities.rbegin(), opacities.rend()));
        }
        CaptureFlight::closeKeptWindows();
    }
}
