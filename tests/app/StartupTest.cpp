#include "Startup.h"
#include "InstanceChannel.h"
#include "InstanceLock.h"
#include "ManualTime.h"
#include "RunningCopies.h"
#include "StartupAlerts.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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
