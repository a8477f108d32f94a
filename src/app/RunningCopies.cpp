#include "RunningCopies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 maxProcFileBytes = 1 << 20; // /proc/<pid>/environ and cmdline are far smaller

QByteArray readProcFile(pid_t pid, const char *name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(maxProcFileBytes);
}

QString processState(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("State:"))
            return QString::fromLatin1(line.mid(6).trimmed().left(1));
    return {};
}
} // namespace

QList<pid_t> ProcRunningCopies::others() const {
    QList<pid_t> found;
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    const QString ownData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toLong(&numeric));
        if (!numeric || pid == self)
            continue;
        struct stat info {};
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &info) != 0 ||
            info.st_uid != user)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (QFileInfo(exe).fileName() != ownName)
            continue;
        const QByteArray cmdline = readProcFile(pid, "cmdline");
        if (cmdline.isEmpty() || cmdline.split('\0').contains("--smoke-test"))
            continue;
        // A copy with another data folder, or one whose data folder cannot be told, is not ours to quit.
        if (!sameFolder(dataFolderOf(pid), ownData))
            continue;
        if (isTerminated(pid))
            continue;
        found << pid;
    }
    return found;
}

void ProcRunningCopies::terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
}

bool ProcRunningCopies::isTerminated(pid_t pid) const {
    const QString state = processState(pid);
    return state.isEmpty() || state == u"Z" || state == u"X";
}

QString ProcRunningCopies::dataFolderOf(const QByteArray &environment) {
    QByteArray home, dataHome;
    for (const QByteArray &entry : environment.split('\0')) {
        if (entry.startsWith("HOME="))
            home = entry.mid(5);
        else if (entry.startsWith("XDG_DATA_HOME="))
            dataHome = entry.mid(14);
    }
    if (dataHome.startsWith('/'))
        return QDir::cleanPath(QFile::decodeName(dataHome));
    if (home.startsWith('/'))
        return QDir::cleanPath(QFile::decodeName(home) + QStringLiteral("/.local/share"));
    return {};
}

QString ProcRunningCopies::dataFolderOf(pid_t pid) {
    return dataFolderOf(readProcFile(pid, "environ"));
}

bool ProcRunningCopies::sameFolder(const QString &a, const QString &b) {
    const auto resolved = [](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    };
    return !a.isEmpty() && !b.isEmpty() && resolved(a) == resolved(b);
}
