#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace bench {

// Starts a private Xvfb with one screen of the given size; its display (":N") or an empty string.
inline QString startServer(const QString &size, pid_t &pid) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const QByteArray program = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
    const QByteArray screen = size.toLatin1() + "x24";
    pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 3);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(program.constData(), "Xvfb", "-displayfd", "3", "-screen", "0", screen.constData(),
                "-nolisten", "tcp", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char number[32] = {};
    const ssize_t got = pid > 0 ? ::read(fds[0], number, sizeof number - 1) : 0;
    ::close(fds[0]);
    if (got <= 0)
        return {};
    return QStringLiteral(":") + QString::fromLatin1(number).trimmed();
}

} // namespace bench
