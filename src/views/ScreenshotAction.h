#pragma once

#include <QList>
#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

// The actions a user can take on screenshots, in the order menus and guides list them.
enum class ScreenshotAction {
    preview,
    copy,
    copyText,
    markup,
    pin,
    compare,
    openExternally,
    reveal,
    saveDesktop,
    takeDown,
    restore,
    remove,
    trash,
    undo,
    moveLeft,
    moveRight,
};

// Every action, in declaration order.
QList<ScreenshotAction> allScreenshotActions();

// The case name ("copyText"), stable across releases.
QString rawValue(ScreenshotAction action);
// The action whose case name is rawValue exactly; none for any other string.
std::optional<ScreenshotAction> screenshotActionFromRawValue(const QString &rawValue);

// The title in the user's current language.
QString title(ScreenshotAction action);
// The pin action's title when every card it applies to is already pinned.
QString unpinTitle();
// The title of the Export submenu.
QString exportTitle();

// The keyboard shortcut as shown to the user ("Ctrl+Shift+C"); none for actions without one.
std::optional<QString> shortcut(ScreenshotAction action);
// The title, followed by " · " and the shortcut when there is one.
QString help(ScreenshotAction action);

// The action bound to a key press. The key is physical: the native scan code (the X keycode) when the
// platform gives one, else the Qt key. The modifiers, reduced to Shift, Ctrl, Alt and Meta, must equal the
// action's exactly. None when no action is bound to the combination.
std::optional<ScreenshotAction> matchScreenshotAction(quint32 nativeScanCode, int qtKey,
                                                      Qt::KeyboardModifiers modifiers);
std::optional<ScreenshotAction> matchScreenshotAction(const QKeyEvent &event);
