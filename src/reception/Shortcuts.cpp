#include "Shortcuts.h"

#include "Languages.h"

#include <QStringList>

namespace {
QString keyTitle(const QString &raw) {
    // Control-Option with the upper-case letter, in the form keys are written here.
    return shortcutText(QStringLiteral("⌃⌥") + raw.toUpper());
}
} // namespace

QString rawValue(ShelfShortcut shortcut) {
    switch (shortcut) {
    case ShelfShortcut::t:
        return QStringLiteral("t");
    case ShelfShortcut::s:
        return QStringLiteral("s");
    case ShelfShortcut::p:
        return QStringLiteral("p");
    }
    return QStringLiteral("t");
}

QString rawValue(CopyLatestShortcut shortcut) {
    switch (shortcut) {
    case CopyLatestShortcut::c:
        return QStringLiteral("c");
    case CopyLatestShortcut::v:
        return QStringLiteral("v");
    case CopyLatestShortcut::l:
        return QStringLiteral("l");
    case CopyLatestShortcut::off:
        return QStringLiteral("off");
    }
    return QStringLiteral("c");
}

std::optional<ShelfShortcut> shelfShortcutFromRaw(const QString &raw) {
    for (const ShelfShortcut shortcut : allShelfShortcuts())
        if (rawValue(shortcut) == raw)
            return shortcut;
    return std::nullopt;
}

std::optional<CopyLatestShortcut> copyLatestShortcutFromRaw(const QString &raw) {
    for (const CopyLatestShortcut shortcut : allCopyLatestShortcuts())
        if (rawValue(shortcut) == raw)
            return shortcut;
    return std::nullopt;
}

QList<ShelfShortcut> allShelfShortcuts() {
    return {ShelfShortcut::t, ShelfShortcut::s, ShelfShortcut::p};
}

QList<CopyLatestShortcut> allCopyLatestShortcuts() {
    return {CopyLatestShortcut::c, CopyLatestShortcut::v, CopyLatestShortcut::l, CopyLatestShortcut::off};
}

QString title(ShelfShortcut shortcut) {
    return keyTitle(rawValue(shortcut));
}

QString title(CopyLatestShortcut shortcut, const QStringList &languages) {
    if (shortcut == CopyLatestShortcut::off)
        return localized(QStringLiteral("Off"), QStringLiteral("Desactivado"), QStringLiteral("关闭"),
                         languages);
    return keyTitle(rawValue(shortcut));
}

QString title(CopyLatestShortcut shortcut) {
    if (shortcut == CopyLatestShortcut::off)
        return localized(QStringLiteral("Off"), QStringLiteral("Desactivado"), QStringLiteral("关闭"));
    return keyTitle(rawValue(shortcut));
}

QString shortcutText(const QString &glyphs) {
    QStringList parts;
    QString key;
    for (const QChar c : glyphs) {
        switch (c.unicode()) {
        case 0x2318: // ⌘ Command
        case 0x2303: // ⌃ Control
            if (!parts.contains(QStringLiteral("Ctrl")))
                parts << QStringLiteral("Ctrl");
            break;
        case 0x2325: // ⌥ Option
            parts << QStringLiteral("Alt");
            break;
        case 0x21E7: // ⇧ Shift
            parts << QStringLiteral("Shift");
            break;
        default:
            key += c;
        }
    }
    // Modifiers in the usual order: Ctrl, Alt, Shift.
    QStringList ordered;
    for (const QString &name : {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift")})
        if (parts.contains(name))
            ordered << name;
    if (!key.isEmpty())
        ordered << key;
    return ordered.join(u'+');
}
