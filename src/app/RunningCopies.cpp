#include "RunningCopies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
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
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || cmdline.readAll().split('\0').contains("--smoke-test"))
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
