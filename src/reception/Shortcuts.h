#pragma once

#include <QList>
#include <QString>

#include <optional>

// The letter of the show-or-hide-shelf global shortcut, always with Ctrl+Alt.
enum class ShelfShortcut { t, s, p };

// The letter of the copy-latest global shortcut with Ctrl+Alt, or no shortcut at all.
enum class CopyLatestShortcut { c, v, l, off };

// Stored raw values ("t", "s", "p" / "c", "v", "l", "off") and back; any other string gives nothing.
QString rawValue(ShelfShortcut shortcut);
QString rawValue(CopyLatestShortcut shortcut);
std::optional<ShelfShortcut> shelfShortcutFromRaw(const QString &raw);
std::optional<CopyLatestShortcut> copyLatestShortcutFromRaw(const QString &raw);

// Every case in its order.
QList<ShelfShortcut> allShelfShortcuts();
QList<CopyLatestShortcut> allCopyLatestShortcuts();

// The label of a choice in pickers and guides: "Ctrl+Alt+T" and the like; off is "Off" in the user's
// language.
QString title(ShelfShortcut shortcut);
QString title(CopyLatestShortcut shortcut);
QString title(CopyLatestShortcut shortcut, const QStringList &languages);

// Shortcut texts written with the other platform's key glyphs ("⌘⇧C", "⌃⌥T") in the form shown here
// ("Ctrl+Shift+C", "Ctrl+Alt+T").
QString shortcutText(const QString &glyphs);
