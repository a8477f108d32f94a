#pragma once
// Helpers shared by the benchmarks: test pictures, child processes, medians and the result lines.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

// The first three fields of /proc/loadavg ("1.02 0.80 0.75"), printed beside figures taken on a shared
// machine.
inline QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// A screenshot-like picture: gradient, text lines and coloured blocks (compresses like a real one). A mark
// makes each picture's pixels different; a centre block of `centre` (when valid) lets a probe find it on
// screen.
inline QImage screenshotLike(int width, int height, int mark = 0, QColor centre = QColor()) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(230, 200, 160));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(height / 60);
    painter.setFont(font);
    for (int y = 0; y < height; y += height / 40)
        painter.drawText(
            20, y,
            QStringLiteral("Window text line %1 (%2): the quick brown fox jumps over the lazy dog")
                .arg(y)
                .arg(mark));
    for (int i = 0; i < 200; ++i)
        painter.fillRect((i * 7919) % width, (i * 104729) % height, width / 20, height / 30,
                         QColor::fromHsv((i * 37) % 360, 160, 220));
    if (centre.isValid())
        painter.fillRect(width / 4, height / 4, width / 2, height / 2, centre);
    painter.end();
    return image;
}

struct Measure {
    double ms = -1;
    long peakKb = 0;
};

// Runs a program to its end; wall time and the child's peak resident memory (ms < 0 on failure).
inline Measure runChild(const QStringList &command) {
    std::vector<QByteArray> args;
    for (const QString &part : command)
        args.push_back(part.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    // fork, not posix_spawn: a child made with vfork inherits the parent's peak resident memory at exec,
    // which would hide a child that needs less than this process holds.
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {timer.nsecsElapsed() / 1e6, usage.ru_maxrss};
}

// Runs the event loop for `ms` milliseconds, sleeping while nothing happens (processEvents with a time limit
// would spin), or until `done` says so; checked at every event loop pass.
template <typename Done> void runEventLoop(int ms, Done done) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(ms);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    if (!done())
        loop.exec();
}
inline void runEventLoop(int ms) {
    runEventLoop(ms, [] { return false; });
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One line per measure: "result: <measure> <value> <unit> (target <= <value>)".
inline void result(const char *measure, double value, const char *unit, const char *op, double target) {
    std::printf("result: %s %.3g %s (target %s %.3g)\n", measure, value, unit, op, target);
    std::fflush(stdout);
}

} // namespace bench
