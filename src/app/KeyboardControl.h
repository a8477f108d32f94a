#pragma once

#include "Pegged.h"

#include <QObject>
#include <Qt>

#include <functional>

class IncomingSettings;
class Line;
class QKeyEvent;
class QWindow;

// One key press as keyboard control sees it.
struct KeyPress {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    quint32 nativeScanCode = 0; // the X keycode when the platform gives one
    bool autoRepeat = false;

    static KeyPress from(const QKeyEvent &event);
};

// The application's own key handling: the two global shortcuts and Ctrl+, while one of our windows has the
// keyboard, and the shelf's keys while it is in keyboard mode. Installed once on the application as an event
// filter; monitor() and handleKey() are its two steps, callable directly. What belongs to the delegate is
// reached through the callbacks (empty ones do nothing; empty questions answer false).
class KeyboardControl : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<bool()> isTrackingMenu;
        std::function<void()> toggleFromShortcut;     // gated (ShortcutActions)
        std::function<void()> copyLatestFromShortcut; // gated (ShortcutActions)
        std::function<void()> showSettings; // make the status item visible, then the settings window
        // Keyboard mode is on, the panel is the active window, and the key's window is the panel (or none).
        std::function<bool(QWindow *)> handlesShelfKeys;
        // Every key that reaches the shelf: last interaction = now, retract hold = now + 1.5 s.
        std::function<void()> renewHold;
        std::function<void()> hideShelf;                    // setRevealed(false)
        std::function<void(const QList<Pegged> &)> preview; // the workflow windows' preview
    };

    KeyboardControl(Line &line, IncomingSettings &settings, Callbacks callbacks, QObject *parent = nullptr);

    // The key monitor: true when the key was used and is to be swallowed. `window` is the window the key
    // went to (none when not known).
    bool monitor(const KeyPress &key, QWindow *window = nullptr);
    // The shelf's keys in keyboard mode: true when handled.
    bool handleKey(const KeyPress &key);

    // The model side of starting keyboard control: with no live card focused, focus and select the newest;
    // then show the keyboard hint.
    static void beginSession(Line &line);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Line &m_line;
    IncomingSettings &m_settings;
    Callbacks m_callbacks;
};
