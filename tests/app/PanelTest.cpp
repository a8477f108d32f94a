#include "AppDelegate.h"
#include "LinePanel.h"
#include "WindowShapes.h"
#include "X11Input.h"

#include <QTest>

#include <gtest/gtest.h>

TEST(LinePanel, PassesClicksThroughExceptNearCardsAndShownControls) {
    const QList<QRectF> cards = {QRectF(100, 20, 150, 110)};
    const QRectF action(90, 140, 170, 30);
    struct Case {
        QPointF point;
        QRectF action;
        bool over;
    };
    const Case cases[] = {
        {{97, 50}, QRectF(), true},                                         // 3 points left of the card
        {{95, 50}, QRectF(), false},                                        // 5 points left
        {{253, 50}, QRectF(), true},                                        // 3 points right
        {{150, 150}, action, true},                                         // on the toolbar
        {{150, 150}, QRectF(), false}, {{0, 0}, QRectF(0, 0, 0, 0), false}, // an empty control never counts
    };
    for (const Case &c : cases)
        EXPECT_EQ(LinePanel::shelfRegion(cards, c.action, QRectF(), QRectF()).contains(c.point.toPoint()),
                  c.over)
            << c.point.x() << "," << c.point.y();
    EXPECT_TRUE(LinePanel::shelfRegion({}, QRectF(), QRectF(), QRectF()).isEmpty());
}

TEST(LinePanel, TakesTheTopStripOfTheAvailableArea) {
    EXPECT_EQ(LinePanel::targetFrame(QRect(0, 27, 1920, 1053)), QRect(0, 27, 1920, 210));
    EXPECT_EQ(LinePanel::targetFrame(QRect(1920, 0, 2560, 1440)), QRect(1920, 0, 2560, 210));
}

TEST(LinePanel, IgnoresTheMouseWhileHiddenEvenOverACard) {
    auto *content = new QWidget;
    LinePanel panel(content);
    panel.resize(800, 210);
    panel.updateMousePassThrough({QRectF(100, 20, 150, 110)}, {}, {}, {}, false);
    EXPECT_TRUE(panel.ignoresMouseEvents());
    panel.updateMousePassThrough({QRectF(100, 20, 150, 110)}, {}, {}, {}, true);
    EXPECT_FALSE(panel.ignoresMouseEvents());
}

TEST(Capacity, FollowsThePanelWidth) {
    const std::pair<double, int> cases[] = {{1440, 7},  {1920, 9}, {895, 3},  {896, 4},
                                            {2560, 12}, {100, 3},  {9000, 12}};
    for (const auto &[width, expected] : cases)
        EXPECT_EQ(AppDelegate::capacityForWidth(width), expected) << width;
}

TEST(LinePanel, TakesThePointerOnlyOverTheShelfAndNothingWhileSlidUp) {
    auto *content = new QWidget;
    LinePanel panel(content);
    panel.setGeometry(0, 0, 800, 210);
    panel.show();
    const QList<QRectF> cards = {QRectF(100, 20, 150, 110)};
    const QRectF select(600, 18, 80, 28);
    panel.setShelfShown(true);
    panel.updateMousePassThrough(cards, {}, {}, select, true);
    ASSERT_FALSE(panel.ignoresMouseEvents());
    const QRegion taken = panel.inputRegion();
    EXPECT_TRUE(taken.contains(QPoint(97, 50)));   // within the slop
    EXPECT_FALSE(taken.contains(QPoint(400, 50))); // between the card and the button
    EXPECT_TRUE(taken.contains(QPoint(640, 30)));  // the Select button
    EXPECT_TRUE(panel.onScreen());

    panel.setShelfShown(false);
    EXPECT_TRUE(panel.inputRegion().isEmpty()) << "a sliding-up shelf takes no clicks";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.onScreen(); }, 2000)) << "then it leaves the screen";
    panel.setShelfShown(true);
    EXPECT_TRUE(panel.onScreen());
}

TEST(SessionPlatform, AWaylandSessionRunsTheShelfOnXWayland) {
    struct Case {
        QByteArray sessionType;
        bool waylandDisplay;
        bool x11Display;
        QByteArray requested;
        QByteArray chosen; // empty: Qt's own choice stands
    };
    const Case cases[] = {
        {"wayland", true, true, "", "xcb"},
        {"wayland", true, true, "wayland", "xcb"}, // a shelf on native Wayland is a tiled window
        {"", true, true, "wayland-egl", "xcb"},    // sway started without a login manager
        {"wayland", true, true, "wayland;xcb", "xcb"},
        {"wayland", true, true, "offscreen", ""},
        {"wayland", true, false, "wayland", ""}, // no XWayland: nothing better to ask for
        {"x11", false, true, "", ""},
        {"tty", false, true, "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(X11Input::qtPlatformFor(c.sessionType, c.waylandDisplay, c.x11Display, c.requested),
                  c.chosen)
            << c.sessionType.constData() << " " << c.requested.constData();
}

// A dock over the panel's place (a tray host without a strut) is cut out of both shapes: it shows through,
// and the pointer there reaches it, whatever of the shelf lies under it; the shapes follow the panel when it
// moves.
TEST(LinePanel, LeavesTheKeptClearAreaOutOfBothShapes) {
    RecordingWindowShapes shapes;
    auto *content = new QWidget;
    LinePanel panel(content, shapes);
    panel.setGeometry(0, 0, 800, 210);
    panel.show();
    panel.setShelfShown(true);
    const QRectF settings(740, 14, 40, 36);
    panel.updateMousePassThrough({QRectF(100, 20, 150, 110)}, {}, settings, {}, true);
    EXPECT_FALSE(shapes.bounding(&panel).has_value()) << "the whole panel shows";
    ASSERT_TRUE(shapes.input(&panel)->contains(QPoint(760, 20)));

    const QRect dock(750, 0, 50, 24); // over part of the settings button
    panel.setKeptClear(QRegion(dock));
    EXPECT_EQ(shapes.bounding(&panel), QRegion(0, 0, 800, 210) - QRegion(dock));
    EXPECT_FALSE(shapes.input(&panel)->intersects(QRegion(dock)));
    EXPECT_TRUE(shapes.input(&panel)->contains(QPoint(745, 30))) << "the rest of the button still takes it";
    EXPECT_TRUE(shapes.input(&panel)->contains(QPoint(150, 50)));
    EXPECT_FALSE(panel.inputRegion().intersects(QRegion(dock)));

    panel.move(0, 30); // the dock now lies above the panel
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shapes.bounding(&panel).has_value(); }, 2000));
    EXPECT_TRUE(shapes.input(&panel)->contains(QPoint(760, 20)));

    panel.move(0, 0);
    panel.setShelfShown(false);
    EXPECT_TRUE(shapes.input(&panel)->isEmpty()) << "a sliding-up shelf takes no clicks, dock or not";
}
