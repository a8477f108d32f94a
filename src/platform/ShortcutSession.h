#pragma once

#include "GlobalHotKeys.h"

#include <QString>

#include <memory>
#include <optional>

class Defaults;

// What decides where global shortcuts come from in this session.
struct SessionFacts {
    QString platformName; // Qt's platform plugin ("xcb", "wayland", "offscreen")
    QString sessionType;  // XDG_SESSION_TYPE
    bool waylandDisplay = false;
    QString currentDesktop;        // XDG_CURRENT_DESKTOP, ':'-separated
    bool swaySocket = false;       // SWAYSOCK
    bool gnomeKeybindings = false; // GNOME's keybinding schemas are installed
    bool kdeGlobalAccel = false;   // KDE's shortcut service is on the session bus

    // The facts of the running process.
    static SessionFacts current();
};

// Where the global shortcuts of a session come from.
enum class ShortcutBackend {
    x11Grabs,                // an X11 session: the program grabs its keys
    gnomeKeybindings,        // GNOME without key grabs (Wayland): custom keybindings run the command line
    kdeGlobalAccel,          // Plasma on Wayland: KDE's shortcut service
    compositorConfiguration, // sway: the user binds the command line in the compositor's configuration
    none,                    // nothing can give the program global shortcuts
};

ShortcutBackend chooseShortcutBackend(const SessionFacts &facts);
// For the log: why the session has no global shortcuts of its own ("" for x11Grabs).
QString shortcutBackendReason(ShortcutBackend backend, const SessionFacts &facts);

// The command that starts this program, for a desktop that runs it: its name where PATH finds this very
// program, else its absolute path, quoted for a shell where it needs to be.
QString programCommand();
QString programCommand(const QString &applicationFile, const QString &foundOnPath);

// Where the desktop of a session (XDG_CURRENT_DESKTOP) keeps the bindings that can take a combination from
// us: Xfce's keyboard shortcuts channel, GNOME's keybindings, KDE's shortcut service. Only the session's
// own desktop is asked: another desktop installed beside it binds nothing here.
enum class ShortcutHolderSource { none, xfce, gnome, kde };
ShortcutHolderSource shortcutHolderSource(const QString &currentDesktop);

// Who on this desktop holds a combination that could not be registered: Xfce's keyboard shortcuts (the
// user's xfconf file, then the system's) in an Xfce session, GNOME's bindings in a GNOME session, KDE's
// shortcut service in a Plasma session; nothing when none says. Reads other programs' files and waits for
// another process: call it off the main thread.
std::optional<QString> desktopShortcutHolder(const KeyCombination &keys);
