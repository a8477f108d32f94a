#include "IncomingSettings.h"

#include "Defaults.h"
#include "FolderAccess.h"
#include "Log.h"
#include "MainThread.h"

#include <QDir>
#include <QVariantMap>

#include <algorithm>
#include <span>

namespace {
// A stored path list: not a list of strings reads as empty; paths that are not absolute are dropped.
QList<QUrl> storedFolders(const Defaults &defaults, const QString &key) {
    QList<QUrl> folders;
    for (const QString &path : defaults.stringListValue(key).value_or(QStringList{}))
        if (path.startsWith(u'/'))
            folders << FolderAccess::folderUrl(path);
    return IncomingSettings::unique(folders);
}

// Settings that are on unless the user switched them off: anything that does not read as a Boolean is on.
bool storedSwitch(const Defaults &defaults, const QString &key) {
    return defaults.booleanValue(key).value_or(true);
}

double validDelay(std::optional<double> seconds, std::span<const double> choices, double fallback) {
    if (seconds && std::find(choices.begin(), choices.end(), *seconds) != choices.end())
        return *seconds;
    return fallback;
}
} // namespace

IncomingSettings::IncomingSettings(Defaults &defaults, QUrl inboxFolder, QObject *parent)
    : IncomingSettings(defaults, std::move(inboxFolder), FolderAccess::protectedFolders(), parent) {}

IncomingSettings::IncomingSettings(Defaults &defaults, QUrl inboxFolder, QStringList protectedFolders,
                                   QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_inboxPath(FolderAccess::standardizedPath(inboxFolder))
    , m_resolvedInboxPath(FolderAccess::resolvedPath(m_inboxPath))
    , m_protectedFolders(std::move(protectedFolders)) {
    readStore();
    if (!m_defaults.boolValue(explicitFolderAccessKey))
        migrateProtectedFolders();
    write(pausedFoldersKey, FolderAccess::paths(m_pausedFolders));
    resolveFolderRecords();
}

IncomingSettings::~IncomingSettings() = default;

QList<QUrl> IncomingSettings::unique(const QList<QUrl> &urls) {
    return FolderAccess::unique(urls);
}

void IncomingSettings::readStore() {
    m_clipboardEnabled = m_defaults.boolValue(clipboardKey);
    m_folders = storedFolders(m_defaults, foldersKey);
    m_pausedFolders = storedFolders(m_defaults, pausedFoldersKey);

    const QVariant records = m_defaults.value(folderRecordsKey);
    if (records.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = records.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QByteArray) {
                m_folderRecords.clear();
                break;
            }
            if (it.key().startsWith(u'/'))
                m_folderRecords.insert(it.key(), it.value().toByteArray());
        }
    }

    m_autoReveal = storedSwitch(m_defaults, autoRevealKey);
    m_hoverReveal = storedSwitch(m_defaults, hoverRevealKey);
    m_retractOnPointerExit = storedSwitch(m_defaults, retractOnPointerExitKey);
    m_pointerExitDelay =
        validDelay(m_defaults.doubleValue(pointerExitDelayKey), pointerExitDelays, defaultPointerExitDelay);
    m_retractWhenIdle = storedSwitch(m_defaults, retractWhenIdleKey);
    m_idleRetractDelay =
        validDelay(m_defaults.doubleValue(idleRetractDelayKey), idleRetractDelays, defaultIdleRetractDelay);
    m_shortcut = shelfShortcutFromRaw(m_defaults.stringValue(shortcutKey).value_or(QString{}))
                     .value_or(ShelfShortcut::t);
    m_copyLatestShortcut =
        copyLatestShortcutFromRaw(m_defaults.stringValue(copyLatestShortcutKey).value_or(QString{}))
            .value_or(CopyLatestShortcut::c);
    m_onboardingCompleted = m_defaults.boolValue(onboardingKey);
}

// Once per store: the protected user folders, and every watched folder inside one, are paused until the user
// chooses them explicitly.
void IncomingSettings::migrateProtectedFolders() {
    QList<QUrl> protectedUrls;
    QStringList protectedPaths;
    for (const QString &path : m_protectedFolders) {
        protectedUrls << FolderAccess::folderUrl(path);
        protectedPaths << QDir::cleanPath(path) << FolderAccess::resolvedPath(path);
    }
    QList<QUrl> paused = m_pausedFolders;
    for (const QUrl &folder : m_folders) {
        const QString path = FolderAccess::standardizedPath(folder);
        if (std::any_of(protectedPaths.cbegin(), protectedPaths.cend(),
                        [&](const QString &p) { return FolderAccess::covers(p, path); }))
            paused << folder;
    }
    m_pausedFolders = unique(paused + protectedUrls);
    write(explicitFolderAccessKey, true);
}

// Confirms the access record of every watched folder: a folder that is gone or was replaced is paused until
// the user chooses it again. The record itself stays.
void IncomingSettings::resolveFolderRecords() {
    const QStringList watched = FolderAccess::paths(m_folders);
    for (auto it = m_folderRecords.cbegin(); it != m_folderRecords.cend(); ++it) {
        const QString &path = it.key();
        if (!watched.contains(path) || !mayReadFile(QUrl::fromLocalFile(path)))
            continue;
        switch (FolderAccess::resolveRecord(path, it.value())) {
        case FolderAccess::Resolution::unanswered:
            // Trusted as it was: the folder's watcher finds out whether it is there and says so.
        case FolderAccess::Resolution::current:
            m_accessedFolders << FolderAccess::folderUrl(path);
            break;
        case FolderAccess::Resolution::stale:
            qCInfo(lcSettings) << "resolve folder access: folder was replaced, pausing" << path;
            pauseFolder(QUrl::fromLocalFile(path));
            break;
        case FolderAccess::Resolution::failed:
            qCInfo(lcSettings) << "resolve folder access: folder unavailable, pausing" << path;
            pauseFolder(QUrl::fromLocalFile(path));
            break;
        }
    }
}

void IncomingSettings::write(const QString &key, const QVariant &value) {
    if (!m_defaults.set(key, value))
        qCWarning(lcSettings) << "write setting: value refused by the store" << key;
}

void IncomingSettings::assignSwitch(bool &member, const QString &key, bool on,
                                    void (IncomingSettings::*changed)(bool)) {
    member = on;
    write(key, on);
    Q_EMIT(this->*changed)(on);
}

void IncomingSettings::assignDelay(double &member, const QString &key, double seconds,
                                   std::span<const double> choices, double fallback,
                                   void (IncomingSettings::*changed)(double)) {
    const double valid = validDelay(seconds, choices, fallback);
    member = valid;
    write(key, valid);
    Q_EMIT(this->*changed)(seconds);
    if (valid != seconds)
        Q_EMIT(this->*changed)(valid);
}

void IncomingSettings::setClipboardEnabled(bool enabled) {
    VORMELIC_MAIN_THREAD_ONLY();
    assignSwitch(m_clipboardEnabled, clipboardKey, enabled, &IncomingSettings::clipboardEnabledChanged);
}

void IncomingSettings::setFolders(const QList<QUrl> &folders) {
    VORMELIC_MAIN_THREAD_ONLY();
    const QList<QUrl> normalised = unique(folders);
    m_folders = normalised;
    write(foldersKey, FolderAccess::paths(normalised));
    Q_EMIT foldersChanged(folders);
    if (normalised != folders)
        Q_EMIT foldersChanged(normalised);
}

void IncomingSettings::setAutoReveal(bool on) {
    VORMELIC_MAIN_THREAD_ONLY();
    assignSwitch(m_autoReveal, autoRevealKey, on, &IncomingSettings::autoRevealChanged);
}

void IncomingSettings::setHoverReveal(bool on) {
    VORMELIC_MAIN_THREAD_ONLY();
    assignSwitch(m_hoverReveal, hoverRevealKey, on, &IncomingSettings::hoverRevealChanged);
}

void IncomingSettings::setRetractOnPointerExit(bool on) {
    VORMELIC_MAIN_THREAD_ONLY();
    assignSwitch(m_retractOnPointerExit, retractOnPointerExitKey, on,
                 &IncomingSettings::retractOnPointerExitChanged);
}

void IncomingSettings::setPointerExitDelay(double seconds) {
    VORMELIC_MAIN_THREAD_ONLY();
    assignDelay(m_pointerExitDelay, pointerExitDelayKey, seconds, pointerExitDelays, defaultPointerExitDelay,
                &IncomingSettings::pointerExitDelayChanged);
}

void IncomingSettings::setRetractWhenIdle(bool on) {
    VORMELIC_MAIN_THREAD_ONLY();
    assignSwitch(m_retractWhenIdle, retractWhenIdleKey, on, &IncomingSettings::retractWhenIdleChanged);
}

void IncomingSettings::setIdleRetractDelay(double seconds) {
    VORMELIC_MAIN_THREAD_ONLY();
    assignDelay(m_idleRetractDelay, idleRetractDelayKey, seconds, idleRetractDelays, defaultIdleRetractDelay,
                &IncomingSettings::idleRetractDelayChanged);
}

void IncomingSettings::setShortcut(ShelfShortcut shortcut) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_shortcut = shortcut;
    write(shortcutKey, rawValue(shortcut));
    Q_EMIT shortcutChanged(shortcut);
}

void IncomingSettings::setCopyLatestShortcut(CopyLatestShortcut shortcut) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_copyLatestShortcut = shortcut;
    write(copyLatestShortcutKey, rawValue(shortcut));
    Q_EMIT copyLatestShortcutChanged(shortcut);
}

void IncomingSettings::setOnboardingCompleted(bool completed) {
    VORMELIC_MAIN_THREAD_ONLY();
    assignSwitch(m_onboardingCompleted, onboardingKey, completed,
                 &IncomingSettings::onboardingCompletedChanged);
}

bool IncomingSettings::coversInbox(const QString &path) const {
    return FolderAccess::covers(m_inboxPath, path) || FolderAccess::covers(m_resolvedInboxPath, path);
}

bool IncomingSettings::mayReadFile(const QUrl &url) const {
    VORMELIC_MAIN_THREAD_ONLY();
    const QString path = FolderAccess::standardizedPath(url);
    if (path.isEmpty() || coversInbox(path))
        return true;
    qsizetype recordLength = 0;
    for (auto it = m_folderRecords.cbegin(); it != m_folderRecords.cend(); ++it)
        if (FolderAccess::covers(it.key(), path))
            recordLength = std::max(recordLength, it.key().size());
    qsizetype pausedLength = -1;
    for (const QUrl &folder : m_pausedFolders) {
        const QString paused = FolderAccess::standardizedPath(folder);
        if (FolderAccess::covers(paused, path))
            pausedLength = std::max(pausedLength, paused.size());
    }
    if (pausedLength < 0)
        return true;
    return pausedLength < recordLength;
}

void IncomingSettings::setPausedFolders(const QList<QUrl> &folders) {
    m_pausedFolders = folders;
    write(pausedFoldersKey, FolderAccess::paths(folders));
    Q_EMIT permissionPausedFoldersChanged(folders);
}

void IncomingSettings::pauseFolder(const QUrl &folder) {
    VORMELIC_MAIN_THREAD_ONLY();
    const QList<QUrl> normalised = unique({folder});
    if (normalised.isEmpty()) {
        qCWarning(lcSettings) << "pause folder: not an absolute local folder" << folder;
        return;
    }
    if (isInbox(normalised.first())) {
        qCWarning(lcSettings) << "pause folder: the inbox is never paused" << folder;
        return;
    }
    setPausedFolders(unique(m_pausedFolders + normalised));
}

void IncomingSettings::authorizeFolders(const QList<QUrl> &chosen) {
    VORMELIC_MAIN_THREAD_ONLY();
    QList<QUrl> paused = m_pausedFolders;
    for (const QUrl &folder : unique(chosen)) {
        const QString path = FolderAccess::standardizedPath(folder);
        paused.removeIf(
            [&](const QUrl &p) { return FolderAccess::covers(path, FolderAccess::standardizedPath(p)); });
        const Result<QByteArray> record = FolderAccess::makeRecord(path);
        if (!record) {
            qCWarning(lcSettings) << "authorize folder:" << record.failure().describe();
            continue;
        }
        m_folderRecords.insert(path, record.value());
        if (!m_accessedFolders.contains(folder))
            m_accessedFolders << folder;
    }
    QVariantMap records;
    for (auto it = m_folderRecords.cbegin(); it != m_folderRecords.cend(); ++it)
        records.insert(it.key(), it.value());
    write(folderRecordsKey, records);
    setPausedFolders(paused);
    setFolders(m_folders + chosen);
}

bool IncomingSettings::isInbox(const QUrl &folder) const {
    VORMELIC_MAIN_THREAD_ONLY();
    const QString path = FolderAccess::standardizedPath(folder);
    if (path.isEmpty())
        return false;
    return path == m_inboxPath || path == m_resolvedInboxPath ||
           FolderAccess::resolvedPath(path) == m_resolvedInboxPath;
}

QList<QUrl> IncomingSettings::foldersToWatch() const {
    VORMELIC_MAIN_THREAD_ONLY();
    QList<QUrl> result;
    for (const QUrl &folder : m_folders)
        if (!isInbox(folder) && mayReadFile(folder))
            result << folder;
    return result;
}
