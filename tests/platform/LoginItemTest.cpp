/*
 * Checks that starting at login is kept as one desktop entry file whose presence and content are
 * the whole state. Most tests point an item at a temporary folder, turn it on or off, and compare
 * the file with what isEnabled() reports. The others call the static helpers that choose the
 * program, quote it and build the text, or try the in-memory double.
 */
#include "LoginItem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An unreadable file reads as an empty string, so callers see a failed comparison and not an
// error.
QString read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns the first Exec line with its key, or an empty string when there is none.
QString execLine(const QString &entry) {
    for (const QString &line : entry.split(u'\n'))
        if (line.startsWith(QStringLiteral("Exec=")))
            return line;
    return {};
}

TEST(LoginItem, DefaultsToTheUsersAutostartFolder) {
    AutostartLoginItem item(QStringLiteral("/usr/bin/vormelic"));
    // Relies on XDG_CONFIG_HOME being set for the test run, since the expected path is built from
    // it.
    EXPECT_EQ(item.filePath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/vormelic.desktop"));
}

TEST(LoginItem, TurningOnWritesTheEntryAndOffRemovesIt) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/autostart"); // created on demand
    AutostartLoginItem item(QStringLiteral("/opt/Vormelic/bin/vormelic"), folder);
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true).ok());
    EXPECT_TRUE(item.isEnabled());
    const QString entry = read(item.filePath());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Vormelic\n")));
    EXPECT_EQ(execLine(entry), QStringLiteral("Exec=\"/opt/Vormelic/bin/vormelic\""));
    // Hidden files are listed too, because a leftover temporary file could have a name with a
    // leading dot.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 1) << "no temporary file left";

    ASSERT_TRUE(item.setEnabled(false).ok());
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(QFile::exists(item.filePath()));
    EXPECT_TRUE(item.setEnabled(false).ok()) << "turning off twice is fine";
}

TEST(LoginItem, ExecArgumentIsQuotedSoThePathCannotChangeTheCommand) {
    struct Case {
        QString path;
        QString exec;
    };
    // Two layers of escaping apply. Inside the quotes a dollar, backtick, quote or backslash gets
    // a backslash; then the desktop file's string rule doubles each backslash. So $ ends up behind
    // two backslashes, and one backslash in the path becomes four. A percent sign is doubled, or
    // %f would be taken for a field code. Spaces and semicolons need just the quotes. The C++
    // literals double every backslash once more.
    const Case cases[] = {
        {QStringLiteral("/home/a b/vormelic"), QStringLiteral("\"/home/a b/vormelic\"")},
        {QStringLiteral("/x/$HOME/v"), QStringLiteral("\"/x/\\\\$HOME/v\"")},
        {QStringLiteral("/x/`id`/v"), QStringLiteral("\"/x/\\\\`id\\\\`/v\"")},
        {QStringLiteral("/x/\"q\"/v"), QStringLiteral("\"/x/\\\\\"q\\\\\"/v\"")},
        {QStringLiteral("/x/a\\b/v"), QStringLiteral("\"/x/a\\\\\\\\b/v\"")},
        {QStringLiteral("/x/100%/v %f"), QStringLiteral("\"/x/100%%/v %%f\"")},
        {QStringLiteral("/x/a;rm -rf ~/v"), QStringLiteral("\"/x/a;rm -rf ~/v\"")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AutostartLoginItem::quotedExecArgument(c.path), c.exec) << c.path.toStdString();
}

TEST(LoginItem, UnwritablePathsAreRefusedNotMangled) {
    // A line break in the path would begin a second Exec line in the entry, so no entry is made at
    // all.
    EXPECT_FALSE(AutostartLoginItem::desktopEntry(QStringLiteral("/x/a\nExec=evil")));
    EXPECT_FALSE(AutostartLoginItem::desktopEntry(QStringLiteral("relative/vormelic")));
    QTemporaryDir dir;
    AutostartLoginItem item(QStringLiteral("/x/a\nb"), dir.path());
    const Status status = item.setEnabled(true);
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.failure().step.isEmpty());
    EXPECT_FALSE(QFile::exists(item.filePath()));
}

TEST(LoginItem, AnUnwritableFolderIsAFailure) {
    QTemporaryDir dir;
    const QString blocker = dir.path() + QStringLiteral("/file");
    // The temporary QFile closes at the end of the statement and leaves an empty file. No folder
    // can be made below a file, whatever rights the test runs with.
    QFile(blocker).open(QIODevice::WriteOnly);
    AutostartLoginItem item(QStringLiteral("/usr/bin/vormelic"), blocker + QStringLiteral("/autostart"));
    EXPECT_FALSE(item.setEnabled(true).ok());
    EXPECT_FALSE(item.isEnabled());
}

TEST(LoginItem, AHiddenEntryCountsAsOffAndTurningOnRewritesIt) {
    QTemporaryDir dir;
    AutostartLoginItem item(QStringLiteral("/usr/bin/vormelic"), dir.path());
    QFile file(item.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Vormelic\nExec=vormelic\nHidden=true\n");
    file.close();
    // The file exists, yet Hidden=true makes it count as off, so presence alone does not decide.
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true).ok());
    EXPECT_TRUE(item.isEnabled());
}

TEST(LoginItem, TheEntryNamesTheInstalledProgramWhenOneIsOnPath) {
    struct Case {
        const char *running;
        const char *installed; // what a PATH lookup of "vormelic" found
        const char *exec;
    };
    // When the lookup found an installed program the entry holds the bare name, even if a build
    // from elsewhere is running. With an empty lookup the path of the running program is used.
    const Case cases[] = {
        {"/home/u/src/vormelic/build/src/app/vormelic", "/usr/bin/vormelic", "Exec=\"vormelic\""},
        {"/usr/bin/vormelic", "/usr/bin/vormelic", "Exec=\"vormelic\""},
        {"/home/u/src/vormelic/build/src/app/vormelic", "", "Exec=\"/home/u/src/vormelic/build/src/app/vormelic\""},
    };
    for (const Case &c : cases) {
        const QString program =
            AutostartLoginItem::programFor(QString::fromUtf8(c.running), QString::fromUtf8(c.installed));
        // A bare name is accepted here, while a relative path with a slash, as in
        // "relative/vormelic", is refused.
        const std::optional<QString> entry = AutostartLoginItem::desktopEntry(program);
        ASSERT_TRUE(entry) << c.running;
        EXPECT_EQ(execLine(*entry), QString::fromUtf8(c.exec)) << c.running;
    }
}

TEST(LoginItem, AtStartAnEntryForAnotherProgramIsWrittenAgainAndAnEntryThatIsOffStaysAlone) {
    QTemporaryDir dir;
    // Both items share one folder and so one file; the second finds the entry the first wrote for
    // another path.
    AutostartLoginItem older(QStringLiteral("/tmp/old-clone/build/src/app/vormelic"), dir.path());
    ASSERT_TRUE(older.setEnabled(true).ok());
    AutostartLoginItem current(QStringLiteral("vormelic"), dir.path());
    ASSERT_TRUE(current.refresh().ok());
    EXPECT_EQ(execLine(read(current.filePath())), QStringLiteral("Exec=\"vormelic\""));
    const QString rewritten = read(current.filePath());
    ASSERT_TRUE(current.refresh().ok());
    EXPECT_EQ(read(current.filePath()), rewritten) << "an entry that is right stays as it is";

    // The user hid the entry in the desktop's start-up settings: that choice stays.
    const QByteArray hidden = "[Desktop Entry]\nType=Application\nName=Vormelic\nExec=/old/vormelic\nHidden=true\n";
    {
        // The block closes the file, which flushes it, before refresh() reads it.
        QFile file(current.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(hidden);
    }
    ASSERT_TRUE(current.refresh().ok());
    // Compared byte for byte: the old Exec path stays as well, because refresh() leaves an entry
    // that is off alone.
    EXPECT_EQ(read(current.filePath()).toUtf8(), hidden);
}

TEST(LoginItem, EntryPassesDesktopFileValidate) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    // The second path puts a space, dollar, backtick, quote, backslash and percent sign through
    // the real validator.
    for (const QString &path :
         {QStringLiteral("/usr/bin/vormelic"), QStringLiteral("/home/a b/$x`y\"z\\w%/vormelic")}) {
        QTemporaryDir dir;
        AutostartLoginItem item(path, dir.path());
        ASSERT_TRUE(item.setEnabled(true).ok());
        QProcess process;
        process.start(validator, {item.filePath()});
        // Also false when the validator could not be started, not just after ten seconds.
        ASSERT_TRUE(process.waitForFinished(10'000));
        const QString output =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("error"))) << output.toStdString();
    }
}

TEST(LoginItem, MemoryDoubleFailsWhenTold) {
    MemoryLoginItem item;
    ASSERT_TRUE(item.setEnabled(true).ok());
    EXPECT_TRUE(item.isEnabled());
    item.failure = Failure{QStringLiteral("step"), 0, QStringLiteral("no"), {}};
    EXPECT_FALSE(item.setEnabled(false).ok());
    EXPECT_TRUE(item.isEnabled());
    // The refused change is counted too: one that succeeded and one that failed, with the state
    // still on.
    EXPECT_EQ(item.changes, 2);
}

} // namespace
