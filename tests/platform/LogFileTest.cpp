/*
 * Checks the log file from the shape of one line up to the files left on disk. The file tests
 * install the handler on a path in a temporary folder, log through the ordinary Qt macros, take
 * the handler out again and then read the result back. The handler is one per process, so these
 * tests depend on removing it before they look at the file and before the next test logs.
 */
#include "Log.h"
#include "LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A file that cannot be opened gives an empty list, the same as an empty file.
QStringList linesOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.isEmpty() || text.endsWith(u'\n')) << "the file ends with a whole line";
    QStringList lines = text.split(u'\n');
    // Text ending in a line break splits into one empty string too many: "a\nb\n" gives "a", "b"
    // and "".
    lines.removeLast();
    return lines;
}

// Restores Qt's own handler when a test ends, so later tests log as before.
struct HandlerScope {
    ~HandlerScope() { qInstallMessageHandler(nullptr); }
};

TEST(LogFile, LinesCarryATimeStampLevelAndArea) {
    // The program's own category is cut to its last part, so "app.vormelic.local.line" becomes
    // "line". The category "default" is left out, and a foreign one such as "qt.qpa.xcb" stays
    // whole.
    EXPECT_EQ(LogFile::formatLine(QStringLiteral("2026-12-18 14:03:07.125"), QStringLiteral("warning"),
                                  QStringLiteral("app.vormelic.local.line"), QStringLiteral("Intake: busy")),
              QStringLiteral("2026-12-18 14:03:07.125 warning line: Intake: busy"));
    EXPECT_EQ(LogFile::formatLine(QStringLiteral("T"), QStringLiteral("info"), QStringLiteral("default"),
                                  QStringLiteral("m")),
              QStringLiteral("T info: m"));
    EXPECT_EQ(LogFile::formatLine(QStringLiteral("T"), QStringLiteral("warning"), QStringLiteral("qt.qpa.xcb"),
                                  QStringLiteral("m")),
              QStringLiteral("T warning qt.qpa.xcb: m"));
}

TEST(LogFile, DefaultPathFollowsXdgStateHome) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/tmp/state-test");
    EXPECT_EQ(LogFile::defaultPath(), QStringLiteral("/tmp/state-test/vormelic/vormelic.log"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(LogFile::defaultPath(), QDir::homePath() + QStringLiteral("/.local/state/vormelic/vormelic.log"));
    qputenv("XDG_STATE_HOME", "relative/state"); // not absolute: ignored, as the base directory rules say
    EXPECT_EQ(LogFile::defaultPath(), QDir::homePath() + QStringLiteral("/.local/state/vormelic/vormelic.log"));
    // A null value means the variable was not set, which differs from set but empty, so it is
    // unset again and not set to "".
    if (saved.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
}

TEST(LogFile, MessagesFromEveryThreadReachAPrivateFileInWholeLines) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/state/vormelic/vormelic.log");
    // Declared after the folder, so it is destroyed first: the handler is gone before the folder
    // is deleted, also when an ASSERT leaves the test early.
    HandlerScope scope;
    LogFile::install(path, 1024 * 1024);
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t)
        threads.append(QThread::create([t] {
            // The plus binds tighter than the stream operator, so the x's are joined to the text
            // before it is streamed. They make lines long enough for a mix-up between threads to
            // break the pattern below.
            for (int i = 0; i < 200; ++i)
                qCWarning(lcLine).noquote() << QStringLiteral("thread %1 message %2 ").arg(t).arg(i) +
                                                   QString(60, u'x');
        }));
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    qInstallMessageHandler(nullptr);

    const QStringList lines = linesOf(path);
    // Four threads with 200 messages each.
    ASSERT_EQ(lines.size(), 800);
    const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} warning line: thread \\d message \\d+ x{60}$"));
    for (const QString &line : lines)
        ASSERT_TRUE(shape.match(line).hasMatch()) << qPrintable(line);
    // No group or other permission bit may remain; the folder must be 0700 in full.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                QFile::WriteOther),
              QFile::Permissions());
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(LogFile, AFullFileMovesAsideSoAtMostTwiceTheBoundIsKept) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/vormelic.log");
    // A line here takes about 49 bytes, so some 40 fit under the bound. The 100 messages need
    // about 4900 bytes, enough to fill the file more than once.
    constexpr int bound = 2000;
    HandlerScope scope;
    LogFile::install(path, bound);
    for (int i = 0; i < 100; ++i)
        qCWarning(lcLine) << "message" << i;
    qInstallMessageHandler(nullptr);

    const QString older = path + QStringLiteral(".1");
    ASSERT_TRUE(QFile::exists(older));
    EXPECT_LE(QFileInfo(path).size(), bound);
    EXPECT_LE(QFileInfo(older).size(), bound);
    const QStringList newest = linesOf(path);
    ASSERT_FALSE(newest.isEmpty());
    EXPECT_TRUE(newest.last().endsWith(QStringLiteral("message 99"))) << qPrintable(newest.last());
    // The older file must end one number before the newer one begins: if the newer starts at
    // "message 80", the older ends with "message 79".
    const QStringList previous = linesOf(older);
    ASSERT_FALSE(previous.isEmpty());
    EXPECT_TRUE(previous.last().endsWith(
        QStringLiteral("message %1").arg(newest.first().section(u' ', -1).toInt() - 1)))
        << "no line is lost between the two files";
}

TEST(LogFile, AFolderThatCannotBeMadeLeavesStandardErrorAlone) {
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/state"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    HandlerScope scope;
    LogFile::install(dir.path() + QStringLiteral("/state/vormelic/vormelic.log"));
    qCWarning(lcLine) << "still logged to standard error";
    qInstallMessageHandler(nullptr);
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/state/vormelic/vormelic.log")));
}

} // namespace
