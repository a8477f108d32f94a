#include "LogFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Sink {
    QMutex mutex;
    QByteArray path;
    std::int64_t maxBytes = LogFile::defaultMaxBytes;
    int fd = -1;
    std::int64_t size = 0;
};

Sink &sink() {
    static Sink instance; // lives to the end of the process, so late messages still find it
    return instance;
}

int openLog(const QByteArray &path, std::int64_t &size) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fchmod(fd, 0600); // also when an older file was readable by others
    size = info.st_size;
    return fd;
}

// Moves a full file aside and starts a new one. Sink's mutex held.
void rotate(Sink &s) {
    ::close(s.fd);
    s.fd = -1;
    const QByteArray older = s.path + ".1";
    ::rename(s.path.constData(), older.constData());
    s.fd = openLog(s.path, s.size);
}

void writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk drops log lines, never the program
        done += n;
    }
}

QString levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    }
    return QStringLiteral("info");
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString category = context.category ? QString::fromLatin1(context.category) : QString();
    const QByteArray line =
        LogFile::formatLine(stamp, levelName(type), category, message).toUtf8() + '\n';
    writeAll(STDERR_FILENO, line);
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.fd < 0)
        return;
    if (s.size + line.size() > s.maxBytes && s.size > 0)
        rotate(s);
    if (s.fd < 0)
        return;
    writeAll(s.fd, line);
    s.size += line.size();
}

} // namespace

namespace LogFile {

QString defaultPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/vormelic/vormelic.log");
}

QString formatLine(const QString &timeStamp, const QString &level, const QString &category,
                   const QString &message) {
    // The category's last part names the area ("app.vormelic.local.line" -> "line"); Qt's own keep theirs.
    QString area = category;
    if (area.startsWith(QStringLiteral("app.vormelic.local.")))
        area = area.mid(int(qstrlen("app.vormelic.local.")));
    QString line = timeStamp + u' ' + level;
    if (!area.isEmpty() && area != QStringLiteral("default"))
        line += u' ' + area;
    return line + QStringLiteral(": ") + message;
}

void install(const QString &path, std::int64_t maxBytes) {
    Sink &s = sink();
    {
        QMutexLocker lock(&s.mutex);
        if (s.fd >= 0)
            ::close(s.fd);
        s.fd = -1;
        s.path = QFile::encodeName(path);
        s.maxBytes = maxBytes;
        const QString folder = QFileInfo(path).absolutePath();
        if (QDir().mkpath(folder)) {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            s.fd = openLog(s.path, s.size);
        }
    }
    qInstallMessageHandler(handleMessage);
    if (s.fd < 0)
        std::fprintf(stderr, "The log file %s cannot be written; logging to standard error only.\n",
                     s.path.constData());
}

} // namespace LogFile
