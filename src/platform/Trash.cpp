#include "Trash.h"

#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path) {
    return QFile::encodeName(path);
}

bool entryExists(const QString &path, int *error = nullptr) {
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

QString homeTrashFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

bool samePlace(const QString &a, const QString &b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() ? ca == cb : QDir::cleanPath(a) == QDir::cleanPath(b);
}

// Whether an absolute path lies directly in the "files" folder of the home trash or of a volume's trash
// ($topdir/.Trash/$uid or $topdir/.Trash-$uid), as the freedesktop Trash specification places them.
bool isInATrash(const QString &path) {
    const QFileInfo entry(path);
    if (!QDir::isAbsolutePath(path))
        return false;
    const QFileInfo files(entry.absolutePath());
    if (files.fileName() != QLatin1String("files"))
        return false;
    const QFileInfo root(files.absolutePath());
    if (samePlace(root.absoluteFilePath(), homeTrashFolder()))
        return true;
    const QString uid = QString::number(::getuid());
    if (root.fileName() == QStringLiteral(".Trash-") + uid)
        return true;
    return root.fileName() == uid && QFileInfo(root.absolutePath()).fileName() == QLatin1String(".Trash");
}

QString trashInfoPath(const QString &trashedPath) {
    const QFileInfo entry(trashedPath);
    return QDir::cleanPath(entry.absolutePath() + QStringLiteral("/../info/") + entry.fileName() +
                           QStringLiteral(".trashinfo"));
}

// mkdir -p that keeps the system error number.
int makePath(const QString &path) {
    if (::mkdir(encoded(path).constData(), 0777) == 0)
        return 0;
    int error = errno;
    if (error == EEXIST) {
        struct stat info {};
        return ::stat(encoded(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }
    if (error != ENOENT)
        return error;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent == path)
        return error;
    if (const int parentError = makePath(parent))
        return parentError;
    if (::mkdir(encoded(path).constData(), 0777) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

// rename() that never replaces an existing entry where the file system allows it to say so.
int renameNoReplace(const QString &from, const QString &to) {
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (entryExists(to)) // the file system cannot refuse by itself: check, then rename
        return EEXIST;
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0 ? 0 : errno;
}

// The Path= value of a .trashinfo: the path's bytes percent-encoded as in a URI, '/' kept (as GIO and
// trash-cli write and read it).
QByteArray trashInfoPathValue(const QString &path) {
    return encoded(path).toPercentEncoding("/");
}

QByteArray trashInfo(const QString &original) {
    return QByteArrayLiteral("[Trash Info]\nPath=") + trashInfoPathValue(original) +
           QByteArrayLiteral("\nDeletionDate=") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
}

// A folder of the trash, made private as the Trash specification asks when it is created.
int makeTrashFolder(const QString &path) {
    if (::mkdir(encoded(path).constData(), 0700) == 0 || errno == EEXIST)
        return makePath(path);
    if (errno != ENOENT)
        return errno;
    if (const int error = makePath(QFileInfo(path).absolutePath()))
        return error;
    return ::mkdir(encoded(path).constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// The n-th name tried for a file in the trash: "a.png", "a.2.png", "a.3.png", ...
QString trashName(const QString &name, int n) {
    if (n == 1)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return QStringLiteral("%1.%2").arg(name).arg(n);
    return QStringLiteral("%1.%2%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

// Writes a whole file that must not exist yet; false (and nothing left behind) on any failure, errno set.
bool writeNewFile(const QString &path, const QByteArray &bytes) {
    const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(encoded(path).constData());
            errno = error;
            return false;
        }
        done += written;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(encoded(path).constData());
        errno = error;
        return false;
    }
    return true;
}

// Moves a file into the home trash as the freedesktop Trash specification asks: the .trashinfo (created
// exclusively, which reserves the name) first, then the file. EXDEV when the file lies on another file
// system.
Result<QString> moveToHomeTrash(const QString &original) {
    const QString step = QStringLiteral("move to trash");
    const QString trash = homeTrashFolder();
    for (const char *folder : {"/files", "/info"})
        if (const int error = makeTrashFolder(trash + QLatin1String(folder)))
            return Failure::fromErrno(QStringLiteral("create trash folder"), error);
    const QByteArray info = trashInfo(original);
    const QString name = QFileInfo(original).fileName();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = trashName(name, n);
        const QString infoPath = trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        const QString filePath = trash + QStringLiteral("/files/") + candidate;
        if (!writeNewFile(infoPath, info)) {
            if (errno == EEXIST)
                continue;
            return Failure::fromErrno(QStringLiteral("write trash info"), errno);
        }
        const int error = entryExists(filePath) ? EEXIST : renameNoReplace(original, filePath);
        if (error == 0)
            return filePath;
        ::unlink(encoded(infoPath).constData());
        if (error != EEXIST)
            return Failure::fromErrno(step, error);
    }
    return Failure::fromErrno(step, EEXIST, QStringLiteral("No free name in the Trash"));
}

// Qt 6.4 writes the Path= of a .trashinfo as it stands; the freedesktop Trash format (and every other program
// that reads the Trash) wants it percent-encoded. Rewrites that one line of the entry Qt made.
void encodeQtTrashInfo(const QString &inTrash) {
    const QString infoPath = trashInfoPath(inTrash);
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    for (QByteArray &line : lines)
        if (line.startsWith("Path="))
            line = "Path=" + line.mid(5).toPercentEncoding("/");
    QSaveFile out(infoPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n')) < 0 || !out.flush() || !out.commit())
        qCWarning(lcStore).noquote() << "move to trash: could not encode the path in" << infoPath << "-"
                                     << out.errorString();
}

} // namespace

Result<QString> moveToTrash(const QString &path) {
    const QString step = QStringLiteral("move to trash");
    if (path.isEmpty())
        return Failure::fromErrno(step, ENOENT, QStringLiteral("No path given"));
    const QString original = QFileInfo(path).absoluteFilePath();
    int error = 0;
    if (!entryExists(original, &error))
        return Failure::fromErrno(step, error);
    const QString parent = QFileInfo(original).absolutePath();
    if (::access(encoded(parent).constData(), W_OK | X_OK) != 0)
        return Failure::fromErrno(step, errno);

    // Qt 6.4.2 trashes into the working directory (and says yes) when the data folder is missing.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return Failure::fromErrno(step, ENOENT, QStringLiteral("There is no data folder for the Trash"));
    if (const int mkError = makeTrashFolder(dataHome + QStringLiteral("/Trash")))
        return Failure::fromErrno(QStringLiteral("create trash folder"), mkError);

    const Result<QString> home = moveToHomeTrash(original);
    if (home || home.failure().errorNumber != EXDEV)
        return home;

    // Another file system: Qt finds that volume's trash.
    QFile file(original);
    if (!file.moveToTrash()) {
        return fail(step, file.errorString().isEmpty()
                              ? QStringLiteral("The file could not be moved to the Trash")
                              : file.errorString());
    }
    const QString inTrash = file.fileName();
    if (isInATrash(inTrash) && entryExists(inTrash)) {
        encodeQtTrashInfo(inTrash);
        return inTrash;
    }

    // Somewhere else (the working-directory fallback): put it back where it was, then fail.
    const QString stray = QFileInfo(inTrash).absoluteFilePath();
    QString outcome;
    if (entryExists(stray) && renameNoReplace(stray, original) == 0) {
        ::unlink(encoded(trashInfoPath(stray)).constData());
        outcome = QStringLiteral("it was put back");
    } else {
        outcome = QStringLiteral("it is now at %1").arg(stray);
    }
    qCWarning(lcStore).noquote() << "move to trash: Qt moved" << original << "outside any trash folder, to"
                                 << inTrash << "-" << outcome;
    Failure failure;
    failure.step = step;
    failure.errorNumber = EIO;
    failure.message = QStringLiteral("The file was not moved into the Trash (%1)").arg(outcome);
    return failure;
}

Status putBackFromTrash(const QString &trashedPath, const QString &originalPath) {
    const QString step = QStringLiteral("put back from trash");
    const QString trashed = QFileInfo(trashedPath).absoluteFilePath();
    const QString original = QFileInfo(originalPath).absoluteFilePath();
    int error = 0;
    if (!entryExists(trashed, &error))
        return Failure::fromErrno(step, error,
                                  error == ENOENT
                                      ? QStringLiteral("The file is no longer in the Trash: %1").arg(trashed)
                                      : QString());
    if (entryExists(original, &error))
        return Failure::fromErrno(
            step, EEXIST, QStringLiteral("Something else is at the original place now: %1").arg(original));
    if (error != ENOENT)
        return Failure::fromErrno(step, error);
    if (const int mkError = makePath(QFileInfo(original).absolutePath()))
        return Failure::fromErrno(step, mkError);
    if (const int renameError = renameNoReplace(trashed, original))
        return Failure::fromErrno(
            step, renameError,
            renameError == EEXIST
                ? QStringLiteral("Something else is at the original place now: %1").arg(original)
                : QString());
    // Only an entry of a trash's "files" folder has an info file to delete.
    if (QFileInfo(QFileInfo(trashed).absolutePath()).fileName() == QLatin1String("files")) {
        const QString info = trashInfoPath(trashed);
        if (::unlink(encoded(info).constData()) != 0 && errno != ENOENT)
            qCWarning(lcStore).noquote() << "put back from trash: could not delete" << info << "-"
                                         << Failure::fromErrno(step, errno).describe();
    }
    return {};
}

std::optional<QString> findTrashedFile(const QString &originalPath) {
    const QString original = QFileInfo(originalPath).absoluteFilePath();
    const QDir info(homeTrashFolder() + QStringLiteral("/info"));
    // Newest first: the same path may have been trashed before.
    const QFileInfoList entries =
        info.entryInfoList({QStringLiteral("*.trashinfo")}, QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo &entry : entries) {
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.startsWith("Path="))
                continue;
            // The standard percent-encodes the path; some writers (Qt 6.4 among them) do not.
            const QByteArray raw = line.mid(5).trimmed();
            const QString decoded = QUrl::fromPercentEncoding(raw);
            if (decoded != original && QString::fromUtf8(raw) != original)
                break;
            const QString trashed = homeTrashFolder() + QStringLiteral("/files/") + entry.completeBaseName();
            if (QFileInfo::exists(trashed) || QFileInfo(trashed).isSymLink())
                return trashed;
            break;
        }
    }
    return std::nullopt;
}
