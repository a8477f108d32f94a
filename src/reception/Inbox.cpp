#include "Inbox.h"

#include "AtomicWrite.h"
#include "Defaults.h"
#include "Languages.h"
#include "Log.h"
#include "MainThread.h"
#include "PrivateStorage.h"
#include "ReceptionStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString beforeKey = QStringLiteral(".before");
const QString afterKey = QStringLiteral(".after");
const QString absentKey = QStringLiteral(".absent");
const QString folderAbsentKey = QStringLiteral(".folderAbsent");

// The bytes of a settings file; empty when it is missing or cannot be read as a file.
std::optional<QByteArray> fileBytes(const QString &path) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

Status putBack(const QString &path, const QByteArray &bytes) {
    return writeFileAtomically(path, bytes, FileAccess::Ordinary);
}

// Removes a settings file the takeover created, and its folder when the takeover created that too and it
// holds nothing else.
Status removeCreated(const QString &path, bool folderAbsent) {
    if (QFileInfo(path).isFile() && !QFile::remove(path))
        return Failure{QStringLiteral("remove settings file"), 0, path, {}};
    if (folderAbsent)
        QDir().rmdir(QFileInfo(path).absolutePath()); // only an empty folder goes
    return {};
}

} // namespace

QString Inbox::folderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vormelic/Screenshots");
}

QUrl Inbox::folder() {
    return QUrl::fromLocalFile(folderPath() + u'/');
}

QString Inbox::unavailableText() {
    return localized(
        QStringLiteral("System screenshots can’t be redirected on this desktop. Add its screenshot "
                       "folder as a watched folder instead."),
        QStringLiteral("Las capturas del sistema no se pueden redirigir en este escritorio. Añade su "
                       "carpeta de capturas como carpeta vigilada."),
        QStringLiteral("此桌面无法转存系统截图，请将其截图文件夹添加为监视文件夹。"));
}

QString Inbox::readingText(const QString &folder) {
    return localized(QStringLiteral("System screenshots are read from %1."),
                     QStringLiteral("Las capturas del sistema se leen de %1."),
                     QStringLiteral("系统截图从 %1 读取。"))
        .arg(QDir::toNativeSeparators(folder));
}

QString Inbox::recordNotSavedText() {
    return localized(
        QStringLiteral("System screenshots were not redirected because your current screenshot "
                       "settings could not be saved first."),
        QStringLiteral("Las capturas del sistema no se redirigieron porque no se pudieron guardar "
                       "antes tus ajustes de captura actuales."),
        QStringLiteral("无法先保存当前的截图设置，因此未转存系统截图。"));
}

QString Inbox::recordMissingText() {
    return localized(
        QStringLiteral("Your previous screenshot settings could not be found, so the screenshot "
                       "tool’s settings were left as they are."),
        QStringLiteral("No se encontraron tus ajustes de captura anteriores, así que los ajustes "
                       "de la herramienta de capturas se han dejado como estaban."),
        QStringLiteral("未找到原来的截图设置，截图工具的设置保持不变。"));
}

Inbox::Inbox(Defaults &standard, std::vector<std::unique_ptr<ScreenshotTool>> tools, QString folder,
             ReceptionStatus *status, QString systemFolder, Defaults *record, Defaults *recordCopy)
    : m_standard(standard)
    , m_record(record ? *record : standard)
    , m_recordCopy(recordCopy == &m_record ? nullptr : recordCopy)
    , m_tools(std::move(tools))
    , m_folder(QDir::cleanPath(folder))
    , m_status(status)
    , m_systemFolder(systemFolder.isEmpty() ? QString() : QDir::cleanPath(systemFolder)) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (&m_record != &m_standard && m_standard.contains(savedSettingsKey)) {
        if (!m_record.contains(savedSettingsKey))
            m_record.set(savedSettingsKey, m_standard.value(savedSettingsKey));
        if (m_record.contains(savedSettingsKey))
            m_standard.remove(savedSettingsKey);
    }
    // A copy made before the copy existed, or lost with its file.
    if (m_recordCopy && m_record.contains(savedSettingsKey) && !m_recordCopy->contains(savedSettingsKey))
        m_recordCopy->set(savedSettingsKey, savedRecord());
}

Inbox::~Inbox() = default;

bool Inbox::isRedirected(const ScreenshotTool &tool) const {
    const QStringList keys = tool.keys();
    if (keys.isEmpty())
        return false;
    const std::optional<QString> raw = tool.value(keys.first());
    return raw && tool.locationPath(*raw) == m_folder;
}

bool Inbox::pointsIntoInbox(const ScreenshotTool &tool, const QString &key) const {
    const std::optional<QString> raw = tool.value(key);
    const QString path = raw ? tool.locationPath(*raw) : QString();
    return !path.isEmpty() && (path == m_folder || path.startsWith(m_folder + u'/'));
}

bool Inbox::isApplied() const {
    VORMELIC_MAIN_THREAD_ONLY();
    for (const auto &tool : m_tools)
        if (tool->isPresent() && isRedirected(*tool))
            return true;
    return false;
}

bool Inbox::canTakeOver() const {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_systemFolder.isEmpty())
        return true;
    for (const auto &tool : m_tools)
        if (tool->isPresent())
            return true;
    return false;
}

bool Inbox::redirectsTools() const {
    VORMELIC_MAIN_THREAD_ONLY();
    for (const auto &tool : m_tools)
        if (tool->isPresent())
            return true;
    return false;
}

std::optional<QString> Inbox::note(bool on) const {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!canTakeOver())
        return unavailableText();
    if (on && !m_systemFolder.isEmpty())
        return readingText(m_systemFolder);
    return std::nullopt;
}

QVariantMap Inbox::savedRecord() const {
    QVariantMap record = m_recordCopy ? m_recordCopy->value(savedSettingsKey).toMap() : QVariantMap();
    const QVariantMap first = m_record.value(savedSettingsKey).toMap();
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

Status Inbox::storeRecord(const QVariantMap &record) {
    Status outcome;
    for (Defaults *store : {&m_record, m_recordCopy}) {
        if (!store)
            continue;
        if (record.isEmpty())
            store->remove(savedSettingsKey);
        else
            store->set(savedSettingsKey, record);
        if (const Status written = store->flush(); !written && outcome)
            outcome = written;
    }
    return outcome;
}

void Inbox::tell(const QString &issue) const {
    if (m_status)
        m_status->setLastIssue(issue);
}

Status Inbox::apply() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!PrivateStorage::makeFolder(m_folder))
        qCWarning(lcTakeover) << "Takeover: could not create the inbox folder" << m_folder;
    // GNOME Shell creates its folder on the first screenshot; it is made now so that it can be watched at
    // once.
    if (!m_systemFolder.isEmpty() && !QDir().mkpath(m_systemFolder))
        qCWarning(lcTakeover) << "Takeover: could not create the desktop's screenshot folder"
                              << m_systemFolder;

    std::vector<ScreenshotTool *> present;
    for (const auto &tool : m_tools)
        if (tool->isPresent())
            present.push_back(tool.get());
    if (present.empty()) {
        if (!m_systemFolder.isEmpty()) {
            qCInfo(lcTakeover) << "Takeover: reading the desktop's screenshot folder" << m_systemFolder;
            return {};
        }
        qCInfo(lcTakeover) << "Takeover: no screenshot path of this desktop can be taken over";
        if (m_status)
            m_status->setSystemCaptureNote(unavailableText());
        return Failure{QStringLiteral("find screenshot tool"), 0, unavailableText(), {}};
    }

    // The user's values are saved before anything is changed; a tool already redirected keeps its entry,
    // so a second apply never records the inbox as the user's own location.
    QVariantMap record = savedRecord();
    QStringList saved;
    for (ScreenshotTool *tool : present) {
        if (isRedirected(*tool))
            continue;
        QVariantMap entry;
        for (const QString &key : tool->keys())
            if (const auto value = tool->value(key))
                entry.insert(key, *value);
        if (const QString file = tool->settingsFile(); !file.isEmpty()) {
            if (const auto bytes = fileBytes(file))
                entry.insert(beforeKey, QString::fromLatin1(bytes->toBase64()));
            else if (!QFileInfo::exists(file))
                entry.insert(absentKey, true);
            if (!QFileInfo::exists(QFileInfo(file).absolutePath()))
                entry.insert(folderAbsentKey, true);
        }
        record.insert(tool->id(), entry);
        saved << tool->id();
    }
    if (!saved.isEmpty()) {
        if (const Status stored = storeRecord(record); !stored) {
            // Without the user's values on disk a lost process could never give them back.
            qCWarning(lcTakeover).noquote() << "Takeover: the user's screenshot settings could not be saved ("
                                            << stored.failure().describe() << "); nothing is redirected";
            tell(recordNotSavedText());
            return Failure{QStringLiteral("save the user's screenshot settings"),
                           stored.failure().errorNumber,
                           recordNotSavedText(),
                           {}};
        }
    }

    Status outcome;
    for (ScreenshotTool *tool : present) {
        const Status written = tool->write(tool->takeover(m_folder));
        if (!written) {
            qCWarning(lcTakeover) << "Takeover: redirect" << tool->id() << written.failure().describe();
            if (outcome)
                outcome = written;
            if (saved.contains(tool->id()))
                record.remove(tool->id()); // nothing was changed, so there is nothing to give back
            continue;
        }
        if (!saved.contains(tool->id()) || tool->settingsFile().isEmpty())
            continue;
        if (const auto bytes = fileBytes(tool->settingsFile())) {
            QVariantMap entry = record.value(tool->id()).toMap();
            entry.insert(afterKey, QString::fromLatin1(bytes->toBase64()));
            record.insert(tool->id(), entry);
        }
    }
    if (!saved.isEmpty())
        if (const Status stored = storeRecord(record); !stored) // the entries without ".after" still serve
            qCWarning(lcTakeover).noquote()
                << "Takeover: the redirected files could not be recorded:" << stored.failure().describe();
    return outcome;
}

Status Inbox::restore() {
    VORMELIC_MAIN_THREAD_ONLY();
    QVariantMap record = savedRecord();
    bool recordChanged = false;
    Status outcome;
    for (const auto &tool : m_tools) {
        if (!tool->isPresent() || !isRedirected(*tool))
            continue; // changed elsewhere meanwhile: the user's current values stay, and so does the entry
        if (!record.contains(tool->id())) {
            // The record and its copy are both lost or damaged: what the user had is unknown, so nothing is
            // written; removing the keys could empty the user's file.
            qCWarning(lcTakeover).noquote()
                << "Takeover: no saved settings for" << tool->id() << "- its settings are left as they are";
            tell(recordMissingText());
            if (outcome)
                outcome =
                    Failure{QStringLiteral("find the saved screenshot settings"), 0, recordMissingText(), {}};
            continue;
        }
        const QVariantMap saved = record.value(tool->id()).toMap();
        const QString file = tool->settingsFile();
        const bool absent = Defaults::boolean(saved.value(absentKey)).value_or(false);
        const bool folderAbsent = Defaults::boolean(saved.value(folderAbsentKey)).value_or(false);
        Status written;
        const auto now = file.isEmpty() ? std::nullopt : fileBytes(file);
        if (now && saved.contains(afterKey) &&
            *now == QByteArray::fromBase64(saved.value(afterKey).toString().toLatin1()) &&
            (absent || saved.contains(beforeKey))) {
            // Untouched since the takeover: the user's file comes back to the byte.
            written =
                absent ? removeCreated(file, folderAbsent)
                       : putBack(file, QByteArray::fromBase64(saved.value(beforeKey).toString().toLatin1()));
        } else {
            // Changed meanwhile (the tool saved other settings): only the takeover's keys go back.
            QList<ScreenshotTool::Change> changes;
            for (const QString &key : tool->keys()) {
                if (tool->followsSaving(key) && !pointsIntoInbox(*tool, key))
                    continue; // the user's own later choice stays
                const QVariant value = saved.value(key);
                changes.append(
                    {key, value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt});
            }
            written = tool->write(changes);
            if (written && absent && QFileInfo(file).isFile() && QFileInfo(file).size() == 0)
                written = removeCreated(file, folderAbsent); // not left behind empty
        }
        if (!written) {
            qCWarning(lcTakeover) << "Takeover: restore" << tool->id() << written.failure().describe();
            if (outcome)
                outcome = written;
            continue; // keep the entry: the next restore tries again
        }
        recordChanged = record.remove(tool->id()) > 0 || recordChanged;
    }
    if (recordChanged)
        if (const Status stored = storeRecord(record); !stored)
            qCWarning(lcTakeover).noquote()
                << "Takeover: the given-back entries stay recorded:" << stored.failure().describe();
    return outcome;
}
