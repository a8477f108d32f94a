#include "X11Desktop.h"

#include "X11Display.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

// The wheel area on a real X server: turns inside it are taken, everything else (turns outside it, clicks
// anywhere) reaches the window under the pointer as if nothing had looked at it. Input comes from XTEST
// (xdotool), so it is routed by the server like a user's.
namespace {
constexpr int waitMs = 10000;

// A window of "another program" over the whole screen that counts the presses it receives, per button.
class WindowBelow {
public:
    WindowBelow() {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~WindowBelow() { xcb_disconnect(m_connection); }

    bool waitUntilShown() {
        return QTest::qWaitFor([&] { return (read(), m_exposed); }, waitMs);
    }
    int presses(int button) {
        read();
        return m_presses[button];
    }

private:
    void read() {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const std::uint8_t type = event->response_type & ~0x80;
            if (type == XCB_EXPOSE)
                m_exposed = true;
            if (type == XCB_BUTTON_PRESS) {
                const auto *press = reinterpret_cast<xcb_button_press_event_t *>(event);
                if (press->detail < 8)
                    ++m_presses[press->detail];
            }
            std::free(event);
        }
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    bool m_exposed = false;
    int m_presses[8] = {};
};

// Waits for a condition without serving this (the interface) thread's events, as a busy program would.
bool holdsWithoutEvents(const std::function<bool()> &condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > waitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void xdotool(const QStringList &arguments) {
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

void press(QPoint at, int button) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QString::number(button)});
}
} // namespace

TEST(X11DesktopWheel, TakesTheWheelOnlyInItsAreaAndNeverAClick) {
    if (x11DisplayMissing())
        GTEST_SKIP() << "needs an X server (scripts/test runs this on Xvfb)";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    std::unique_ptr<X11Desktop> desktop = X11Desktop::open();
    ASSERT_TRUE(desktop);
    WindowBelow below;
    ASSERT_TRUE(below.waitUntilShown());
    QSignalSpy turns(desktop.get(), &X11Desktop::wheelTurned);

    const QRect area(100, 100, 200, 80);
    desktop->setWheelArea(QRegion(area));
    ASSERT_TRUE(desktop->takesWheel());

    // Inside: taken, reported with the button and the position, and the window below never sees it.
    press(QPoint(150, 120), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns.size() == 1; }, waitMs));
    EXPECT_EQ(turns.at(0).at(0).toInt(), 5);
    EXPECT_EQ(turns.at(0).at(1).toPoint(), QPoint(150, 120));
    // Outside while the grab holds: handed on to the window under the pointer.
    press(QPoint(600, 400), 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return below.presses(4) == 1; }, waitMs)) << "replayed to the window";
    // The answers never wait for the interface thread: a turn outside the area reaches the window below
    // while this thread serves no events at all.
    press(QPoint(600, 400), 4);
    EXPECT_TRUE(holdsWithoutEvents([&] { return below.presses(4) == 2; })) << "the pointer was held";
    // A click inside the area is no business of the wheel grab.
    press(QPoint(150, 120), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return below.presses(1) == 1; }, waitMs));
    EXPECT_EQ(below.presses(5), 0);
    EXPECT_EQ(turns.size(), 1);

    // No area: nothing is taken any more.
    desktop->setWheelArea(QRegion());
    EXPECT_FALSE(desktop->takesWheel());
    press(QPoint(150, 120), 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return below.presses(5) == 1; }, waitMs));
    EXPECT_EQ(turns.size(), 1);
}
