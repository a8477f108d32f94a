#include "X11GlobalHotKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "X11Display.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

// Real grabs on the private X server: xdotool plays the user, a second X connection plays another program.

namespace {

constexpr int xdotoolTimeoutMs = 10'000;
constexpr int pressWaitMs = 3'000;
constexpr int quietWaitMs = 300;
const KeyCombination ctrlAltT{'t', Qt::ControlModifier | Qt::AltModifier};

bool xdotool(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(xdotoolTimeoutMs) && process.exitCode() == 0;
}

// Keeps the event loop running while waiting, so the native filter sees the key events.
bool waitForCount(const int &count, int wanted, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (count < wanted && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    return count >= wanted;
}

// Another X client: its own connection, grabbing on the root window as another program would.
class OtherClient {
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_connection); }

    // Grabs Ctrl+Alt+T without lock keys; true when the server allowed it.
    bool grabCtrlAltT() {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 't');
        bool ok = codes && codes[0] != XCB_NO_SYMBOL;
        if (ok) {
            xcb_generic_error_t *error = xcb_request_check(
                m_connection,
                xcb_grab_key_checked(m_connection, 1, m_root, X11Keys::controlMask | X11Keys::mod1Mask,
                                     codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            ok = !error;
            std::free(error);
        }
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return ok;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

class GlobalHotKeysX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (x11DisplayMissing())
            GTEST_SKIP() << "no X server (DISPLAY is empty); scripts/test runs these on a private Xvfb";
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "not on the xcb platform";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
    }
};

TEST_F(GlobalHotKeysX11, PressingTheCombinationFiresOnce) {
    X11GlobalHotKeys hotKeys;
    int fired = 0;
    auto handle = hotKeys.registerKey(ctrlAltT, [&] { ++fired; });
    ASSERT_TRUE(handle->isRegistered()) << handle->status().failure().describe().toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
    EXPECT_TRUE(waitForCount(fired, 1, pressWaitMs));
    QTest::qWait(quietWaitMs);
    EXPECT_EQ(fired, 1);

    // Other combinations on the same key do not fire.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+t")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+t")}));
    QTest::qWait(quietWaitMs);
    EXPECT_EQ(fired, 1);
}

TEST_F(GlobalHotKeysX11, FiresWithNumLockAndCapsLockOn) {
    X11GlobalHotKeys hotKeys;
    int fired = 0;
    auto handle = hotKeys.registerKey(ctrlAltT, [&] { ++fired; });
    ASSERT_TRUE(handle->isRegistered());
    for (const QString &lock : {QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}) {
        const int before = fired;
        ASSERT_TRUE(xdotool({QStringLiteral("key"), lock})); // lock on
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
        EXPECT_TRUE(waitForCount(fired, before + 1, pressWaitMs)) << lock.toStdString();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), lock})); // and off again
    }
}

TEST_F(GlobalHotKeysX11, ACombinationHeldByAnotherClientIsTaken) {
    OtherClient other;
    ASSERT_TRUE(other.grabCtrlAltT());
    X11GlobalHotKeys hotKeys;
    auto handle = hotKeys.registerKey(ctrlAltT, [] {});
    EXPECT_FALSE(handle->isRegistered());
    EXPECT_EQ(handle->problem(), HotKeyProblem::taken);
    EXPECT_TRUE(handle->status().failure().describe().contains(QStringLiteral("taken")));
}

TEST_F(GlobalHotKeysX11, OurGrabKeepsOthersOutUntilReleased) {
    X11GlobalHotKeys hotKeys;
    auto handle = hotKeys.registerKey(ctrlAltT, [] {});
    ASSERT_TRUE(handle->isRegistered());
    {
        OtherClient other;
        EXPECT_FALSE(other.grabCtrlAltT()) << "the other client must get BadAccess";
    }
    handle.reset();
    QCoreApplication::processEvents();
    OtherClient other;
    EXPECT_TRUE(other.grabCtrlAltT()) << "unregistering gave the combination back";
}

TEST_F(GlobalHotKeysX11, AHeldKeyFiresOnceAndAReplacedRegistrationStopsAtOnce) {
    X11GlobalHotKeys hotKeys;
    int fired = 0;
    auto handle = hotKeys.registerKey(ctrlAltT, [&] { ++fired; });
    ASSERT_TRUE(handle->isRegistered());
    // Held down for a while: Xvfb repeats keys itself when auto-repeat is on.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+t"), QStringLiteral("sleep"),
                         QStringLiteral("1.2"), QStringLiteral("keyup"), QStringLiteral("t"),
                         QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}));
    EXPECT_TRUE(waitForCount(fired, 1, pressWaitMs));
    QTest::qWait(quietWaitMs);
    EXPECT_EQ(fired, 1);

    handle.reset();
    auto other = hotKeys.registerKey(KeyCombination{'s', Qt::ControlModifier | Qt::AltModifier}, [] {});
    ASSERT_TRUE(other->isRegistered());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
    QTest::qWait(quietWaitMs);
    EXPECT_EQ(fired, 1);
}

} // namespace
