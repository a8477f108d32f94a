#include "KeyboardControl.h"

#include "IncomingSettings.h"
#include "views/ActionFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace {

const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

KeyPress key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
    return KeyPress{qtKey, modifiers, 0, repeat};
}

class KeyboardControlTest : public ActionFixture {
protected:
    void SetUp() override {
        makeActionShelf();
        settings = std::make_unique<IncomingSettings>(settingsStore, inboxUrl(), QStringList{});
        KeyboardControl::Callbacks callbacks;
        callbacks.isTrackingMenu = [this] { return trackingMenu; };
        callbacks.toggleFromShortcut = [this] { calls << QStringLiteral("toggle"); };
        callbacks.copyLatestFromShortcut = [this] { calls << QStringLiteral("copyLatest"); };
        callbacks.showSettings = [this] { calls << QStringLiteral("settings"); };
        callbacks.handlesShelfKeys = [this](QWindow *) { return keyboardMode; };
        callbacks.renewHold = [this] { ++holds; };
        callbacks.hideShelf = [this] { calls << QStringLiteral("hide"); };
        callbacks.preview = [this](const QList<Pegged> &cards) {
            calls << QStringLiteral("preview:") + namesOf(cards).join(u',');
        };
        control = std::make_unique<KeyboardControl>(*line, *settings, callbacks);
    }

    QString focusedName() const {
        for (const Pegged &card : line->liveItems())
            if (line->focusedID() == card.id)
                return card.url.fileName().chopped(4);
        return {};
    }
    QStringList selectedNames() const { return namesOf(line->selectedItems()); }
    QStringList liveNames() const { return namesOf(line->liveItems()); }

    Defaults settingsStore;
    std::unique_ptr<IncomingSettings> settings;
    std::unique_ptr<KeyboardControl> control;
    bool trackingMenu = false;
    bool keyboardMode = true;
    QStringList calls;
    int holds = 0;
};

TEST_F(KeyboardControlTest, StartingWithNoFocusFocusesAndSelectsTheNewestCardAndShowsTheHint) {
    KeyboardControl::beginSession(*line);
    EXPECT_EQ(focusedName(), liveNames().last());
    EXPECT_EQ(selectedNames(), QStringList{liveNames().last()});
    EXPECT_TRUE(line->showsKeyboardHint());

    line->moveFocus(-1, false); // an existing focus is kept
    const QString focused = focusedName();
    KeyboardControl::beginSession(*line);
    EXPECT_EQ(focusedName(), focused);
}

TEST_F(KeyboardControlTest, ArrowsWalkTheFocusAndShiftExtends) {
    const QStringList live = liveNames();
    ASSERT_EQ(live.size(), 4);
    KeyboardControl::beginSession(*line); // focus on live[3]
    struct Case {
        KeyPress press;
        QString focus;
    };
    const Case walk[] = {
        {key(Qt::Key_Left), live[2]},
        {key(Qt::Key_Up), live[1]},
        {key(Qt::Key_Right), live[2]},
        {key(Qt::Key_Down), live[3]},
        {key(Qt::Key_Right), live[3]},                    // at the end
        {key(Qt::Key_Left, none, true), live[2]},         // auto-repeat walks too
        {key(Qt::Key_Left, Qt::KeypadModifier), live[1]}, // the keypad's arrows
    };
    for (const Case &c : walk) {
        EXPECT_TRUE(control->handleKey(c.press));
        EXPECT_EQ(focusedName(), c.focus);
    }
    EXPECT_EQ(selectedNames(), QStringList{live[1]});
    EXPECT_TRUE(control->handleKey(key(Qt::Key_Right, shift)));
    EXPECT_EQ(focusedName(), live[2]);
    EXPECT_EQ(selectedNames().size(), 2) << "Shift-Right extends the selection";
    EXPECT_TRUE(selectedNames().contains(live[1]) && selectedNames().contains(live[2]));
}

TEST_F(KeyboardControlTest, SelectAllOnlyWithCtrlAlone) {
    EXPECT_FALSE(control->handleKey(key(Qt::Key_A, ctrlShift)));
    EXPECT_TRUE(line->selectedItems().isEmpty());
    EXPECT_TRUE(control->handleKey(key(Qt::Key_A, ctrl)));
    EXPECT_EQ(line->selectedItems().size(), 4);
}

TEST_F(KeyboardControlTest, CardActionShortcutsActOnTheActionItems) {
    line->select(id("b"), false, false);
    EXPECT_FALSE(control->handleKey(key(Qt::Key_P, ctrl))) << "Ctrl+P without Shift passes";
    EXPECT_TRUE(control->handleKey(key(Qt::Key_P, ctrlShift, true))) << "a repeat is swallowed";
    EXPECT_FALSE(line->liveItems()[1].pinned);
    EXPECT_TRUE(control->handleKey(key(Qt::Key_P, ctrlShift)));
    bool bPinned = false;
    for (const Pegged &card : line->liveItems())
        if (card.id == id("b"))
            bPinned = card.pinned;
    EXPECT_TRUE(bPinned);

    EXPECT_FALSE(control->handleKey(key(Qt::Key_C, ctrlAlt))) << "Ctrl+Alt+C passes through";
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_TRUE(control->handleKey(key(Qt::Key_C, ctrl)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
    ASSERT_EQ(pasteboard.items().size(), 1) << "Ctrl+C copies the image";
    EXPECT_TRUE(control->handleKey(key(Qt::Key_C, ctrlShift)));
    ASSERT_EQ(recognizer.requests.size(), 1) << "Ctrl+Shift+C recognizes the text";
    EXPECT_EQ(recognizer.requests.first(), QList<QUrl>{line->selectedItems().first().url});
}

TEST_F(KeyboardControlTest, PlainKeysCopyPreviewRemoveAndHide) {
    line->select(id("c"), false, false);
    EXPECT_TRUE(control->handleKey(key(Qt::Key_Return, shift))) << "Shift-Return still copies";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_TRUE(control->handleKey(key(Qt::Key_Enter, Qt::KeypadModifier)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
    EXPECT_EQ(pasteboard.changeCount(), 2);
    EXPECT_TRUE(control->handleKey(key(Qt::Key_Space)));
    EXPECT_TRUE(control->handleKey(key(Qt::Key_Escape)));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("preview:c"), QStringLiteral("hide")}));

    EXPECT_TRUE(control->handleKey(key(Qt::Key_Backspace)));
    EXPECT_FALSE(liveNames().contains(QStringLiteral("c")));
    EXPECT_TRUE(line->canUndo());
    line->select(id("a"), false, false);
    EXPECT_TRUE(control->handleKey(key(Qt::Key_Delete)));
    EXPECT_FALSE(liveNames().contains(QStringLiteral("a")));
}

TEST_F(KeyboardControlTest, EveryKeyRenewsTheHoldHandledOrNot) {
    EXPECT_FALSE(control->handleKey(key(Qt::Key_X)));
    EXPECT_FALSE(control->handleKey(key(Qt::Key_Left, Qt::AltModifier)));
    EXPECT_FALSE(control->handleKey(key(Qt::Key_Left, Qt::MetaModifier)));
    EXPECT_TRUE(control->handleKey(key(Qt::Key_Left)));
    EXPECT_EQ(holds, 4);
}

TEST_F(KeyboardControlTest, MonitorTakesTheGlobalShortcutsAndSettingsOncePerPress) {
    keyboardMode = false;
    struct Case {
        KeyPress press;
        bool swallowed;
        QString call; // empty: none
    };
    const Case cases[] = {
        {key(Qt::Key_T, ctrlAlt), true, QStringLiteral("toggle")},
        {key(Qt::Key_T, ctrlAlt, true), true, {}},
        {key(Qt::Key_T, ctrlAlt | Qt::ShiftModifier), false, {}},
        {key(Qt::Key_T, ctrlAlt | Qt::KeypadModifier), true, QStringLiteral("toggle")},
        {key(Qt::Key_C, ctrlAlt), true, QStringLiteral("copyLatest")},
        {key(Qt::Key_C, ctrlAlt, true), true, {}},
        {key(Qt::Key_Comma, ctrl), true, QStringLiteral("settings")},
        {key(Qt::Key_Comma, ctrl, true), true, {}},
        {key(Qt::Key_Comma, ctrlShift), false, {}},
        {key(Qt::Key_Left), false, {}}, // not in keyboard mode
    };
    for (const Case &c : cases) {
        calls.clear();
        EXPECT_EQ(control->monitor(c.press), c.swallowed) << c.press.key;
        EXPECT_EQ(calls, c.call.isEmpty() ? QStringList{} : QStringList{c.call}) << c.press.key;
    }
    EXPECT_EQ(holds, 0);
}

TEST_F(KeyboardControlTest, MonitorFollowsTheChosenShortcutsAndTheMenu) {
    settings->setShortcut(ShelfShortcut::p);
    settings->setCopyLatestShortcut(CopyLatestShortcut::off);
    keyboardMode = false;
    EXPECT_FALSE(control->monitor(key(Qt::Key_T, ctrlAlt)));
    EXPECT_FALSE(control->monitor(key(Qt::Key_C, ctrlAlt)));
    EXPECT_TRUE(control->monitor(key(Qt::Key_P, ctrlAlt)));
    EXPECT_EQ(calls, QStringList{QStringLiteral("toggle")});

    trackingMenu = true;
    EXPECT_FALSE(control->monitor(key(Qt::Key_P, ctrlAlt)));
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(KeyboardControlTest, MonitorHandsShelfKeysOnInKeyboardMode) {
    EXPECT_TRUE(control->monitor(key(Qt::Key_Left)));
    EXPECT_EQ(holds, 1);
    EXPECT_FALSE(control->monitor(key(Qt::Key_X)));
    EXPECT_EQ(holds, 2);
}

class KeyRecorder : public QWidget {
public:
    int pressed = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        // The test's key clicks press the modifier keys first, as keys of their own.
        if (event->key() != Qt::Key_Control)
            ++pressed;
        event->ignore(); // let it propagate, as most widgets do with keys they do not use
    }
};

TEST_F(KeyboardControlTest, AsAnApplicationFilterItActsOncePerKeyAndSwallowsIt) {
    keyboardMode = false;
    QWidget window;
    auto *child = new KeyRecorder;
    child->setParent(&window);
    child->setFocusPolicy(Qt::StrongFocus);
    window.show();
    child->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    qApp->installEventFilter(control.get());

    QTest::keyClick(window.windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(calls, QStringList{QStringLiteral("settings")})
        << "once, though the key travels through two objects";
    EXPECT_EQ(child->pressed, 0) << "swallowed";
    QTest::keyClick(window.windowHandle(), Qt::Key_X);
    EXPECT_EQ(child->pressed, 1) << "other keys pass";
    qApp->removeEventFilter(control.get());
}

} // namespace
