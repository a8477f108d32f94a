/*
 * Sends synthetic wheel and key events to the settings, setup, help and shortcuts windows and
 * checks how widgets, stored settings and window visibility respond. One ReceptionWindows, built
 * over the state inherited from WindowsFixture, owns the windows; a test shows one through it,
 * fetches it by key and finds children by object name. Wheel events enter at the native window,
 * not at the picker, so Qt's routing and propagation to parents take part in the result. The wheel
 * and close tests wait until a window is exposed or active before sending input, because geometry
 * and focus are not settled earlier.
 */
#include "KeyedWindows.h"
#include "ReceptionWindows.h"
#include "SetupProgress.h"
#include "WindowsFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace {
// Input that reaches the settings window as a user gives it: through the window, routed by Qt to the widget
// under the pointer or in focus.
class SettingsInputTest : public WindowsFixture {
protected:
    SettingsInputTest() { owner = std::make_unique<ReceptionWindows>(*settings, status, actions, workspace); }
    // The windows go while the settings, status, actions and workspace they were built from still
    // exist: the base class destroys those only after this body.
    ~SettingsInputTest() override { owner.reset(); }

    // A value-returning function cannot use ASSERT, so a window that is not exposed in time is
    // recorded as a failure and the test carries on with it.
    QWidget *showSettings() {
        owner->showSettings();
        QWidget *window = owner->windows().window(QStringLiteral("settings"));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    // One wheel notch (down when down is true) with the pointer at the centre of the widget.
    static void wheelOver(QWidget *window, QWidget *target, bool down) {
        const QPointF at = target->mapTo(window, target->rect().center());
        const QPointF global = window->mapToGlobal(at);
        // 120 is the angle delta of one wheel notch; negative turns the wheel down, which raises
        // the scroll bar's value. The pixel delta stays empty, so the angle alone decides the
        // distance.
        QWheelEvent wheel(at, global, QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As from the window system: routed to the widget under the pointer and passed on to its parents.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QCoreApplication::instance()->notify(window->windowHandle(), &wheel); // sendEvent would unmark it
    }

    // Turns settings of different types into strings so that a single list comparison covers them
    // all and a failure prints both states.
    QStringList storedChoices() const {
        return {QString::number(settings->autoReveal()), rawValue(settings->shortcut()),
                rawValue(settings->copyLatestShortcut()), QString::number(settings->pointerExitDelay()),
                QString::number(settings->idleRetractDelay())};
    }

    std::unique_ptr<ReceptionWindows> owner;
};

TEST_F(SettingsInputTest, WheelOverAPickerScrollsThePageAndChangesNoSetting) {
    QWidget *window = showSettings();
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->verticalScrollBar();
    // With a maximum of 0 the bar could not move, and the scroll checks below would fail for a
    // reason unrelated to the pickers.
    ASSERT_GT(bar->maximum(), 0) << "the page is taller than the window";
    const QStringList before = storedChoices();
    for (const char *name : {"arrivalPicker", "shortcutPicker", "copyLatestPicker", "pointerExitDelayPicker",
                             "idleDelayPicker"}) {
        SCOPED_TRACE(name);
        auto *picker = window->findChild<QComboBox *>(QString::fromLatin1(name));
        ASSERT_NE(picker, nullptr);
        // Unfocused comes first because the focus given in the second pass stays. The next picker
        // then starts unfocused, with the focus still on the one before it.
        for (const bool focused : {false, true}) {
            if (focused) {
                picker->setFocus(Qt::MouseFocusReason); // as after choosing with a click
                ASSERT_TRUE(picker->hasFocus());
            }
            const int index = picker->currentIndex();
            // Eight notches, the pointer kept over the picker, in the direction the page can still scroll.
            for (int notch = 0; notch < 8; ++notch) {
                scroll->ensureWidgetVisible(picker);
                // Picks a direction in which the bar can move: at value 0 it goes down, at the
                // maximum it goes up. Without this, a notch at the end of the page would leave the
                // value unchanged and look like a swallowed wheel.
                const bool down = bar->value() < bar->maximum();
                const int scrolled = bar->value();
                wheelOver(window, picker, down);
                EXPECT_NE(bar->value(), scrolled) << "the page scrolls under the pointer";
            }
            EXPECT_EQ(picker->currentIndex(), index);
            EXPECT_EQ(picker->hasFocus(), focused) << "the wheel neither takes nor drops the focus";
        }
    }
    EXPECT_EQ(storedChoices(), before);
}

// The counterpart of the wheel test: a picker that ignores the wheel must still obey the arrow
// keys. The key is sent to the window, so it reaches the picker through the focus alone, and one
// step down has to store the new shortcut at once.
TEST_F(SettingsInputTest, KeyboardStillChoosesInAFocusedPicker) {
    QWidget *window = showSettings();
    window->activateWindow();
    auto *picker = window->findChild<QComboBox *>(QStringLiteral("shortcutPicker"));
    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(settings->shortcut(), ShelfShortcut::s);
}
} // namespace

namespace {
TEST_F(SettingsInputTest, EscapeAndCtrlWCloseTheWindowsLikeTheirCloseButton) {
    QList<bool> reports;
    owner->onActivityChanged = [&](bool active) { reports << active; };
    // Each row names the member function that shows a window, the key to fetch it by and the key
    // press that has to close it.
    const struct {
        void (ReceptionWindows::*show)();
        const char *key;
        QKeyCombination keys;
    } cases[] = {
        {&ReceptionWindows::showSettings, "settings", QKeyCombination(Qt::Key_Escape)},
        {&ReceptionWindows::showSettings, "settings", QKeyCombination(Qt::CTRL, Qt::Key_W)},
        {&ReceptionWindows::showHelp, "help", QKeyCombination(Qt::Key_Escape)},
        {&ReceptionWindows::showSetup, "setup", QKeyCombination(Qt::CTRL, Qt::Key_W)},
        {&ReceptionWindows::showShortcuts, "shortcuts", QKeyCombination(Qt::Key_Escape)},
        {&ReceptionWindows::showShortcuts, "shortcuts", QKeyCombination(Qt::CTRL, Qt::Key_W)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        (owner.get()->*c.show)();
        QWidget *window = owner->windows().window(QString::fromLatin1(c.key));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget *focused = QApplication::focusWidget();
        // The key starts at the focused child, as real typing does, and has to get from there to
        // the window's close handling. The window itself receives it when nothing has the focus.
        QTest::keyClick(focused ? focused : window, c.keys.key(), c.keys.keyboardModifiers());
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(reports.last(), false);
    }
}
} // namespace

namespace {
TEST_F(SettingsInputTest, SetupAndTroubleshootingScrollAtTheirMinimumSizeInsteadOfClipping) {
    for (const auto &[show, key] :
         {std::pair{&ReceptionWindows::showHelp, "help"}, std::pair{&ReceptionWindows::showSetup, "setup"}}) {
        SCOPED_TRACE(key);
        language("zh-Hans"); // the longest lines
        // Large text, as a user with a larger desktop font has it.
        const QFont normal = QApplication::font();
        QFont large = normal;
        // A 10 pt desktop font becomes 18 pt here.
        large.setPointSizeF(normal.pointSizeF() * 1.8);
        QApplication::setFont(large);
        (owner.get()->*show)();
        // The application font is global state, so it is put back right after the window is shown
        // and does not reach later rows or tests.
        QApplication::setFont(normal);
        owner->setup().setStep(2); // the test step, the setup's tallest
        status.setLastIssue(QStringLiteral("A reception problem that the summary shows under the test."));
        QWidget *window = owner->windows().window(QString::fromLatin1(key));
        window->resize(window->minimumSize());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Lets the layout work queued by the new step, the issue text and the resize run before
        // any height is read.
        QCoreApplication::processEvents();
        auto *scroll = window->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page scrolls";
        for (QLabel *label : scroll->widget()->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(scroll->widget()) || !label->wordWrap() || label->text().isEmpty())
                continue;
            // A wrapping label needs more height as it gets narrower. Less than its height for the
            // present width means that lines are cut off, even if the page scrolls.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << "clipped: " << label->text().toStdString();
        }
        window->close();
    }
}
} // namespace
