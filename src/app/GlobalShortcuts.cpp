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
    , m_status(status) {
    // A shortcut that loses its key (a keyboard layout without the letter) says so until it gets it back.
    connect(&m_hotKeys, &GlobalHotKeys::heldChanged, this, [this](quint32 id) {
        if (m_shelf && m_shelf->id() == id)
            m_status.setShortcutIssue(issueText(*m_shelf, preferredLanguages()));
        if (m_copyLatest && m_copyLatest->id() == id)
            m_status.setCopyLatestShortcutIssue(copyLatestIssueText(*m_copyLatest, preferredLanguages()));
    });
}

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
    m_status.setCopyLatestShortcutIssue(copyLatestIssueText(*m_copyLatest, preferredLanguages()));
}

void GlobalShortcuts::unregisterAll() {
    m_shelf.reset();
    m_copyLatest.reset();
}

std::optional<QString> GlobalShortcuts::issueText(const HotKeyHandle &handle, const QStringList &languages) {
    if (handle.isRegistered())
        return std::nullopt;
    // One text for every reason (taken, no global shortcuts in this session, …); the log has the reason.
    return localized(
        QStringLiteral("Shortcut unavailable. Choose another combination; the menu still opens the shelf."),
        QStringLiteral("Atajo no disponible. Elige otro."),
        QStringLiteral("快捷键无法注册，请换一个组合；仍可通过菜单展开截图架。"), languages);
}

std::optional<QString> GlobalShortcuts::copyLatestIssueText(const HotKeyHandle &handle,
                                                            const QStringList &languages) {
    if (handle.isRegistered())
        return std::nullopt;
    return localized(QStringLiteral("Copy shortcut unavailable. Choose another combination."),
                     QStringLiteral("Atajo de copia no disponible. Elige otro."),
                     QStringLiteral("复制快捷键无法注册，请换一个组合。"), languages);
}
