#include "Inbox.h"

#include "Defaults.h"
#include "Log.h"
#include "ReceptionStatus.h"
#include "Texts.h"

#include <QDir>
#include <QStandardPaths>

QString Inbox::folderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vormelic/Screenshots");
}

QUrl Inbox::folder() {
    return QUrl::fromLocalFile(folderPath() + u'/');
}

QString Inbox::noToolText() {
    return localized(
        QStringLiteral("No supported screenshot tool was found, so screenshots are not redirected "
                       "to the shelf."),
        QStringLiteral("No se encontró ninguna herramienta de capturas compatible; las capturas no "
                       "se redirigen a la repisa."),
        QStringLiteral("未找到支持的截图工具，截图不会转存到置物架。"));
}

Inbox::Inbox(Defaults &standard, std::vector<std::unique_ptr<ScreenshotTool>> tools, QString folder,
             ReceptionStatus *status, Defaults *record)
    : m_standard(standard)
    , m_record(record ? *record : standard)
    , m_tools(std::move(tools))
    , m_folder(QDir::cleanPath(folder))
    , m_status(status) {
    if (&m_record != &m_standard && m_standard.contains(savedSettingsKey)) {
        if (!m_record.contains(savedSettingsKey))
            m_record.set(savedSettingsKey, m_standard.value(savedSettingsKey));
        if (m_record.contains(savedSettingsKey))
            m_standard.remove(savedSettingsKey);
    }
}

Inbox::~Inbox() = default;

bool Inbox::isRedirected(const ScreenshotTool &tool) const {
    const QStringList keys = tool.keys();
    if (keys.isEmpty())
        return false;
    const std::optional<QString> raw = tool.value(keys.first());
    return raw && tool.locationPath(*raw) == m_folder;
}

bool Inbox::isApplied() const {
    for (const auto &tool : m_tools)
        if (tool->isPresent() && isRedirected(*tool))
            return true;
    return false;
}

QVariantMap Inbox::savedRecord() const {
    return m_record.value(savedSettingsKey).toMap();
}

void Inbox::storeRecord(const QVariantMap &record) {
    if (record.isEmpty())
        m_record.remove(savedSettingsKey);
    else
        m_record.set(savedSettingsKey, record);
}

Status Inbox::apply() {
    if (!QDir().mkpath(m_folder))
        qCWarning(lcLine) << "Takeover: could not create the inbox folder" << m_folder;

    std::vector<ScreenshotTool *> present;
    for (const auto &tool : m_tools)
        if (tool->isPresent())
            present.push_back(tool.get());
    if (present.empty()) {
        qCInfo(lcLine) << "Takeover: no screenshot tool to redirect";
        if (m_status)
            m_status->setLastIssue(noToolText());
        return Failure{QStringLiteral("find screenshot tool"), 0, noToolText(), {}};
    }

    // The user's values are saved before anything is changed; a tool already redirected keeps its entry,
    // so a second apply never records the inbox as the user's own location.
    QVariantMap record = savedRecord();
    bool recordChanged = false;
    for (ScreenshotTool *tool : present) {
        if (isRedirected(*tool))
            continue;
        QVariantMap saved;
        for (const QString &key : tool->keys())
            if (const auto value = tool->value(key))
                saved.insert(key, *value);
        record.insert(tool->id(), saved);
        recordChanged = true;
    }
    if (recordChanged)
        storeRecord(record);

    Status outcome;
    for (ScreenshotTool *tool : present) {
        const Status written = tool->write(tool->takeover(m_folder));
        if (!written) {
            qCWarning(lcLine) << "Takeover: redirect" << tool->id() << written.failure().describe();
            if (outcome)
                outcome = written;
        }
    }
    return outcome;
}

Status Inbox::restore() {
    QVariantMap record = savedRecord();
    bool recordChanged = false;
    Status outcome;
    for (const auto &tool : m_tools) {
        if (!tool->isPresent() || !isRedirected(*tool))
            continue; // changed elsewhere meanwhile: the user's current values stay, and so does the entry
        const QVariantMap saved = record.value(tool->id()).toMap();
        QList<ScreenshotTool::Change> changes;
        for (const QString &key : tool->keys()) {
            const QVariant value = saved.value(key);
            changes.append({key, value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt});
        }
        const Status written = tool->write(changes);
        if (!written) {
            qCWarning(lcLine) << "Takeover: restore" << tool->id() << written.failure().describe();
            if (outcome)
                outcome = written;
            continue; // keep the entry: the next restore tries again
        }
        recordChanged = record.remove(tool->id()) > 0 || recordChanged;
    }
    if (recordChanged)
        storeRecord(record);
    return outcome;
}
