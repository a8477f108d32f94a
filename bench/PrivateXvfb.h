#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Starts a program with the given environment, its output thrown away and, when given, fd3 as its
// descriptor 3; its process id, or -1.
inline pid_t spawn(const QStringList &command, const QStringList &environment, int fd3 = -1) {
    std::vector<QByteArray> args, env;
    for (const QString &part : command)
        args.push_back(part.toLocal8Bit());
    for (const QString &part : environment)
        env.push_back(part.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int null = ::open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_adddup2(&actions, null, 1);
    posix_spawn_file_actions_adddup2(&actions, null, 2);
    if (fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
    return pid;
}

// Points HOME and the XDG folders of this process (and the children it starts) into a temporary folder,
// so that a benchmark keeps away from the real home and desktop settings.
inline void usePrivateHome(const QTemporaryDir &home) {
    for (const auto &[variable, folder] : {std::pair{"HOME", "/home"},
                                           {"XDG_DATA_HOME", "/data"},
                                           {"XDG_CONFIG_HOME", "/config"},
                                           {"XDG_CACHE_HOME", "/cache"},
                                           {"XDG_RUNTIME_DIR", "/runtime"}}) {
        QDir().mkpath(home.path() + QLatin1String(folder));
        qputenv(variable, (home.path() + QLatin1String(folder)).toLocal8Bit());
    }
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Runs a benchmark's probe once at scale 1 and once at scale 2, each on a private Xvfb whose screen is a
// 1920 x 1080 desktop at that scale; `probe(scale, server)` says whether its run went through. The number of
// runs that failed, or 2 when a server did not start.
template <typename Probe> int atEachScale(Probe probe) {
    int failures = 0;
    for (const int scale : {1, 2}) {
        pid_t server = 0;
        const QString display =
            startServer(QStringLiteral("%1x%2").arg(1920 * scale).arg(1080 * scale), server);
        if (display.isEmpty()) {
            std::printf("Xvfb did not start\n");
            return 2;
        }
        qputenv("DISPLAY", display.toLatin1());
        failures += !probe(scale, server);
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return failures;
}

} // namespace bench
