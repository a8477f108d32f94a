#include "X11GlobalHotKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "X11Display.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <functional>
#include <vector>

// Real grabs on the private X server: xdotool plays the user, a second X connection plays another program.

namespace {

constexpr int xdotoolTimeoutMs = 10'000;
constexpr int pressWaitMs = 3'000;
constexpr int quietWaitMs = 300;
const KeyCombination ctrlAltT{'t', Qt::ControlModifier | Qt::AltModifier};

bool run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(xdotoolTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool xdotool(const QStringList &arguments) {
    return run(QStringLiteral("xdotool"), arguments);
}

// The first keycode that types the keysym in the server's current keymap; 0 for none.
xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return code == XCB_NO_SYMBOL ? 0 : code;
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

    // Grabs Ctrl+Alt with the key without lock keys; true when the server allowed it.
    bool grab(xcb_keycode_t keycode) {
        xcb_generic_error_t *error = xcb_request_check(
            m_connection,
            xcb_grab_key_checked(m_connection, 1, m_root, X11Keys::controlMask | X11Keys::mod1Mask, keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = !error;
        std::free(error);
        return ok;
    }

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

// After a keymap change the shortcut follows its letter to the key that types it now, and the key that typed
// it before no longer fires. Changed as desktops do it: a new XKB keymap (setxkbmap, a layout switch) and a
// core keyboard mapping change (xmodmap).
class GlobalHotKeysAfterKeymapChange : public GlobalHotKeysX11 {
protected:
    void SetUp() override {
        GlobalHotKeysX11::SetUp();
        if (IsSkipped())
            return;
        for (const char *tool : {"setxkbmap", "xmodmap"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (x11-xkb-utils, x11-xserver-utils)";
        ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {QStringLiteral("us")}));
    }
    void TearDown() override {
        if (!IsSkipped())
            run(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    }
};

struct KeymapChange {
    const char *name;
    QString program;
    std::function<QStringList(xcb_keycode_t c, xcb_keycode_t j)> arguments;
};

TEST_F(GlobalHotKeysAfterKeymapChange, TheShortcutMovesWithItsLetter) {
    const KeyCombination ctrlAltC{'c', Qt::ControlModifier | Qt::AltModifier};
    const std::vector<KeymapChange> changes{
        // Dvorak puts C where qwerty has I, and J where qwerty has C.
        {"setxkbmap dvorak", QStringLiteral("setxkbmap"),
         [](xcb_keycode_t, xcb_keycode_t) {
             return QStringList{QStringLiteral("us"), QStringLiteral("-variant"), QStringLiteral("dvorak")};
         }},
        // C and J swap keys.
        {"xmodmap", QStringLiteral("xmodmap"),
         [](xcb_keycode_t c, xcb_keycode_t j) {
             return QStringList{QStringLiteral("-e"), QStringLiteral("keycode %1 = j J").arg(c),
                                QStringLiteral("-e"), QStringLiteral("keycode %1 = c C").arg(j)};
         }},
    };
    for (const KeymapChange &change : changes) {
        ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {QStringLiteral("us")}));
        const xcb_keycode_t oldC = keycodeOf('c');
        const xcb_keycode_t oldJ = keycodeOf('j');
        ASSERT_NE(oldC, 0);
        ASSERT_NE(oldJ, 0);
        QTest::qWait(quietWaitMs); // lets the grabs follow the reset before the shortcut is registered
        X11GlobalHotKeys hotKeys;
        int fired = 0;
        auto handle = hotKeys.registerKey(ctrlAltC, [&] { ++fired; });
        ASSERT_TRUE(handle->isRegistered()) << change.name;

        QSignalSpy renewed(&hotKeys, &X11GlobalHotKeys::grabsRenewed);
        ASSERT_TRUE(run(change.program, change.arguments(oldC, oldJ))) << change.name;
        ASSERT_TRUE(renewed.wait(pressWaitMs)) << change.name;
        QTest::qWait(quietWaitMs); // a change may come as several notifications
        ASSERT_NE(keycodeOf('c'), oldC) << change.name;
        ASSERT_EQ(keycodeOf('j'), oldC) << change.name;

        // The key that types C now fires; the one that typed C before (it types J now) does not.
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+c")}));
        EXPECT_TRUE(waitForCount(fired, 1, pressWaitMs)) << change.name;
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")}));
        QTest::qWait(quietWaitMs);
        EXPECT_EQ(fired, 1) << change.name;

        // The old key is free again for other programs.
        OtherClient other;
        EXPECT_TRUE(other.grab(oldC)) << change.name;
    }
}

// A layout without the letter takes the shortcut away, reported as such; the next layout that has it
// brings it back.
TEST_F(GlobalHotKeysAfterKeymapChange, ALayoutWithoutTheLetterLosesTheShortcutUntilOneHasItAgain) {
    X11GlobalHotKeys hotKeys;
    int fired = 0;
    auto handle =
        hotKeys.registerKey(KeyCombination{'c', Qt::ControlModifier | Qt::AltModifier}, [&] { ++fired; });
    ASSERT_TRUE(handle->isRegistered());
    QSignalSpy held(&hotKeys, &GlobalHotKeys::heldChanged);

    ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {QStringLiteral("ru")}));
    ASSERT_EQ(keycodeOf('c'), 0) << "the Russian layout has no Latin C";
    ASSERT_TRUE(held.wait(pressWaitMs));
    EXPECT_EQ(held.last().at(1).toBool(), false);
    EXPECT_FALSE(handle->isRegistered());

    ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {QStringLiteral("us")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handle->isRegistered(); }, pressWaitMs));
    EXPECT_EQ(held.last().at(1).toBool(), true);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+c")}));
    EXPECT_TRUE(waitForCount(fired, 1, pressWaitMs));
}

} // namespace
