#pragma once

#include "ScreenshotPreferences.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the running desktop is made of, as far as its screenshots go. Read once from the environment, the
// user's processes and the programs on PATH; tests fill it by hand.
struct DesktopProbe {
    QStringList desktops; // XDG_CURRENT_DESKTOP's entries (else XDG_SESSION_DESKTOP, DESKTOP_SESSION)
    QStringList running;  // command names of the user's processes; empty when unknown
    std::function<bool(const QString &program)> installed; // whether a program is on PATH
    QString configFolder;                                  // $XDG_CONFIG_HOME
    QStringList systemConfigFolders;                       // $XDG_CONFIG_DIRS, KConfig's system-wide files
    QString picturesFolder; // GLib's pictures folder (user-dirs.dirs); empty when unset or the home folder
    QString homeFolder;
    // The message locales gettext tries, in order (LANGUAGE's list, then LC_ALL, LC_MESSAGES or LANG), e.g.
    // "de_DE.UTF-8"; empty for the untranslated texts.
    QStringList messageLocales;
    QString localeFolder = QStringLiteral("/usr/share/locale"); // where the gettext catalogues are
    QString spectacleVersion; // the installed Spectacle's version, e.g. "22.12.3"; empty when unknown
    QString schemaFolder;     // GSettings schemas to use instead of the installed ones (tests)

    static DesktopProbe current();
};

// How the running desktop takes its screenshots.
enum class DesktopKind {
    gnomeShell, // GNOME Shell 42 and later: saves into its own folder (see below), no setting for the folder
    plasma,     // KDE Plasma: Spectacle
    xfce,       // Xfce: xfce4-screenshooter
    other,      // any other desktop: whichever known tool is installed
};

DesktopKind detectDesktop(const DesktopProbe &probe);

// The tools that take the desktop's screenshots and can be redirected, for the detected desktop; only
// installed ones. Flameshot counts on every desktop, since people install it to replace the desktop's own.
std::vector<std::unique_ptr<ScreenshotTool>> desktopScreenshotTools(const DesktopProbe &probe);
std::vector<std::unique_ptr<ScreenshotTool>> desktopScreenshotTools();

// GLib's pictures folder (g_get_user_special_dir, read again from user-dirs.dirs); empty when unset.
QString glibPicturesFolder();
// The locales gettext tries for messages, from the environment's LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
QStringList gettextLocales(const QString &language, const QString &lcAll, const QString &lcMessages,
                           const QString &lang);
// The translation of a message in a gettext catalogue (a .mo file); absent when it has none.
std::optional<QString> catalogueTranslation(const QByteArray &mo, const QByteArray &message);
// The name GNOME Shell gives its screenshot folder: "Screenshots" translated by its own catalogue (domain
// "gnome-shell") for the first message locale that has one, as gettext chooses; "Screenshots" otherwise.
QString gnomeShellFolderName(const DesktopProbe &probe);
// GNOME Shell's screenshot folder: GLib's pictures folder (the home folder when unset) and the name above.
QString gnomeShellScreenshotFolder(const DesktopProbe &probe);
// The folder the system reads the desktop's screenshots from instead of redirecting them: GNOME Shell's
// folder on GNOME Shell, else empty.
QString desktopScreenshotFolder(const DesktopProbe &probe);
QString desktopScreenshotFolder();
// A folder worth offering as a watched folder when nothing can be taken over: an existing screenshot folder
// under Pictures, else empty.
QString offeredScreenshotFolder(const DesktopProbe &probe);
QString offeredScreenshotFolder();
