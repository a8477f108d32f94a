/*
 * Exercises the registration service through a fake backend that needs no display, then checks the
 * X11 backend's refusal without a server and its helpers for masks, lock keys and auto-repeat. A
 * typical test registers a combination, keeps the returned handle, simulates a press and drains
 * the event loop before looking at the result, because actions run deferred. The handle owns the
 * registration: resetting it gives the combination back, so it stays in a variable for as long as
 * the key should be held.
 */
#include "GlobalHotKeys.h"
#include "X11GlobalHotKeys.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const KeyCombination ctrlAltT{'t', Qt::ControlModifier | Qt::AltModifier};
const KeyCombination ctrlAltC{'c', Qt::ControlModifier | Qt::AltModifier};

// Two passes, so that work queued while the first one runs still gets its turn before the test
// looks at the result.
void processQueued() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(GlobalHotKeys, CombinationTextNamesTheKeys) {
    EXPECT_EQ(ctrlAltT.text(), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_EQ((KeyCombination{'l', Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier}).text(),
              QStringLiteral("Ctrl+Alt+Shift+L"));
}

TEST(GlobalHotKeys, IdsCountUpInRegistrationOrderAndAreNeverReused) {
    FakeGlobalHotKeys hotKeys;
    auto first = hotKeys.registerKey(ctrlAltT, [] {});
    auto second = hotKeys.registerKey(ctrlAltC, [] {});
    EXPECT_EQ(first->id(), 1u);
    EXPECT_EQ(second->id(), 2u);
    // Frees Ctrl+Alt+T, so the third registration succeeds on the same combination yet gets id 3,
    // not the freed 1. The pressed signal carries just the id, which would be ambiguous if numbers
    // came back.
    first.reset();
    auto third = hotKeys.registerKey(ctrlAltT, [] {});
    EXPECT_EQ(third->id(), 3u);
    EXPECT_TRUE(third->isRegistered());
}

TEST(GlobalHotKeys, PressRunsTheActionOnceOnTheNextLoopPass) {
    FakeGlobalHotKeys hotKeys;
    int runs = 0;
    auto handle = hotKeys.registerKey(ctrlAltT, [&] { ++runs; });
    QSignalSpy pressed(&hotKeys, &GlobalHotKeys::pressed);
    ASSERT_TRUE(hotKeys.press(ctrlAltT));
    EXPECT_EQ(runs, 0) << "deferred, not run inside the event dispatch";
    processQueued();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed.at(0).at(0).toUInt(), handle->id());
    // press() reports whether a registration holds the combination; nothing was registered for
    // Ctrl+Alt+C.
    EXPECT_FALSE(hotKeys.press(ctrlAltC));
}

// The press is already queued when the handle goes, so the registration has to be looked up again
// when the queued call runs. Without that, an action could run after the objects it captured are
// gone.
TEST(GlobalHotKeys, DestroyingTheHandleUnregistersAtOnce) {
    FakeGlobalHotKeys hotKeys;
    int runs = 0;
    auto handle = hotKeys.registerKey(ctrlAltT, [&] { ++runs; });
    const quint32 id = handle->id();
    ASSERT_TRUE(hotKeys.press(ctrlAltT));
    handle.reset(); // before the queued action runs
    processQueued();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(hotKeys.ungrabbed, QList<quint32>{id});
    EXPECT_FALSE(hotKeys.holds(ctrlAltT));
    EXPECT_FALSE(hotKeys.press(ctrlAltT));
}

TEST(GlobalHotKeys, FailuresCarryTheirReasonAndHoldNothing) {
    FakeGlobalHotKeys hotKeys;
    hotKeys.taken = {ctrlAltT};
    auto taken = hotKeys.registerKey(ctrlAltT, [] {});
    EXPECT_FALSE(taken->isRegistered());
    EXPECT_EQ(taken->problem(), HotKeyProblem::taken);
    EXPECT_TRUE(taken->status().failure().describe().contains(QStringLiteral("Ctrl+Alt+T")));
    // The handle of a failed registration is still destroyed like a good one, but must not ungrab:
    // the combination belongs to someone else.
    taken.reset();
    EXPECT_TRUE(hotKeys.ungrabbed.isEmpty()) << "a failed registration releases nothing";

    hotKeys.unavailable = true;
    auto unavailable = hotKeys.registerKey(ctrlAltC, [] {});
    EXPECT_EQ(unavailable->problem(), HotKeyProblem::unavailable);
}

// Both handles name the same combination, so release has to go by registration and not by key;
// otherwise dropping the second would free the first one's grab.
TEST(GlobalHotKeys, ASecondRegistrationOfAHeldCombinationIsTaken) {
    FakeGlobalHotKeys hotKeys;
    auto first = hotKeys.registerKey(ctrlAltT, [] {});
    auto second = hotKeys.registerKey(ctrlAltT, [] {});
    EXPECT_FALSE(second->isRegistered());
    EXPECT_EQ(second->problem(), HotKeyProblem::taken);
    second.reset();
    EXPECT_TRUE(hotKeys.holds(ctrlAltT)) << "dropping the failed one keeps the first";
}

TEST(GlobalHotKeys, HandlesOutliveTheirService) {
    auto hotKeys = std::make_unique<FakeGlobalHotKeys>();
    auto handle = hotKeys->registerKey(ctrlAltT, [] {});
    hotKeys.reset();
    handle.reset(); // must not touch the destroyed service
    SUCCEED();
}

TEST(GlobalHotKeys, X11BackendWithoutAnXServerReportsUnavailable) {
    // On xcb a real server could grant the grab, and the expectations below would no longer be
    // about a missing one.
    ASSERT_NE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
    X11GlobalHotKeys hotKeys;
    auto handle = hotKeys.registerKey(ctrlAltT, [] {});
    EXPECT_FALSE(handle->isRegistered());
    EXPECT_EQ(handle->problem(), HotKeyProblem::unavailable);
}

TEST(GlobalHotKeys, SessionChooserNamesWhyShortcutsAreUnavailable) {
    struct Case {
        QString platform;
        QString session;
        bool waylandDisplay;
        bool available;
    };
    // An empty reason means available. A missing session type does not rule X11 out (row two),
    // while a Wayland display does so by itself, even when the session says tty (row four).
    const Case cases[] = {
        {QStringLiteral("xcb"), QStringLiteral("x11"), false, true},
        {QStringLiteral("xcb"), QString(), false, true},
        {QStringLiteral("xcb"), QStringLiteral("wayland"), false, false}, // XWayland
        {QStringLiteral("xcb"), QStringLiteral("tty"), true, false},
        {QStringLiteral("wayland"), QStringLiteral("wayland"), true, false},
        {QStringLiteral("offscreen"), QString(), false, false},
    };
    for (const Case &c : cases) {
        const QString reason = X11Keys::unavailableReason(c.platform, c.session, c.waylandDisplay);
        EXPECT_EQ(reason.isEmpty(), c.available)
            << c.platform.toStdString() << " " << c.session.toStdString();
    }
    EXPECT_TRUE(X11Keys::unavailableReason(QStringLiteral("xcb"), QStringLiteral("wayland"), true)
                    .contains(QStringLiteral("Wayland")));
}

TEST(X11Keys, ModifierMasksAndLockVariants) {
    using namespace X11Keys;
    EXPECT_EQ(modifierMask(Qt::ControlModifier | Qt::AltModifier), controlMask | mod1Mask);
    EXPECT_EQ(modifierMask(Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier), shiftMask | mod4Mask);
    // An X grab matches the modifier state exactly, lock keys included, so one shortcut needs a
    // grab for each lock state: none, Caps, Num and both. The Num Lock bit is passed in because
    // the keymap decides which modifier carries it.
    EXPECT_EQ(lockVariants(mod2Mask),
              (QList<std::uint16_t>{0, lockMask, mod2Mask, std::uint16_t(lockMask | mod2Mask)}));
    const std::uint16_t mod3Mask = 1 << 5;
    EXPECT_EQ(lockVariants(mod3Mask).size(), 4);
    EXPECT_EQ(lockVariants(0), (QList<std::uint16_t>{0, lockMask})) << "a layout without Num Lock";
}

TEST(X11Keys, StateMatchesIgnoringLockKeysOnly) {
    using namespace X11Keys;
    // Control is 4 and Mod1 is 8, so wanted is 12. With both locks on the state is 30 and still
    // matches; with Shift it is 13 and does not.
    const std::uint16_t wanted = controlMask | mod1Mask;
    struct Case {
        std::uint16_t state;
        bool matches;
    };
    const Case cases[] = {
        {wanted, true},
        {std::uint16_t(wanted | mod2Mask), true},            // Num Lock on
        {std::uint16_t(wanted | lockMask), true},            // Caps Lock on
        {std::uint16_t(wanted | lockMask | mod2Mask), true}, // both
        {std::uint16_t(wanted | shiftMask), false},
        {std::uint16_t(wanted | mod4Mask), false},
        {controlMask, false},
        {0x0100 | wanted, true}, // a mouse button held
    };
    for (const Case &c : cases)
        EXPECT_EQ(stateMatches(c.state, wanted, mod2Mask), c.matches) << "state " << c.state;
}

// The calls build on each other, with times in milliseconds. The release and press at 1700 share
// one time and count as a repeat, while the release at 1800 and press at 2500 lie 700 apart and
// count as new. The last press has no release before it, but comes one past staleDownMs after the
// press at 2500, so the key no longer counts as held.
TEST(X11Keys, RepeatFilterDropsHeldAndPairedPresses) {
    X11Keys::RepeatFilter filter;
    EXPECT_FALSE(filter.pressIsRepeat(28, 1000));
    EXPECT_TRUE(filter.pressIsRepeat(28, 1660)) << "detectable auto-repeat: no release in between";
    filter.released(28, 1700);
    EXPECT_TRUE(filter.pressIsRepeat(28, 1700)) << "classic auto-repeat: release and press at one time";
    filter.released(28, 1800);
    EXPECT_FALSE(filter.pressIsRepeat(28, 2500)) << "a real second press";
    EXPECT_FALSE(filter.pressIsRepeat(29, 2500)) << "another key is its own";
    EXPECT_FALSE(filter.pressIsRepeat(28, 2500 + X11Keys::RepeatFilter::staleDownMs + 1))
        << "a lost release does not silence the key";
}

} // namespace
