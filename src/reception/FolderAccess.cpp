#include "FolderAccess.h"

#include "SlowFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace FolderAccess {

namespace {
const QByteArray recordTag = QByteArrayLiteral("folder-identity-1");

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
};

Result<Identity> identify(const QString &folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return Failure::fromErrno(QStringLiteral("examine folder"), errno);
    if (!S_ISDIR(info.st_mode))
        return Failure::fromErrno(QStringLiteral("examine folder"), ENOTDIR);
    return Identity{quint64(info.st_dev), quint64(info.st_ino)};
}
} // namespace

QString standardizedPath(const QUrl &url) {
    if (!url.isLocalFile())
        return {};
    return QDir::cleanPath(url.toLocalFile());
}

namespace {
// Resolves the longest part of an absolute clean path that exists and keeps the rest as written.
QString resolveExisting(const QString &clean) {
    QString existing = clean;
    QString rest;
    while (true) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash < 0 || existing == QStringLiteral("/"))
            return clean;
        rest.prepend(existing.mid(slash));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}
} // namespace

QString resolvedPath(const QString &path) {
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(u'/'))
        return clean;
    // A folder on a share that does not answer stays as written.
    return SlowFolders::call<QString>(clean, [clean] { return resolveExisting(clean); }).value_or(clean);
}

bool covers(const QString &folder, const QString &path) {
    if (folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    if (folder == QStringLiteral("/"))
        return path.startsWith(u'/');
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == u'/';
}

QUrl folderUrl(const QString &path) {
    return QUrl::fromLocalFile(path);
}

QList<QUrl> unique(const QList<QUrl> &urls) {
    QList<QUrl> result;
    QStringList seen;
    for (const QUrl &url : urls) {
        const QString path = standardizedPath(url);
        if (!path.startsWith(u'/'))
            continue;
        const QString resolved = resolvedPath(path);
        if (seen.contains(resolved))
            continue;
        seen << resolved;
        result << folderUrl(resolved);
    }
    return result;
}

QStringList paths(const QList<QUrl> &folders) {
    QStringList result;
    for (const QUrl &folder : folders)
        result << standardizedPath(folder);
    return result;
}

QStringList protectedFolders() {
    const QString home = QDir::cleanPath(QDir::homePath());
    QStringList result;
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::DownloadLocation}) {
        const QString path = QDir::cleanPath(QStandardPaths::writableLocation(location));
        if (path.isEmpty() || !path.startsWith(u'/') || path == home)
            continue;
        result << path;
    }
    return result;
}

Result<QByteArray> makeRecord(const QString &folder) {
    const Result<Identity> identity = identify(folder);
    if (!identity)
        return Failure{QStringLiteral("make folder access record"), 0, folder, {}}.wrapping(
            identity.failure());
    return recordTag + ' ' + QByteArray::number(identity.value().device) + ' ' +
           QByteArray::number(identity.value().inode);
}

Resolution resolveRecord(const QString &folder, const QByteArray &record) {
    const QList<QByteArray> parts = record.split(' ');
    if (parts.size() != 3 || parts.at(0) != recordTag)
        return Resolution::failed;
    bool deviceOk = false;
    bool inodeOk = false;
    const quint64 device = parts.at(1).toULongLong(&deviceOk);
    const quint64 inode = parts.at(2).toULongLong(&inodeOk);
    if (!deviceOk || !inodeOk)
        return Resolution::failed;
    const std::optional<Result<Identity>> answer =
        SlowFolders::call<Result<Identity>>(folder, [folder] { return identify(folder); });
    if (!answer)
        return Resolution::unanswered;
    const Result<Identity> &identity = *answer;
    if (!identity)
        return Resolution::failed;
    if (identity.value().device != device || identity.value().inode != inode)
        return Resolution::stale;
    return Resolution::current;
}

} // namespace FolderAccess
