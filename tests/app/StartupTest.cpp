#include "Startup.h"
#include "InstanceChannel.h"
#include "InstanceLock.h"
#include "ManualTime.h"
#include "RunningCopies.h"
#include "StartupAlerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {
class RecordingAlerts final : public StartupAlerts {
public:
    int show(const QString &message, const QString &, const QStringList &buttons) override {
        shown << message;
        Q_UNUSED(buttons);
        return answer;
    }
    QStringList shown;
    int answer = 0;
};

class FakeCopies final : public RunningCopies {
public:
    QList<pid_t> others() const override { return running; }
    void terminate(pid_t pid) override {
        terminated << pid;
        if (quitsWhenAsked)
            gone << pid;
    }
    bool isTerminated(pid_t pid) const override { return gone.contains(pid); }
    QList<pid_t> running;
    QList<pid_t> terminated;
    QList<pid_t> gone;
    bool quitsWhenAsked = true;
};

class Startup : public ::testing::Test {
protected:
    Startup()
        : channel(dir.path() + "/channel.sock") {
        env.lockPath = dir.path() + "/Vormelic/instance.lock";
        env.arguments = {"vormelic"};
        env.alerts = &alerts;
        env.channel = &channel;
        env.copies = &copies;
        env.clock = &time;
        env.waitSlice = [this](int ms) {
            ++slices;
            time.advance(ms / 1000.0);
        };
    }
    QTemporaryDir dir;
    RecordingAlerts alerts;
    InstanceChannel channel;
    FakeCopies copies;
    ManualTime time;
    int slices = 0;
    StartupEnvironment env;
};
} // namespace

TEST_F(Startup, TakesTheLockAndCreatesTheDataFolderWithAPrivateFile) {
    const StartupOutcome outcome = prepareStartup(env);
    EXPECT_FALSE(outcome.exitStatus);
    ASSERT_TRUE(outcome.lock);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(env.lockPath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(Startup, SmokeTestAnywhereSkipsTheLock) {
    env.arguments = {"vormelic", "--smoke-settings", "--smoke-test"};
    const StartupOutcome outcome = prepareStartup(env);
    EXPECT_FALSE(outcome.exitStatus);
    EXPECT_FALSE(outcome.lock);
    EXPECT_FALSE(QFile::exists(env.lockPath));
}

TEST_F(Startup, ASecondCopyAsksTheRunningOneToShowItselfAndLeaves) {
    const auto held = InstanceLock::acquire(env.lockPath);
    ASSERT_TRUE(held && held.value());
    InstanceChannel running(channel.socketPath());
    ASSERT_TRUE(running.listen());
    QSignalSpy reopened(&running, &InstanceChannel::reopenRequested);

    const StartupOutcome outcome = prepareStartup(env);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_TRUE(reopened.wait(2000));
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(Startup, AHeldLockWithNobodyListeningStillEndsWithZero) {
    const auto held = InstanceLock::acquire(env.lockPath);
    ASSERT_TRUE(held && held.value());
    EXPECT_EQ(prepareStartup(env).exitStatus, 0);
}

TEST_F(Startup, AnUnwritableDataFolderShowsTheAlertAndEndsWithOne) {
    QFile blocker(dir.path() + "/Vormelic");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    const StartupOutcome outcome = prepareStartup(env);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(alerts.shown, QStringList{StartupTexts::lockFailedMessage});
}

TEST_F(Startup, OlderCopiesAreQuitWhenTheUserAgrees) {
    copies.running = {4242, 4343};
    const StartupOutcome outcome = prepareStartup(env);
    EXPECT_FALSE(outcome.exitStatus);
    EXPECT_TRUE(outcome.lock);
    EXPECT_EQ(copies.terminated, (QList<pid_t>{4242, 4343}));
    EXPECT_EQ(alerts.shown, QStringList{StartupTexts::olderCopiesMessage});
}

TEST_F(Startup, DecliningToQuitOlderCopiesEndsWithZero) {
    copies.running = {4242};
    for (const int answer : {1, -1}) {
        alerts.answer = answer;
        copies.terminated.clear();
        const StartupOutcome outcome = prepareStartup(env);
        EXPECT_EQ(outcome.exitStatus, 0) << answer;
        EXPECT_TRUE(copies.terminated.isEmpty());
    }
}

TEST_F(Startup, OlderCopiesStillRunningAfterFiveSecondsEndStartUp) {
    copies.running = {4242};
    copies.quitsWhenAsked = false;
    const StartupOutcome outcome = prepareStartup(env);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(alerts.shown,
              (QStringList{StartupTexts::olderCopiesMessage, StartupTexts::stillRunningMessage}));
    EXPECT_EQ(slices, 50);
}

TEST(RunningCopiesDataFolder, IsReadFromTheEnvironmentAsTheProgramWouldChooseIt) {
    const auto block = [](const QList<QByteArray> &entries) { return entries.join('\0') + '\0'; };
    const struct {
        const char *name;
        QByteArray environment;
        QString expected;
    } table[] = {
        {"XDG_DATA_HOME wins", block({"HOME=/home/a", "XDG_DATA_HOME=/data/a/"}), "/data/a"},
        {"HOME alone", block({"PATH=/bin", "HOME=/home/b"}), "/home/b/.local/share"},
        {"relative XDG_DATA_HOME is ignored", block({"XDG_DATA_HOME=rel", "HOME=/home/c"}),
         "/home/c/.local/share"},
        {"empty XDG_DATA_HOME is ignored", block({"XDG_DATA_HOME=", "HOME=/home/d"}), "/home/d/.local/share"},
        {"a name that only ends like HOME", block({"XHOME=/x"}), ""},
        {"nothing to tell", QByteArray(), ""},
    };
    for (const auto &row : table)
        EXPECT_EQ(ProcRunningCopies::dataFolderOf(row.environment), row.expected) << row.name;
}

// Copies are looked for in /proc: a process with this program's name and user counts only when it uses the
// same data folder (a copy of sleep under this test's name stands in for the other copies).
TEST(RunningCopiesDataFolder, OnlyCopiesUsingTheSameDataFolderAreFound) {
    QTemporaryDir dir;
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString fake = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), fake));
    ASSERT_TRUE(QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString ours = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const auto run = [&](const QString &dataHome) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process->setProcessEnvironment(env);
        process->start(fake, {QStringLiteral("60")});
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    };
    auto same = run(ours);
    auto sameThroughALink = run(dir.filePath(QStringLiteral("link")));
    ASSERT_TRUE(QFile::link(ours, dir.filePath(QStringLiteral("link"))));
    auto other = run(dir.filePath(QStringLiteral("elsewhere")));

    const QList<pid_t> found = ProcRunningCopies().others();
    EXPECT_TRUE(found.contains(pid_t(same->processId())));
    EXPECT_TRUE(found.contains(pid_t(sameThroughALink->processId())));
    EXPECT_FALSE(found.contains(pid_t(other->processId())));
    for (auto *process : {same.get(), sameThroughALink.get(), other.get()}) {
        process->kill();
        process->waitForFinished(10000);
    }
}
