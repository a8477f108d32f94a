#include "GlobalShortcuts.h"

#include "BackgroundThread.h"
#include "Languages.h"
#include "Log.h"
#include "MainThread.h"
#include "ReceptionStatus.h"
#include "ShortcutSession.h"

#include <QSystemTrayIcon>

namespace {
const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

quint32 keysymOf(const QString &raw) {
    return raw.at(0).toLower().unicode(); // Latin-1 keysyms are their characters
}

QString join(const QStringList &sentences, const QStringList &languages) {
    // Chinese sentences end in their own full stop and need no space between them.
    return sentences.join(localized(QStringLiteral(" "), QStringLiteral(" "), QString(), languages));
}

QString noShortcutsHere(const QStringList &languages) {
    return localized(QStringLiteral("This session gives programs no global shortcuts."),
                     QStringLiteral("Esta sesión no ofrece atajos globales a los programas."),
                     QStringLiteral("当前会话不向程序提供全局快捷键。"), languages);
}

QString addLine(const HotKeyHandle &handle, const QStringList &languages) {
    const QString keys = handle.combination().text();
    return localized(QStringLiteral("To use %1, add this line to the compositor’s configuration: %2"),
                     QStringLiteral("Para usar %1, añade esta línea a la configuración del compositor: %2"),
                     QStringLiteral("要使用 %1，请在合成器配置中添加这一行：%2"), languages)
        .arg(keys, handle.configurationLine());
}

QString heldBy(const HotKeyHandle &handle, const QString &holder, const QStringList &languages) {
    return localized(QStringLiteral("%1 is taken by %2."), QStringLiteral("%1 está ocupado por %2."),
                     QStringLiteral("%1 已被 %2 占用。"), languages)
        .arg(handle.combination().text(), holder);
}

// The issue of a shortcut that is not registered: where the session gives no shortcuts at all, that and what
// still works (when anything does) and the line to add where the compositor takes one; where only this
// combination failed, the advice to choose another and who holds it, when known. None for a registered one.
std::optional<QString> describeIssue(const HotKeyHandle &handle, const QStringList &languages,
                                     const ShortcutSituation &situation, const QString &stillWorks,
                                     const QString &chooseAnother) {
    if (handle.isRegistered())
        return std::nullopt;
    QStringList sentences;
    if (handle.problem() == HotKeyProblem::unavailable) {
        sentences << noShortcutsHere(languages);
        if (!stillWorks.isEmpty())
            sentences << stillWorks;
        if (!handle.configurationLine().isEmpty())
            sentences << addLine(handle, languages);
    } else {
        sentences << chooseAnother;
        if (!situation.holder.isEmpty())
            sentences << heldBy(handle, situation.holder, languages);
    }
    return join(sentences, languages);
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
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    findHolder = [](const KeyCombination &keys) { return desktopShortcutHolder(keys); };
    // A shortcut that loses its key (a keyboard layout without the letter) says so until it gets it back.
    connect(&m_hotKeys, &GlobalHotKeys::heldChanged, this, [this](quint32 id) {
        if (m_shelf && m_shelf->id() == id)
            m_status.setShortcutIssue(issueText(*m_shelf, preferredLanguages()));
        if (m_copyLatest && m_copyLatest->id() == id)
            m_status.setCopyLatestShortcutIssue(copyLatestIssueText(*m_copyLatest, preferredLanguages()));
    });
}

GlobalShortcuts::~GlobalShortcuts() = default;

HotKeyAction GlobalShortcuts::shelfAction(const QStringList &languages) {
    return {QStringLiteral("toggle-shelf"),
            QStringLiteral("Vormelic: ") + localized(QStringLiteral("Show / hide the shelf"),
                                                     QStringLiteral("Mostrar / ocultar"),
                                                     QStringLiteral("展开或收起截图架"), languages)};
}

HotKeyAction GlobalShortcuts::copyLatestAction(const QStringList &languages) {
    return {QStringLiteral("copy-latest"),
            QStringLiteral("Vormelic: ") + localized(QStringLiteral("Copy latest screenshot"),
                                                     QStringLiteral("Copiar última captura"),
                                                     QStringLiteral("复制最新截图"), languages)};
}

void GlobalShortcuts::registerShortcut(ShelfShortcut shortcut) {
    m_shelf.reset(); // released before the new one is made
    m_shelfHolder.clear();
    m_shelf = m_hotKeys.registerKey(keyCombination(shortcut), shelfAction(preferredLanguages()),
                                    MainThread::guarded(this, [](GlobalShortcuts &shortcuts) {
                                        if (shortcuts.onShelfShortcut)
                                            shortcuts.onShelfShortcut();
                                    }));
    publishShelfIssue();
    lookUpHolder(*m_shelf, true);
}

void GlobalShortcuts::registerCopyLatestShortcut(CopyLatestShortcut shortcut) {
    m_copyLatest.reset();
    m_copyLatestHolder.clear();
    const std::optional<KeyCombination> keys = keyCombination(shortcut);
    if (!keys) {
        m_status.setCopyLatestShortcutIssue(std::nullopt);
        return;
    }
    m_copyLatest = m_hotKeys.registerKey(*keys, copyLatestAction(preferredLanguages()),
                                         MainThread::guarded(this, [](GlobalShortcuts &shortcuts) {
                                             if (shortcuts.onCopyLatestShortcut)
                                                 shortcuts.onCopyLatestShortcut();
                                         }));
    publishCopyLatestIssue();
    lookUpHolder(*m_copyLatest, false);
}

void GlobalShortcuts::unregisterAll() {
    m_shelf.reset();
    m_copyLatest.reset();
    m_hotKeys.finish();
}

GlobalShortcuts::Situation GlobalShortcuts::situation(const HotKeyHandle &handle,
                                                      const QString &holder) const {
    return {!trayAvailable || trayAvailable(), handle.holder().isEmpty() ? holder : handle.holder()};
}

void GlobalShortcuts::publishShelfIssue() {
    if (m_shelf)
        m_status.setShortcutIssue(
            issueText(*m_shelf, preferredLanguages(), situation(*m_shelf, m_shelfHolder)));
}

void GlobalShortcuts::publishCopyLatestIssue() {
    if (m_copyLatest)
        m_status.setCopyLatestShortcutIssue(copyLatestIssueText(
            *m_copyLatest, preferredLanguages(), situation(*m_copyLatest, m_copyLatestHolder)));
}

void GlobalShortcuts::lookUpHolder(const HotKeyHandle &handle, bool shelf) {
    if (handle.problem() != HotKeyProblem::taken || !handle.holder().isEmpty() || !findHolder)
        return;
    const quint32 id = handle.id();
    BackgroundThread::run(
        this, [find = findHolder, keys = handle.combination()] { return find(keys); },
        [id, shelf](GlobalShortcuts &shortcuts, const std::optional<QString> &holder) {
            const std::unique_ptr<HotKeyHandle> &current = shelf ? shortcuts.m_shelf : shortcuts.m_copyLatest;
            if (!holder || !current || current->id() != id)
                return; // nothing known, or the choice has changed since
            (shelf ? shortcuts.m_shelfHolder : shortcuts.m_copyLatestHolder) = *holder;
            qCInfo(lcLine).noquote() << "Global shortcut" << current->combination().text() << "is held by"
                                     << *holder;
            if (shelf)
                shortcuts.publishShelfIssue();
            else
                shortcuts.publishCopyLatestIssue();
        });
}

std::optional<QString> GlobalShortcuts::issueText(const HotKeyHandle &handle, const QStringList &languages,
                                                  const Situation &situation) {
    const QString stillWorks = situation.trayAvailable
                                   ? localized(QStringLiteral("The menu still opens the shelf."),
                                               QStringLiteral("El menú aún abre el estante."),
                                               QStringLiteral("仍可通过菜单展开截图架。"), languages)
                                   : localized(QStringLiteral("Run “%1” to show the shelf."),
                                               QStringLiteral("Ejecuta «%1» para mostrar el estante."),
                                               QStringLiteral("运行“%1”即可展开截图架。"), languages)
                                         .arg(QStringLiteral("vormelic --toggle-shelf"));
    const QString chooseAnother =
        situation.trayAvailable
            ? localized(
                  QStringLiteral(
                      "Shortcut unavailable. Choose another combination; the menu still opens the shelf."),
                  QStringLiteral("Atajo no disponible. Elige otro."),
                  QStringLiteral("快捷键无法注册，请换一个组合；仍可通过菜单展开截图架。"), languages)
            : localized(QStringLiteral("Shortcut unavailable. Choose another combination."),
                        QStringLiteral("Atajo no disponible. Elige otro."),
                        QStringLiteral("快捷键无法注册，请换一个组合。"), languages);
    return describeIssue(handle, languages, situation, stillWorks, chooseAnother);
}

std::optional<QString> GlobalShortcuts::copyLatestIssueText(const HotKeyHandle &handle,
                                                            const QStringList &languages,
                                                            const Situation &situation) {
    const QString stillWorks = situation.trayAvailable
                                   ? localized(QStringLiteral("The menu still copies the latest screenshot."),
                                               QStringLiteral("El menú aún copia la última captura."),
                                               QStringLiteral("仍可通过菜单复制最新截图。"), languages)
                                   : QString();
    const QString chooseAnother =
        localized(QStringLiteral("Copy shortcut unavailable. Choose another combination."),
                  QStringLiteral("Atajo de copia no disponible. Elige otro."),
                  QStringLiteral("复制快捷键无法注册，请换一个组合。"), languages);
    return describeIssue(handle, languages, situation, stillWorks, chooseAnother);
}
