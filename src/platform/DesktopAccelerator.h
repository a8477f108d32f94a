#pragma once

#include "GlobalHotKeys.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Key combinations as the desktops write them in their settings ("<Primary><Alt>t", "<Control><Alt>T",
// "<Ctrl><Shift>Print"), so that a combination of ours can be compared with the desktop's own bindings.
namespace DesktopAccelerator {

// The combination an accelerator names; nothing for an empty or disabled one or for a key that is not a
// single Latin-1 character (only those can clash with our letter shortcuts). Modifier names are compared
// without regard to case; Primary, Control, Ctrl and Ctl are Ctrl; Alt and Mod1 are Alt; Super, Meta and
// Mod4 are Meta.
std::optional<KeyCombination> parse(const QString &accelerator);

// The form GNOME's custom keybindings store: "<Control><Alt>t".
QString text(const KeyCombination &keys);

// The form of a sway or i3 "bindsym": "Ctrl+Alt+t".
QString bindsymText(const KeyCombination &keys);

// Who holds a combination in Xfce's keyboard shortcuts channel (the xfconf file
// xfce4-keyboard-shortcuts.xml): the command for an application shortcut, the window manager action for
// one of xfwm4's; nothing when the file binds the combination to nothing. Where the channel's "custom"
// list says "override", it replaces the "default" list, as xfsettingsd and xfwm4 read it.
std::optional<QString> xfceHolder(const QByteArray &channelXml, const KeyCombination &keys);

} // namespace DesktopAccelerator
