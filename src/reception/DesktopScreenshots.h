#pragma once

#include "ScreenshotPreferences.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// What the running desktop is made of, as far as its screenshots go. Read once from the environment, the
// user's processes and the programs on PATH; tests fill it by hand.
struct DesktopProbe {
    QStringList desktops; // XDG_CURRENT_DESKTOP's entries (else XDG_SESSION_DESKTOP, DESKTOP_SESSION)
    QStringList running;  // command names of the user's processes; empty when unknown
    std::function<bool(const QString &program)> installed; // whether a program is on PATH
    QString configFolder;                                  // $XDG_CONFIG_HOME
    QString picturesFolder; // the XDG Pictures folder; empty when the desktop has none
    QString homeFolder;
    QString language;     // the desktop's message language, e.g. "es_ES.UTF-8"
    QString schemaFolder; // GSettings schemas to use instead of the installed ones (tests)

    static DesktopProbe current();
};

// How the running desktop takes its screenshots.
enum class DesktopKind {
    gnomeShell, // GNOME Shell 42 and later: saves into Pictures/Screenshots itself, no setting for the folder
    plasma,     // KDE Plasma: Spectacle
    xfce,       // Xfce: xfce4-screenshooter
    other,      // any other desktop: whichever known tool is installed
};

DesktopKind detectDesktop(const DesktopProbe &probe);

// The tools that take the desktop's screenshots and can be redirected, for the detected desktop; only
// installed ones. Flameshot counts on every desktop, since people install it to replace the desktop's own.
std::vector<std::unique_ptr<ScreenshotTool>> desktopScreenshotTools(const DesktopProbe &probe);
std::vector<std::unique_ptr<ScreenshotTool>> desktopScreenshotTools();

// GNOME Shell's screenshot folder: "Screenshots" in the desktop's language under Pictures (the home folder
// when there is no Pictures folder). An existing folder of one of the known names wins over a guess.
QString gnomeShellScreenshotFolder(const DesktopProbe &probe);
// The folder the system reads the desktop's screenshots from instead of redirecting them: GNOME Shell's
// folder on GNOME Shell, else empty.
QString desktopScreenshotFolder(const DesktopProbe &probe);
QString desktopScreenshotFolder();
// A folder worth offering as a watched folder when nothing can be taken over: an existing screenshot folder
// under Pictures, else empty.
QString offeredScreenshotFolder(const DesktopProbe &probe);
QString offeredScreenshotFolder();
