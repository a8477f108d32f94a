#include "StoredRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {
constexpr int startTimeoutMs = 10000;

// Runs the real program with its own home and XDG folders.
class Program : public ::testing::Test {
protected:
    Program() {
        for (const char *sub : {"home", "data", "config", "runtime", "smoke"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    std::unique_ptr<QProcess> start(const QStringList &arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        if (!env.contains("QT_QPA_PLATFORM") || env.value("QT_QPA_PLATFORM") != "xcb")
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LANG", "en_US.UTF-8");
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(VORMELIC_BINARY), arguments);
        EXPECT_TRUE(process->waitForStarted(startTimeoutMs));
        return process;
    }
    static QStringList readLines(QProcess &process, int count) {
        QStringList lines;
        while (lines.size() < count && process.waitForReadyRead(startTimeoutMs))
            while (process.canReadLine() && lines.size() < count)
                lines << QString::fromUtf8(process.readLine()).trimmed();
        return lines;
    }
    static int terminate(QProcess &process) {
        ::kill(pid_t(process.processId()), SIGTERM);
        EXPECT_TRUE(process.waitForFinished(startTimeoutMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }
    void seedCards(int count) {
        QList<StoredShot> shots;
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("smoke/card%1.png").arg(i));
            QImage image(60, 40, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            ASSERT_TRUE(image.save(path));
            shots << StoredShot{
                QUuid::createUuid(), QUrl::fromLocalFile(path), false, QDateTime::currentDateTimeUtc(), {}};
        }
        QFile library(dir.filePath("smoke/library.json"));
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        library.write(Library{shots, {}}.encode());
    }
    QTemporaryDir dir;
};
} // namespace

TEST_F(Program, SmokeTestPrintsTheSeededCardsAndEndsCleanlyOnSigterm) {
    seedCards(3);
    auto program = start({"--smoke-test", dir.filePath("smoke")});
    EXPECT_EQ(readLines(*program, 1), QStringList{"SMOKE: shelf revealed with 3 cards"});
    EXPECT_EQ(terminate(*program), 0);
}

TEST_F(Program, SmokeSettingsRevealsThenHides) {
    auto program = start({"--smoke-test", dir.filePath("smoke"), "--smoke-settings"});
    EXPECT_EQ(readLines(*program, 2),
              (QStringList{"SMOKE: shelf revealed with 0 cards", "SMOKE: shelf hidden with 0 cards"}));
    EXPECT_EQ(terminate(*program), 0);
    // A signal ends the smoke test at once; its store is emptied at the next smoke start instead.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("config/vormelic/app.vormelic.smoke.json")));
}

TEST_F(Program, ASecondStartHandsOverToTheRunningCopy) {
    auto first = start({});
    const QString socket = dir.filePath("runtime/vormelic-instance.sock");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, startTimeoutMs));
    auto second = start({});
    ASSERT_TRUE(second->waitForFinished(startTimeoutMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return first->readAllStandardError().contains("Showing the settings for another copy"); },
        startTimeoutMs));
    EXPECT_EQ(terminate(*first), 0);
}
