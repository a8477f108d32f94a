#include "StoredRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Starts the program with its folders in `root` (this test's folder by default).
    std::unique_ptr<QProcess> start(const QStringList &arguments, QString root = {}) {
        if (root.isEmpty())
            root = dir.path();
        for (const char *sub : {"home", "data", "config", "runtime"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root + "/home");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        if (!env.contains("QT_QPA_PLATFORM") || env.value("QT_QPA_PLATFORM") != "xcb")
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LANG", "en_US.UTF-8");
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(VORMELIC_BINARY), arguments);
        EXPECT_TRUE(process->waitForStarted(startTimeoutMs));
        return process;
    }
    // Waits until a normal copy running with its folders in `root` has finished starting: another start there
    // hands over to it, and it answers only once its own start has run.
    bool waitUntilStarted(QProcess &running, QString root = {}) {
        if (root.isEmpty())
            root = dir.path();
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(root + "/runtime/vormelic-instance.sock"); },
                             startTimeoutMs))
            return false;
        auto knock = start({}, root);
        knock->waitForFinished(startTimeoutMs);
        QByteArray seen;
        return QTest::qWaitFor(
            [&] {
                seen += running.readAllStandardError();
                return seen.contains("Showing the settings for another copy");
            },
            startTimeoutMs);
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
    // Writes `count` images and a library holding them, then the extra files as they are.
    void seedCards(int count, const QStringList &extra = {}) {
        QList<StoredShot> shots;
        for (const QString &path : extra)
            shots << StoredShot{
                QUuid::createUuid(), QUrl::fromLocalFile(path), false, QDateTime::currentDateTimeUtc(), {}};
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

// A library entry that is a FIFO (or any other file that is not a regular one) never holds up the start: it
// is refused at once instead of waiting for a writer that never comes.
TEST_F(Program, ALibraryEntryThatIsAFifoNeverHoldsUpTheStart) {
    const QString fifo = dir.filePath("smoke/pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    seedCards(2, {fifo});
    auto program = start({"--smoke-test", dir.filePath("smoke")});
    const QStringList lines = readLines(*program, 1);
    ASSERT_EQ(lines.size(), 1) << program->readAllStandardError().toStdString();
    EXPECT_TRUE(lines[0].startsWith("SMOKE: shelf revealed with")) << lines[0].toStdString();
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

// A copy that keeps its data in another folder is another installation: starting next to it neither hands
// over to it nor offers to quit it (that alert would wait for an answer forever here).
TEST_F(Program, ACopyWithAnotherDataFolderIsLeftAlone) {
    QTemporaryDir otherRoot;
    auto first = start({});
    ASSERT_TRUE(waitUntilStarted(*first));
    auto second = start({}, otherRoot.path());
    EXPECT_TRUE(waitUntilStarted(*second, otherRoot.path()))
        << "the second copy did not start: " << second->readAllStandardError().toStdString();
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_EQ(terminate(*second), 0);
    EXPECT_EQ(terminate(*first), 0);
}

namespace {
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

Finished finish(QProcess &process) {
    EXPECT_TRUE(process.waitForFinished(startTimeoutMs));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

struct CommandCase {
    QStringList arguments;
    int exitCode;
    QString out; // expected at the start of stdout; empty: stdout stays empty
    QString err; // expected within stderr
};
} // namespace

// Help, version, a wrong option and a request with no copy running end at once and start nothing: no lock
// file, no channel, no window.
TEST_F(Program, CommandLineOptionsThatEndAtOnceStartNothing) {
    const QList<CommandCase> cases{
        {{"--help"}, 0, "Usage: vormelic", {}},
        {{"-h"}, 0, "Usage: vormelic", {}},
        {{"--version"}, 0, "vormelic ", {}},
        {{"-v"}, 0, "vormelic ", {}},
        {{"--bogus"}, 2, {}, "unknown option --bogus"},
        {{"--smoke-test", dir.filePath("smoke"), "--no-such-thing"}, 2, {}, "unknown option --no-such-thing"},
        {{"--toggle-shelf"}, 1, {}, "Vormelic is not running."},
        {{"--copy-latest"}, 1, {}, "Vormelic is not running."},
        {{"--settings"}, 1, {}, "Vormelic is not running."},
    };
    for (const CommandCase &c : cases) {
        const std::string context = c.arguments.join(' ').toStdString();
        auto program = start(c.arguments);
        const Finished result = finish(*program);
        EXPECT_EQ(result.exitCode, c.exitCode) << context << result.err.toStdString();
        if (c.out.isEmpty())
            EXPECT_TRUE(result.out.isEmpty()) << context << result.out.toStdString();
        else
            EXPECT_TRUE(result.out.startsWith(c.out)) << context << result.out.toStdString();
        EXPECT_TRUE(result.err.contains(c.err)) << context << result.err.toStdString();
        if (c.exitCode == 2)
            EXPECT_TRUE(result.err.contains("Usage: vormelic")) << context;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("data/Vormelic/instance.lock"))) << context;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("runtime/vormelic-instance.sock"))) << context;
    }
    auto version = start({"--version"});
    EXPECT_TRUE(
        QRegularExpression("^vormelic \\d+\\.\\d+\\.\\d+\\n$").match(finish(*version).out).hasMatch());
}

// The command line's requests act in the running copy; a wrong option does not even raise it.
TEST_F(Program, RequestsFromTheCommandLineReachTheRunningCopy) {
    auto running = start({});
    ASSERT_TRUE(waitUntilStarted(*running));
    QByteArray log = running->readAllStandardError();
    const auto seen = [&](const QByteArray &text) {
        return QTest::qWaitFor(
            [&] {
                log += running->readAllStandardError();
                return log.contains(text);
            },
            startTimeoutMs);
    };
    const QList<std::pair<QString, QByteArray>> requests{
        {"--toggle-shelf", "Showing or hiding the shelf for the command line"},
        {"--copy-latest", "Copying the newest screenshot for the command line"},
        {"--settings", "Showing the settings for another copy"},
    };
    for (const auto &[option, effect] : requests) {
        log.clear();
        auto request = start({option});
        EXPECT_EQ(finish(*request).exitCode, 0) << option.toStdString();
        EXPECT_TRUE(seen(effect)) << option.toStdString() << log.toStdString();
    }
    log.clear();
    auto wrong = start({"--toggle-shelf", "--bogus"});
    EXPECT_EQ(finish(*wrong).exitCode, 2);
    QTest::qWait(300);
    log += running->readAllStandardError();
    EXPECT_FALSE(log.contains("for another copy") || log.contains("for the command line"))
        << log.toStdString();
    EXPECT_EQ(running->state(), QProcess::Running);
    EXPECT_EQ(terminate(*running), 0);
}

// What the program stores is private: its data, inbox and settings folders are 0700 and the settings file
// 0600, also when they were made readable by others before it started.
TEST_F(Program, StorageIsPrivateEvenWhereItWasOpenBefore) {
    const QString data = dir.filePath("data/Vormelic");
    const QString inbox = data + "/Screenshots";
    const QString config = dir.filePath("config/vormelic");
    ASSERT_TRUE(QDir().mkpath(inbox) && QDir().mkpath(config));
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                      QFileDevice::ExeOther;
    QFile settings(config + "/standard.json");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("{}");
    settings.close();
    for (const QString &folder : {data, inbox, config})
        ASSERT_TRUE(QFile::setPermissions(folder, open));
    ASSERT_TRUE(QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ReadGroup |
                                                               QFileDevice::ReadOther));

    auto program = start({});
    EXPECT_TRUE(waitUntilStarted(*program));
    EXPECT_EQ(terminate(*program), 0);
    const auto mode = [](const QString &path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    };
    for (const QString &folder : {data, inbox, config})
        EXPECT_EQ(mode(folder), 0700u) << folder.toStdString();
    for (const QFileInfo &file : QDir(config).entryInfoList(QDir::Files))
        EXPECT_EQ(mode(file.filePath()), 0600u) << file.filePath().toStdString();
}

namespace {
// The time an arrival takes to reach the shelf when nothing is wrong, with room for a loaded machine.
constexpr int usualDeliveryMs = 3000;
// How soon a termination signal ends the program, whatever a mount does.
constexpr int signalEndsWithinMs = 1000;

// A watched folder on a FUSE mount (bindfs) whose server can be paused, as a network share stops answering.
class DeadMount : public Program {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("bindfs").isEmpty())
            GTEST_SKIP() << "bindfs is not installed (scripts/setup installs it)";
        const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0)
            GTEST_SKIP() << "/dev/fuse cannot be opened here (" << std::strerror(errno)
                         << "): FUSE mounts are not available, so the dead mount cannot be made";
        ::close(fuse);
        for (const char *sub : {"share-source", "share", "other"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
        server.setProgram(QStringLiteral("bindfs"));
        // No kernel caching: every look at the share asks its server, as soon as the server is paused.
        server.setArguments({"-f", "--no-allow-other", "-o",
                             "attr_timeout=0,entry_timeout=0,negative_timeout=0", source(), share()});
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start();
        ASSERT_TRUE(server.waitForStarted(startTimeoutMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return mounted(); }, startTimeoutMs)) << "bindfs did not mount";
    }
    void TearDown() override {
        if (server.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(server.processId()), SIGCONT);
        QProcess::execute(QStringLiteral("fusermount3"), {"-u", "-z", share()});
        server.terminate();
        if (!server.waitForFinished(startTimeoutMs)) {
            server.kill();
            server.waitForFinished(startTimeoutMs);
        }
    }

    QString source() const { return dir.filePath("share-source"); }
    QString share() const { return dir.filePath("share"); }
    QString other() const { return dir.filePath("other"); }
    // Read from the kernel's table, never by touching the mount point.
    bool mounted() const {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        return table.open(QIODevice::ReadOnly) &&
               table.readAll().contains(" " + QFile::encodeName(share()) + " ");
    }
    void pauseServer() { ASSERT_EQ(::kill(pid_t(server.processId()), SIGSTOP), 0); }

    // Smoke-test settings watching the share and another folder, and a library with one card on the share.
    void seed() {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        ASSERT_TRUE(image.save(source() + "/card.png")); // seen through the share
        const QList<StoredShot> shots{StoredShot{QUuid::createUuid(),
                                                 QUrl::fromLocalFile(share() + "/card.png"),
                                                 false,
                                                 QDateTime::currentDateTimeUtc(),
                                                 {}}};
        QFile library(dir.filePath("smoke/library.json"));
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        library.write(Library{shots, {}}.encode());
        QFile settings(dir.filePath("smoke/incoming-settings.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(QJsonObject{{"clipboardImagesEnabled", false},
                                                 {"screenshotFolders", QJsonArray{share(), other()}}})
                           .toJson());
    }
    // Whether the program's store holds a card for the file.
    bool storedCard(const QString &path) const {
        QFile store(dir.filePath("config/vormelic/app.vormelic.smoke.json"));
        if (!store.open(QIODevice::ReadOnly))
            return false;
        const QJsonValue data = QJsonDocument::fromJson(store.readAll()).object().value("libraryV2");
        const std::optional<Library> library =
            Library::decode(QByteArray::fromBase64(data.toObject().value("$data").toString().toLatin1()));
        if (!library)
            return false;
        for (const StoredShot &shot : library->hanging)
            if (shot.url == QUrl::fromLocalFile(path))
                return true;
        return false;
    }
    // Ends the program with a signal and tells whether it was gone in time.
    static bool endsOnSignalInTime(QProcess &program) {
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(signalEndsWithinMs);
        if (!ended) {
            program.kill();
            program.waitForFinished(startTimeoutMs);
        }
        return ended;
    }

    QProcess server;
};
} // namespace

TEST_F(DeadMount, ArrivalsElsewhereSignalsAndRestartsAreNotHeldUpByAShareThatStoppedAnswering) {
    seed();
    auto program = start({"--smoke-test", dir.filePath("smoke")});
    ASSERT_EQ(readLines(*program, 1), QStringList{"SMOKE: shelf revealed with 1 cards"});
    pauseServer();

    // An arrival in another folder still reaches the shelf in the usual time.
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(dir.filePath("new.png")));
    ASSERT_TRUE(QFile::rename(dir.filePath("new.png"), other() + "/new.png"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedCard(other() + "/new.png"); }, usualDeliveryMs));
    EXPECT_TRUE(endsOnSignalInTime(*program)) << "SIGTERM did not end the program within a second";

    // A restart gets through its start, keeps the card it cannot check, and ends on a signal in time too.
    auto restarted = start({"--smoke-test", dir.filePath("smoke")});
    EXPECT_EQ(readLines(*restarted, 1), QStringList{"SMOKE: shelf revealed with 1 cards"});
    EXPECT_TRUE(endsOnSignalInTime(*restarted))
        << "SIGTERM did not end the restarted program within a second";
}
