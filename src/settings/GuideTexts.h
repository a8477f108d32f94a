#pragma once

#include "ScreenshotAction.h"
#include "Shortcuts.h"

#include <QList>
#include <QString>
#include <QStringList>

// One line of the actions-and-shortcuts guide: a key text and what it does. Neither is interactive. The id
// names the row ("shelfShortcut", "paste", ...; the action rows use the action's raw value).
struct GuideRow {
    QString id;
    QString key;
    QString description;
};

// One group box of the guide with its rows and the captions under them.
struct GuideGroup {
    QString id;
    QString title;
    QList<GuideRow> rows;
    QStringList captions;
};

// The guide's texts in the user's current language, keys in the form shown here ("Ctrl+Alt+T").
namespace GuideTexts {

// The actions of the table listed in the third group, in this order.
const QList<ScreenshotAction> &actionRows();

QString title();
QString note();
QString shortcutSettingsButton();
QString closeButton();

// The keys of the two global shortcuts as currently chosen.
QString shelfShortcutKey(ShelfShortcut shortcut);
QString copyLatestKey(CopyLatestShortcut shortcut);

// The three groups, with the two global shortcuts as given. Without a status menu (no tray shows it) no
// caption sends the user to it.
QList<GuideGroup> groups(ShelfShortcut shelfShortcut, CopyLatestShortcut copyLatestShortcut,
                         bool menuAvailable = true);

} // namespace GuideTexts
