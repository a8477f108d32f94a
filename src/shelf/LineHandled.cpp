#include "Line.h"

#include "Defaults.h"
#include "MainThread.h"

#include <QDir>
#include <QVariantMap>

#include <algorithm>

namespace {
const QString handledFoldersKey = QStringLiteral("watchedHandled");

QString folderKey(const QString &folder) {
    return QDir::cleanPath(folder);
}

// The newest `limit` of the paths, by modification time; ties keep their order.
QStringList newest(QList<std::pair<QString, qint64>> files, int limit) {
    std::stable_sort(files.begin(), files.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList result;
    for (const auto &[path, modified] : std::as_const(files)) {
        if (result.size() >= limit)
            break;
        result << path;
    }
    return result;
}

QString nameOf(const QString &path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}
} // namespace

void Line::readHandledFolders() {
    const QVariant stored = m_defaults.value(handledFoldersKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        m_handledFolders.insert(folderKey(it.key()), HandledNames(it.value().toStringList()));
}

void Line::writeHandledFolders() {
    QVariantMap map;
    for (auto it = m_handledFolders.cbegin(); it != m_handledFolders.cend(); ++it)
        map.insert(it.key(), it.value().list());
    m_defaults.set(handledFoldersKey, map);
}

void Line::markHandled(const QUrl &url) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!url.isLocalFile())
        return;
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (insideInbox(path)) {
        if (const std::optional<QString> name = inboxName(url); name && m_handledInbox.insert(*name))
            m_defaults.set(QStringLiteral("inboxHandled"), m_handledInbox.list());
        return;
    }
    const QString folder = SlowFolders::folderOf(path);
    if (m_handledFolders[folder].insert(nameOf(path)))
        writeHandledFolders();
}

QStringList Line::arrivedWhileAway(const QString &folder, const QList<std::pair<QString, qint64>> &present,
                                   int limit) {
    VORMELIC_MAIN_THREAD_ONLY();
    const QString key = folderKey(folder);
    QStringList names;
    names.reserve(present.size());
    for (const auto &[path, modified] : present)
        names << nameOf(path);
    const auto known = m_handledFolders.find(key);
    if (known == m_handledFolders.end()) {
        // Watched for the first time: what is there now was there before, not sent to the shelf.
        m_handledFolders.insert(key, HandledNames(names));
        writeHandledFolders();
        return {};
    }
    // Names of files that have gone are forgotten: a new file of that name is a new arrival.
    const QSet<QString> here(names.cbegin(), names.cend());
    QSet<QString> gone;
    for (const QString &name : known->list())
        if (!here.contains(name))
            gone.insert(name);
    if (known->removeAll(gone))
        writeHandledFolders();

    QList<std::pair<QString, qint64>> unhandled;
    for (const auto &file : present)
        if (!known->contains(nameOf(file.first)))
            unhandled << file;
    return newest(std::move(unhandled), limit);
}

QStringList Line::inboxArrivedWhileAway(const QList<std::pair<QString, qint64>> &present, int limit) const {
    VORMELIC_MAIN_THREAD_ONLY();
    QList<std::pair<QString, qint64>> unhandled;
    for (const auto &file : present)
        if (!hasHandled(QUrl::fromLocalFile(file.first)))
            unhandled << file;
    return newest(std::move(unhandled), limit);
}
