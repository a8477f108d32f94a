/*
 * Follows global shortcuts from the key press to the text the user reads. One group of tests
 * registers combinations against a fake hot key backend and checks the numbers handed out, the
 * keys released and the issue published in the reception status, including the holder found by a
 * background lookup. The other group calls the shortcut actions directly, with a hand-driven timer
 * and a separate uptime value, to check the gate that drops rapid firings and how long copy
 * feedback lasts.
 */
#include "GlobalShortcuts.h"
#include "ReceptionStatus.h"
#include "ShortcutActions.h"
#include "ShortcutGate.h"

#include "Languages.h"
#include "ManualTime.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The interval is 0.15 s and its lower end is inclusive: after 100.0, a firing at 100.149 is
// dropped and one at 100.15 passes. Dropped firings do not restart it, otherwise 100.15 would come
// only 0.001 s after the previous one and be refused. 100.31 passes because it is 0.16 s after
// 100.15.
TEST(ShortcutGate, AdmitsFiringsAtLeastTheIntervalApart) {
    ShortcutGate gate;
    struct Case {
        double at;
        bool admitted;
    };
    // Times relative to an arbitrary uptime; each admitted firing restarts the interval.
    const Case cases[] = {{100.0, true},  {100.1, false}, {100.149, false}, {100.15, true},
                          {100.2, false}, {100.31, true}, {500, true}};
    for (const Case &c : cases)
        EXPECT_EQ(gate.admit(c.at), c.admitted) << c.at;
}

// A new gate has no previous firing to measure from. The hugely negative time would fail if the
// gate started from an ordinary number such as zero instead.
TEST(ShortcutGate, FirstFiringIsAdmittedWhateverTheClock) {
    ShortcutGate gate;
    EXPECT_TRUE(gate.admit(0));
    ShortcutGate early;
    EXPECT_TRUE(early.admit(-1e300));
}

TEST(GlobalShortcuts, ChoicesMapToCtrlAltLetters) {
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    EXPECT_EQ(keyCombination(ShelfShortcut::t), (KeyCombination{'t', ctrlAlt}));
    EXPECT_EQ(keyCombination(ShelfShortcut::s), (KeyCombination{'s', ctrlAlt}));
    EXPECT_EQ(keyCombination(ShelfShortcut::p), (KeyCombination{'p', ctrlAlt}));
    EXPECT_EQ(keyCombination(CopyLatestShortcut::c), (KeyCombination{'c', ctrlAlt}));
    EXPECT_EQ(keyCombination(CopyLatestShortcut::v), (KeyCombination{'v', ctrlAlt}));
    EXPECT_EQ(keyCombination(CopyLatestShortcut::l), (KeyCombination{'l', ctrlAlt}));
    // Only the copy shortcut can be switched off, so its combination is optional and the tests
    // dereference it. The shelf's is a plain value.
    EXPECT_FALSE(keyCombination(CopyLatestShortcut::off));
}

// The shortcuts object is constructed from the backend and the status, so it is declared after
// both: members are built in declaration order and destroyed in reverse. Moving it up would hand
// it objects that do not exist yet.
class GlobalShortcutsTest : public ::testing::Test {
protected:
    FakeGlobalHotKeys hotKeys;
    ReceptionStatus status;
    GlobalShortcuts shortcuts{hotKeys, status};
    int shelfFired = 0;
    int copyFired = 0;

    void SetUp() override {
        shortcuts.onShelfShortcut = [this] { ++shelfFired; };
        shortcuts.onCopyLatestShortcut = [this] { ++copyFired; };
        shortcuts.trayAvailable = [] { return true; };
        shortcuts.findHolder = nullptr; // never this machine's desktop
    }
    // Events are processed after the press so that a firing delivered through the event loop has
    // reached its callback before the test reads the counters.
    void press(const KeyCombination &keys) {
        hotKeys.press(keys);
        QCoreApplication::processEvents();
    }
};

TEST_F(GlobalShortcutsTest, RegisteringFirstGetsNumberOneAndAChangeStopsTheOldCombinationAtOnce) {
    shortcuts.registerShortcut(ShelfShortcut::t);
    shortcuts.registerCopyLatestShortcut(CopyLatestShortcut::c);
    EXPECT_EQ(shortcuts.shelfHotKey()->id(), 1u);
    EXPECT_EQ(shortcuts.copyLatestHotKey()->id(), 2u);
    press(keyCombination(ShelfShortcut::t));
    press(*keyCombination(CopyLatestShortcut::c));
    EXPECT_EQ(shelfFired, 1);
    EXPECT_EQ(copyFired, 1);

    // A new choice gets a new number instead of reusing the old one: shelf 1, copy 2, then shelf
    // 3. Only number 1 is released, so the copy shortcut keeps its grab. Pressing the old
    // combination afterwards leaves the count at 1, and pressing the new one brings it to 2.
    shortcuts.registerShortcut(ShelfShortcut::s);
    EXPECT_EQ(shortcuts.shelfHotKey()->id(), 3u);
    EXPECT_EQ(hotKeys.ungrabbed, QList<quint32>{1u}) << "the old one is released";
    press(keyCombination(ShelfShortcut::t));
    EXPECT_EQ(shelfFired, 1);
    press(keyCombination(ShelfShortcut::s));
    EXPECT_EQ(shelfFired, 2);
    EXPECT_FALSE(status.shortcutIssue());
}

TEST_F(GlobalShortcutsTest, ATakenCombinationPublishesItsIssueAndARetryClearsIt) {
    hotKeys.taken = {keyCombination(ShelfShortcut::t)};
    shortcuts.registerShortcut(ShelfShortcut::t);
    ASSERT_TRUE(status.shortcutIssue());
    EXPECT_EQ(
        *status.shortcutIssue(),
        QStringLiteral("Shortcut unavailable. Choose another combination; the menu still opens the shelf."));
    EXPECT_FALSE(shortcuts.shelfHotKey()->isRegistered()) << "a failed hot key is kept, holding nothing";
    // A successful registration has to clear the issue of the earlier failure, or the warning
    // would outlive its cause.
    shortcuts.registerShortcut(ShelfShortcut::p);
    EXPECT_FALSE(status.shortcutIssue());
}

// Starts from a failed registration on purpose, so that switching off has an issue to clear. Off
// is not a failure: it leaves a null hot key and no message, unlike a taken combination, which
// keeps an unregistered one.
TEST_F(GlobalShortcutsTest, CopyLatestOffLeavesNoHotKeyAndNoIssue) {
    hotKeys.taken = {*keyCombination(CopyLatestShortcut::v)};
    shortcuts.registerCopyLatestShortcut(CopyLatestShortcut::v);
    ASSERT_TRUE(status.copyLatestShortcutIssue());
    shortcuts.registerCopyLatestShortcut(CopyLatestShortcut::off);
    EXPECT_EQ(shortcuts.copyLatestHotKey(), nullptr);
    EXPECT_FALSE(status.copyLatestShortcutIssue());
    EXPECT_TRUE(hotKeys.grabbed.isEmpty());
}

// A keyboard layout without the letter takes the key away: the shortcut's issue shows until it comes back,
// and the other shortcut is not touched.
TEST_F(GlobalShortcutsTest, AShortcutThatLosesItsKeySaysSoUntilItIsBack) {
    shortcuts.registerShortcut(ShelfShortcut::t);
    shortcuts.registerCopyLatestShortcut(CopyLatestShortcut::c);
    const KeyCombination shelf = keyCombination(ShelfShortcut::t);
    const KeyCombination copy = *keyCombination(CopyLatestShortcut::c);
    const auto shelfIssue = [&] { return status.shortcutIssue().has_value(); };
    const auto copyIssue = [&] { return status.copyLatestShortcutIssue().has_value(); };
    const struct {
        KeyCombination keys;
        std::function<bool()> issue, other;
    } cases[] = {{shelf, shelfIssue, copyIssue}, {copy, copyIssue, shelfIssue}};
    // Each case pairs a combination with its own issue and the other shortcut's, so the same steps
    // also prove that the loss is not reported against the wrong one.
    for (const auto &c : cases) {
        hotKeys.lose(c.keys);
        EXPECT_TRUE(c.issue()) << c.keys.text().toStdString();
        EXPECT_FALSE(c.other()) << c.keys.text().toStdString();
        hotKeys.regain(c.keys);
        EXPECT_FALSE(c.issue()) << c.keys.text().toStdString();
    }
    EXPECT_EQ(status.shortcutIssue(), std::nullopt);
    // Losing the key a second time, after it came back, must publish the issue again, with the
    // same text as a combination that was taken from the start.
    hotKeys.lose(shelf);
    EXPECT_EQ(
        status.shortcutIssue(),
        QStringLiteral("Shortcut unavailable. Choose another combination; the menu still opens the shelf."));
}

TEST_F(GlobalShortcutsTest, UnavailableShortcutsAreReportedNeverSilent) {
    hotKeys.unavailable = true;
    shortcuts.registerShortcut(ShelfShortcut::t);
    shortcuts.registerCopyLatestShortcut(CopyLatestShortcut::l);
    // No other combination would work either: the texts do not suggest choosing one.
    EXPECT_EQ(
        status.shortcutIssue(),
        QStringLiteral("This session gives programs no global shortcuts. The menu still opens the shelf."));
    EXPECT_EQ(
        status.copyLatestShortcutIssue(),
        QStringLiteral("This session gives programs no global shortcuts. The menu still copies the latest "
                       "screenshot."));
    // These report whether a shortcut can be used at all, apart from the texts, and are false for
    // both in such a session.
    EXPECT_FALSE(shortcuts.shelfShortcutWorks());
    EXPECT_FALSE(shortcuts.copyLatestShortcutWorks());
}

// Each session as the shortcuts meet it: its backend's answer, whether a tray shows the menu, and who the
// desktop says holds a combination.
TEST(GlobalShortcutsSessions, TextsSayOnlyWhatIsTrueInEachSession) {
    // The tray flag decides whether a text may mention the menu. A holder can come from two
    // places: the backend itself, as in the GNOME terminal case, or the desktop lookup, as in the
    // Xfce cases. An empty issue means that the shortcut registered.
    struct Case {
        const char *session;
        std::function<std::unique_ptr<GlobalHotKeys>()> backend;
        bool tray;
        std::optional<QString> desktopHolder; // what a look at the desktop's settings finds
        std::optional<QString> shelfIssue;
        std::optional<QString> copyIssue;
        bool shelfWorks;
    };
    // Returns a factory, so each case creates its own backend inside the loop. The inner lambda
    // captures by copy because the parameters are gone by the time it runs.
    const auto fake = [](QList<KeyCombination> taken, QString takenBy) {
        return [=]() -> std::unique_ptr<GlobalHotKeys> {
            auto hotKeys = std::make_unique<FakeGlobalHotKeys>();
            hotKeys->taken = taken;
            hotKeys->takenBy = takenBy;
            return hotKeys;
        };
    };
    const KeyCombination t = keyCombination(ShelfShortcut::t);
    const KeyCombination copy = *keyCombination(CopyLatestShortcut::c);
    // The lookup gives the same holder for every combination it is asked about. In the first case
    // only Ctrl+Alt+T is taken, so the copy shortcut must stay without an issue even though a
    // lookup would have named a holder. In the second both are taken and both texts name it.
    const Case cases[] = {
        {"Xfce on X11: the desktop binds Ctrl+Alt+T to its terminal", fake({t}, {}), true,
         QStringLiteral("Xfce: exo-open --launch TerminalEmulator"),
         QStringLiteral("Shortcut unavailable. Choose another combination; the menu still opens the shelf. "
                        "Ctrl+Alt+T is taken by Xfce: exo-open --launch TerminalEmulator."),
         std::nullopt, false},
        {"X11: another program holds both combinations", fake({t, copy}, {}), true,
         QStringLiteral("Xfce: xfce4-screenshooter"),
         QStringLiteral("Shortcut unavailable. Choose another combination; the menu still opens the shelf. "
                        "Ctrl+Alt+T is taken by Xfce: xfce4-screenshooter."),
         QStringLiteral("Copy shortcut unavailable. Choose another combination. Ctrl+Alt+C is taken by Xfce: "
                        "xfce4-screenshooter."),
         false},
        {"X11, holder unknown", fake({t}, {}), true, std::nullopt,
         QStringLiteral("Shortcut unavailable. Choose another combination; the menu still opens the shelf."),
         std::nullopt, false},
        {"GNOME on Wayland, keybindings registered, no tray", fake({}, {}), false, std::nullopt, std::nullopt,
         std::nullopt, true},
        {"GNOME on Wayland: GNOME's terminal holds Ctrl+Alt+T, no tray",
         fake({t}, QStringLiteral("GNOME: terminal")), false, std::nullopt,
         QStringLiteral(
             "Shortcut unavailable. Choose another combination. Ctrl+Alt+T is taken by GNOME: terminal."),
         std::nullopt, false},
        {"sway with a tray bar",
         [] {
             // The first argument names the session and the second the program to put in the
             // suggested line. The other Wayland case passes no program, and its texts contain no
             // configuration line.
             return std::make_unique<UnavailableGlobalHotKeys>(QStringLiteral("sway"),
                                                               QStringLiteral("vormelic"));
         },
         true, std::nullopt,
         QStringLiteral(
             "This session gives programs no global shortcuts. The menu still opens the shelf. To use "
             "Ctrl+Alt+T, add this line to the compositor’s configuration: bindsym Ctrl+Alt+t exec "
             "vormelic --toggle-shelf"),
         QStringLiteral(
             "This session gives programs no global shortcuts. The menu still copies the latest "
             "screenshot. To use Ctrl+Alt+C, add this line to the compositor’s configuration: bindsym "
             "Ctrl+Alt+c exec vormelic --copy-latest"),
         false},
        {"another Wayland session, no tray",
         [] { return std::make_unique<UnavailableGlobalHotKeys>(QStringLiteral("Wayland")); }, false,
         std::nullopt,
         QStringLiteral(
             "This session gives programs no global shortcuts. Run “vormelic --toggle-shelf” to show "
             "the shelf."),
         QStringLiteral("This session gives programs no global shortcuts."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.session);
        const std::unique_ptr<GlobalHotKeys> hotKeys = c.backend();
        ReceptionStatus status;
        GlobalShortcuts shortcuts(*hotKeys, status);
        // Both callbacks are set before anything is registered, because registering is what
        // publishes the issue that depends on them.
        shortcuts.trayAvailable = [&] { return c.tray; };
        shortcuts.findHolder = [holder = c.desktopHolder](const KeyCombination &) { return holder; };
        shortcuts.registerShortcut(ShelfShortcut::t);
        shortcuts.registerCopyLatestShortcut(CopyLatestShortcut::c);
        // The holder is looked up on a worker thread and named when the answer arrives.
        (void)QTest::qWaitFor(
            [&] {
                return status.shortcutIssue() == c.shelfIssue &&
                       status.copyLatestShortcutIssue() == c.copyIssue;
            },
            5000);
        // The wait's result is discarded: if the texts never match within 5 seconds, these
        // comparisons fail and show what was published instead.
        EXPECT_EQ(status.shortcutIssue(), c.shelfIssue);
        EXPECT_EQ(status.copyLatestShortcutIssue(), c.copyIssue);
        EXPECT_EQ(shortcuts.shelfShortcutWorks(), c.shelfWorks);
    }
}

// Both combinations are taken, so each registration starts a lookup, and the first one is out of
// date as soon as the second choice is made. Its answer must not replace the text for Ctrl+Alt+S,
// whichever of the two arrives last.
TEST_F(GlobalShortcutsTest, AnAnswerAboutAnOldChoiceIsDropped) {
    hotKeys.taken = {keyCombination(ShelfShortcut::t), keyCombination(ShelfShortcut::s)};
    // Atomic because the lookup increments it on a worker thread while the test thread reads it.
    std::atomic<int> asked = 0;
    shortcuts.findHolder = [&](const KeyCombination &keys) -> std::optional<QString> {
        ++asked;
        return keys.keysym == 't' ? QStringLiteral("old holder") : QStringLiteral("new holder");
    };
    shortcuts.registerShortcut(ShelfShortcut::t);
    shortcuts.registerShortcut(ShelfShortcut::s);
    (void)QTest::qWaitFor(
        [&] { return asked == 2 && status.shortcutIssue()->contains(QStringLiteral("new holder")); }, 5000);
    // Gives an answer that is still queued one more chance to arrive, so that a late "old holder"
    // would be caught by the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(status.shortcutIssue()->contains(QStringLiteral("Ctrl+Alt+S is taken by new holder.")));
    EXPECT_FALSE(status.shortcutIssue()->contains(QStringLiteral("old holder")));
}

// The names arrive in registration order. They are the same words as the command line options in
// the session texts above, without the dashes.
TEST_F(GlobalShortcutsTest, ADesktopServiceGetsEachActionsName) {
    shortcuts.registerShortcut(ShelfShortcut::t);
    shortcuts.registerCopyLatestShortcut(CopyLatestShortcut::c);
    EXPECT_EQ(hotKeys.actionNames,
              (QStringList{QStringLiteral("toggle-shelf"), QStringLiteral("copy-latest")}));
}

TEST_F(GlobalShortcutsTest, IssueTextsInEveryLanguage) {
    hotKeys.taken = {keyCombination(ShelfShortcut::t)};
    // The text functions need only a hot key and a list of languages, so a failed handle is made
    // directly on the backend. Passing the languages in keeps the result independent of the
    // machine's own settings.
    auto handle = hotKeys.registerKey(keyCombination(ShelfShortcut::t), [] {});
    const struct {
        const char *language;
        QString shelf;
        QString copyLatest;
    } cases[] = {
        {"en-US",
         QStringLiteral("Shortcut unavailable. Choose another combination; the menu still opens the shelf."),
         QStringLiteral("Copy shortcut unavailable. Choose another combination.")},
        {"es-ES", QStringLiteral("Atajo no disponible. Elige otro."),
         QStringLiteral("Atajo de copia no disponible. Elige otro.")},
        {"zh-Hans", QStringLiteral("快捷键无法注册，请换一个组合；仍可通过菜单展开截图架。"),
         QStringLiteral("复制快捷键无法注册，请换一个组合。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        const QStringList languages{QString::fromLatin1(c.language)};
        EXPECT_EQ(GlobalShortcuts::issueText(*handle, languages), c.shelf);
        EXPECT_EQ(GlobalShortcuts::copyLatestIssueText(*handle, languages), c.copyLatest);
    }
}

TEST_F(GlobalShortcutsTest, UnregisterAllReleasesBoth) {
    shortcuts.registerShortcut(ShelfShortcut::t);
    shortcuts.registerCopyLatestShortcut(CopyLatestShortcut::c);
    shortcuts.unregisterAll();
    EXPECT_TRUE(hotKeys.grabbed.isEmpty());
}

// Two clocks run here independently. The manual time fires the delayed reset of the copy feedback,
// while the uptime value is what the gates read. A test that moves only one of them leaves the
// other standing still, so a second copy needs the uptime advanced as well or its gate drops it.
class ShortcutActionsTest : public ::testing::Test {
protected:
    ManualTime time;
    double uptime = 1000;
    bool revealed = false;
    bool keyboardMode = false;
    bool copyResult = true;
    bool copyEndsAtOnce = true;
    std::function<void(bool)> pendingCopy;
    QStringList calls;
    int titleUpdates = 0;
    std::unique_ptr<ShortcutActions> actions;

    void SetUp() override {
        ShortcutActions::Callbacks callbacks;
        callbacks.isRevealed = [this] { return revealed; };
        callbacks.inKeyboardMode = [this] { return keyboardMode; };
        callbacks.beginKeyboardSession = [this] { calls << QStringLiteral("begin"); };
        // Mimics the shelf: showing it by shortcut also enters keyboard mode, and hiding it leaves
        // that mode. From the initial state, one call makes both flags true and a second makes
        // both false.
        callbacks.toggle = [this] {
            calls << QStringLiteral("toggle");
            revealed = !revealed;
            keyboardMode = revealed;
        };
        // Either ends the copy inside the call or keeps the completion callback, so that a test
        // can end it later with the result it wants.
        callbacks.copyLatestScreenshot = [this](std::function<void(bool)> done) {
            calls << QStringLiteral("copy");
            if (copyEndsAtOnce)
                done(copyResult);
            else
                pendingCopy = std::move(done);
        };
        callbacks.updateStatusTitle = [this] { ++titleUpdates; };
        callbacks.uptime = [this] { return uptime; };
        actions = std::make_unique<ShortcutActions>(time, callbacks);
    }
};

TEST_F(ShortcutActionsTest, RevealedByHoverStartsKeyboardControlThenASecondPressHides) {
    revealed = true;
    actions->toggleFromShortcut();
    EXPECT_EQ(calls, QStringList{QStringLiteral("begin")});
    // The begin callback only records its call, so the test enters keyboard mode itself. The 0.2 s
    // that follow are needed to get the second press past the gate.
    keyboardMode = true;
    uptime += 0.2;
    actions->toggleFromShortcut();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("begin"), QStringLiteral("toggle")}));
}

// The shelf presses come at 1000, 1000.1 and 1000.2. The second is dropped, and the third passes
// because it is measured from the first. With one shared gate the copy at 1000.1 would be dropped
// too.
TEST_F(ShortcutActionsTest, EachShortcutHasItsOwnGate) {
    actions->toggleFromShortcut();
    uptime += 0.1;
    actions->toggleFromShortcut();     // dropped
    actions->copyLatestFromShortcut(); // its own gate admits it
    uptime += 0.1;
    actions->toggleFromShortcut(); // 0.2 s after the first: admitted
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("toggle"), QStringLiteral("copy"), QStringLiteral("toggle")}));
}

TEST_F(ShortcutActionsTest, CopyFeedbackLastsTwoSecondsAfterTheNewestCopy) {
    actions->copyLatestFromShortcut();
    // An empty optional means that no feedback is showing, while one holding false means that the
    // copy failed. The plain EXPECT_FALSE checks on this value therefore test for emptiness, not
    // for failure.
    EXPECT_EQ(actions->latestCopySucceeded(), std::optional<bool>(true));
    EXPECT_EQ(titleUpdates, 1);
    time.advance(1.5);
    // Without this the second copy would fall within the gate's interval, since advancing the
    // manual time does not move the uptime.
    uptime += 1.5;
    copyResult = false;
    actions->copyLatestFromShortcut();
    EXPECT_EQ(actions->latestCopySucceeded(), std::optional<bool>(false));
    time.advance(0.6); // 2.1 s after the first: the first one's reset does nothing
    EXPECT_EQ(actions->latestCopySucceeded(), std::optional<bool>(false));
    EXPECT_EQ(titleUpdates, 2);
    // The second copy was at 1.5 s, so its feedback ends at 3.5 s. The title has then changed
    // three times: once for each copy and once for the reset. The first copy's expired reset added
    // none.
    time.advance(1.4); // 2 s after the second
    EXPECT_FALSE(actions->latestCopySucceeded());
    EXPECT_EQ(titleUpdates, 3);
}

} // namespace

// The outcome shows when the copy has ended, not when it was asked for, and lasts from then.
TEST_F(ShortcutActionsTest, CopyFeedbackWaitsForTheCopyToEnd) {
    copyEndsAtOnce = false;
    actions->copyLatestFromShortcut();
    EXPECT_FALSE(actions->latestCopySucceeded());
    EXPECT_EQ(titleUpdates, 0);
    time.advance(1.5);
    ASSERT_TRUE(pendingCopy);
    pendingCopy(false);
    EXPECT_EQ(actions->latestCopySucceeded(), std::optional<bool>(false));
    EXPECT_EQ(titleUpdates, 1);
    // The copy ended 1.5 s after it was asked for. If the duration were counted from the request,
    // the feedback would already be gone at this point.
    time.advance(ShortcutActions::copyFeedbackDuration - 0.1);
    EXPECT_EQ(actions->latestCopySucceeded(), std::optional<bool>(false));
    time.advance(0.1);
    EXPECT_FALSE(actions->latestCopySucceeded());
}
