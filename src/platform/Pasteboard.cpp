#include "Pasteboard.h"

#include <QUrl>

void PasteboardItem::set(const QString &type, const QByteArray &data) {
    for (auto &entry : m_entries) {
        if (entry.first == type) {
            entry.second = data;
            return;
        }
    }
    m_entries.append({type, data});
}

bool PasteboardItem::has(const QString &type) const {
    for (const auto &entry : m_entries)
        if (entry.first == type)
            return true;
    return false;
}

QByteArray PasteboardItem::data(const QString &type) const {
    for (const auto &entry : m_entries)
        if (entry.first == type)
            return entry.second;
    return {};
}

QStringList PasteboardItem::types() const {
    QStringList result;
    for (const auto &entry : m_entries)
        result << entry.first;
    return result;
}

QStringList Pasteboard::types() const {
    QStringList result;
    for (const PasteboardItem &item : items())
        for (const QString &type : item.types())
            if (!result.contains(type))
                result << type;
    return result;
}

MemoryPasteboard::MemoryPasteboard(QString name, QObject *parent)
    : Pasteboard(parent)
    , m_name(std::move(name)) {}

bool MemoryPasteboard::writeItems(const QList<PasteboardItem> &items) {
    if (refuseWrites)
        return false;
    m_items = items;
    ++m_changeCount;
    Q_EMIT contentsChanged();
    return true;
}

bool MemoryPasteboard::writeString(const QString &text) {
    if (refuseWrites)
        return false;
    PasteboardItem item;
    item.set(PasteboardType::string, text.toUtf8());
    m_items = {item};
    ++m_changeCount;
    Q_EMIT contentsChanged();
    return true;
}

QString MemoryPasteboard::string() const {
    for (const PasteboardItem &item : m_items)
        if (item.has(PasteboardType::string))
            return QString::fromUtf8(item.data(PasteboardType::string));
    return {};
}

std::unique_ptr<Pasteboard> makeNamedPasteboard(const QString &name) {
    return std::make_unique<MemoryPasteboard>(name);
}

QList<QUrl> parseUriList(const QByteArray &data) {
    QList<QUrl> urls;
    for (const QByteArray &line : data.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(trimmed);
        if (url.isValid())
            urls << url;
    }
    return urls;
}
