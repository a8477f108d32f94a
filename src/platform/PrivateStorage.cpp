#include "PrivateStorage.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateStorage {

namespace {

QByteArray encoded(const QString &path) {
    return QFile::encodeName(path);
}

bool isFolder(const QString &path) {
    struct stat info {};
    return ::stat(encoded(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// chmod through a descriptor opened without following a final symbolic link, so that a link put in the
// folder's place never redirects the change, and only for this user's own entries.
bool restrict(const QString &path, bool folder, mode_t mode) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (folder ? O_DIRECTORY : 0);
    const int fd = ::open(encoded(path).constData(), flags);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
              (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
    if (ok && (info.st_mode & 07777) != mode)
        ok = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool makeFolder(const QString &path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (isFolder(clean))
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makeFolder(parent))
        return false;
    if (::mkdir(encoded(clean).constData(), folderMode) == 0) {
        ::chmod(encoded(clean).constData(), folderMode); // exactly 0700, whatever the umask
        return true;
    }
    return errno == EEXIST && isFolder(clean);
}

QStringList restrictFolders(const QStringList &folders) {
    QStringList failed;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || !QFileInfo::exists(folder))
            continue;
        if (!restrict(folder, true, folderMode)) {
            qCWarning(lcStore) << "Private storage: could not make" << folder
                               << "private (0700):" << std::strerror(errno);
            failed << folder;
        }
    }
    return failed;
}

unsigned currentUmask() {
    // umask() can only be read by setting it, which would race with other threads creating files.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mask & 0777;
            }
    return 022;
}

bool giveToUser(const QString &path) {
    return restrict(path, false, 0666 & ~currentUmask());
}

unsigned ordinaryFileMode() {
    return 0666u & ~currentUmask();
}

bool shareFile(const QString &path) {
    if (giveToUser(path))
        return true;
    qCWarning(lcStore) << "Private storage: could not give" << path
                       << "ordinary permissions:" << std::strerror(errno);
    return false;
}

void restrictFiles(const QString &folder, const QStringList &nameFilters) {
    const QStringList names = QDir(folder).entryList(nameFilters, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        restrict(folder + u'/' + name, false, fileMode);
}

} // namespace PrivateStorage
