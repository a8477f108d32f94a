#include "GlobalShortcuts.h"

#include "Languages.h"
#include "ReceptionStatus.h"
#include "Texts.h"

#include <QPointer>

namespace {
const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

quint32 keysymOf(const QString &raw) {
    return raw.at(0).toLower().unicode(); // Latin-1 keysyms are their characters
}
} // namespace

KeyCombination keyCombination(ShelfShortcut shortcut) {
    return {keysymOf(rawValue(shortcut)), ctrlAlt};
}

std::optional<KeyCombination> keyCombination(CopyLatestShortcut shortcut) {
    if (shortcut == CopyLatestShortcut::off)
        return std::nullopt;
    return KeyCombination{keysymOf(rawValue(shortcut)), ctrlAlt};
}

GlobalShortcuts::GlobalShortcuts(GlobalHotKeys &hotKeys, ReceptionStatus &status, QObject *parent)
    : QObject(parent)
    , m_hotKeys(hotKeys)
    , m_status(status) {}

GlobalShortcuts::~GlobalShortcuts() = default;

void GlobalShortcuts::registerShortcut(ShelfShortcut shortcut) {
    m_shelf.reset(); // released before the new one is made
    QPointer<GlobalShortcuts> self(this);
    m_shelf = m_hotKeys.registerKey(keyCombination(shortcut), [self] {
        if (self && self->onShelfShortcut)
            self->onShelfShortcut();
    });
    m_status.setShortcutIssue(issueText(*m_shelf, preferredLanguages()));
}

void GlobalShortcuts::registerCopyLatestShortcut(CopyLatestShortcut shortcut) {
    m_copyLatest.reset();
    const std::optional<KeyCombination> keys = keyCombination(shortcut);
    if (!keys) {
        m_status.setCopyLatestShortcutIssue(std::nullopt);
        return;
    }
    QPointer<GlobalShortcuts> self(this);
    m_copyLatest = m_hotKeys.registerKey(*keys, [self] {
        if (self && self->onCopyLatestShortcut)
            self->onCopyLatestShortcut();
    });
    m_status.setCopyLatestShortcutIssue(issueText(*m_copyLatest, preferredLanguages()));
}

void GlobalShortcuts::unregisterAll() {
    m_shelf.reset();
    m_copyLatest.reset();
}

std::optional<QString> GlobalShortcuts::issueText(const HotKeyHandle &handle, const QStringList &languages) {
    if (handle.isRegistered())
        return std::nullopt;
    const QString keys =
        shortcutText(QStringLiteral("⌃⌥") + QChar(char16_t(handle.combination().keysym)).toUpper());
    switch (handle.problem()) {
    case HotKeyProblem::taken:
        return localized(
            keys + QStringLiteral(" is already used by another application. Choose another shortcut."),
            keys + QStringLiteral(" ya lo usa otra aplicación. Elige otro atajo."),
            keys + QStringLiteral(" 已被其他应用占用，请选择其他快捷键。"), languages);
    case HotKeyProblem::unavailable:
        return localized(QStringLiteral("Global shortcuts are not available in this session, so ") + keys +
                             QStringLiteral(" works only while Vormelic has the keyboard."),
                         QStringLiteral("Los atajos globales no están disponibles en esta sesión: ") + keys +
                             QStringLiteral(" solo funciona cuando Vormelic tiene el teclado."),
                         QStringLiteral("此会话不支持全局快捷键，") + keys +
                             QStringLiteral(" 仅在 Vormelic 获得键盘焦点时有效。"),
                         languages);
    case HotKeyProblem::unknownKey:
    case HotKeyProblem::failed:
    case HotKeyProblem::none:
        break;
    }
    return localized(keys + QStringLiteral(" could not be registered as a global shortcut."),
                     QStringLiteral("No se pudo registrar ") + keys + QStringLiteral(" como atajo global."),
                     QStringLiteral("无法将 ") + keys + QStringLiteral(" 注册为全局快捷键。"), languages);
}
