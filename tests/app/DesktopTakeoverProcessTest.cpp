#include "StoredRecords.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

// The real program on simulated desktops: their environment variables, their tools on PATH and the tools'
// real settings files. A screenshot taken the desktop's way reaches the shelf once, the user's settings come
// back to the byte after a quit and after a crash and restart, and the stored switch never claims a takeover
// that did not happen.

namespace {
constexpr int timeoutMs = 60000; // generous: the machine may be busy

struct Desktop {
    const char *name;
    QString currentDesktop;  // XDG_CURRENT_DESKTOP
    QStringList programs;    // installed tools
    QString settingsFile;    // under the config folder; empty for GNOME Shell
    QByteArray userSettings; // the user's file, as their tool and their hands left it
    std::function<QString(const QByteArray &redirected)> screenshotFolder; // where the desktop saves now
    QByteArray spectacleVersion; // the installed Spectacle's version, as its AppStream metadata says
};

// The folder a Spectacle or xfce4-screenshooter file names after the takeover.
QString folderOfKey(const QByteArray &file, const QByteArray &key) {
    for (QByteArray line : file.split('\n')) {
        line = line.trimmed();
        if (line.startsWith(key + '=') || line.startsWith(key + " ="))
            return QDir::cleanPath(
                QUrl(QString::fromUtf8(line.mid(line.indexOf('=') + 1).trimmed())).toLocalFile());
    }
    return {};
}

const Desktop desktops[] = {
    {"KDE",
     QStringLiteral("KDE"),
     {QStringLiteral("spectacle")},
     QStringLiteral("spectaclerc"),
     "# Spectacle\r\n[General]\r\nlaunchAction = UseLastUsedCapturemode\r\nautoSaveImage = false\r\n\r\n"
     "[ImageSave]\r\nimageSaveLocation = file:///home/someone/Pictures/Screenshots/\r\n"
     "translatedScreenshotsFolder=Screenshots\r\n",
     [](const QByteArray &file) { return folderOfKey(file, "imageSaveLocation"); },
     "24.02.0"},
    {"KDE_Spectacle_22",
     QStringLiteral("KDE"),
     {QStringLiteral("spectacle")},
     QStringLiteral("spectaclerc"),
     "[General]\nautoSaveImage=false\nonLaunchAction=UseLastUsedCapturemode\n\n[GuiConfig]\ncaptureMode=0\n\n"
     "[Save]\ndefaultSaveLocation=file:///home/someone/Pictures/\n",
     [](const QByteArray &file) { return folderOfKey(file, "defaultSaveLocation"); },
     "22.12.3"},
    {"XFCE",
     QStringLiteral("XFCE"),
     {QStringLiteral("xfce4-screenshooter")},
     QStringLiteral("xfce4/xfce4-screenshooter"),
     "app=ristretto\nlast_user=\nscreenshot_dir=file:///home/someone/Pictures\naction=1\ndelay=0\n",
     [](const QByteArray &file) { return folderOfKey(file, "screenshot_dir"); }},
    {"GNOME", QStringLiteral("ubuntu:GNOME"), {}, QString(), {}, {}},
};

void PrintTo(const Desktop &desktop, std::ostream *out) {
    *out << desktop.name;
}

// The program under a name of its own: a starting copy ends every other running "vormelic" of the user, so
// programs that other tests (or other checkouts on the machine) run at the same time must not be found.
QString privateProgram(const QTemporaryDir &dir) {
    const QString path = dir.filePath(QStringLiteral("vormelic-desktop-test"));
    if (!QFileInfo::exists(path) && ::link(VORMELIC_BINARY, QFile::encodeName(path).constData()) != 0)
        EXPECT_TRUE(QFile::copy(QStringLiteral(VORMELIC_BINARY), path));
    return path;
}

QByteArray png(const QColor &colour) {
    QImage image(80, 50, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class DesktopProgram : public ::testing::TestWithParam<Desktop> {
protected:
    DesktopProgram() {
        for (const char *sub : {"home/Pictures", "data", "config/vormelic", "runtime", "bin"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const QString &program : GetParam().programs) {
            QFile tool(dir.filePath("bin/" + program));
            EXPECT_TRUE(tool.open(QIODevice::WriteOnly));
            tool.write("#!/bin/sh\nexit 0\n");
            tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
        }
        // The switch is on, from an earlier run.
        writeFile(dir.filePath("config/vormelic/standard.json"),
                  R"({"inboxEnabled": true, "welcomed": true, "onboardingCompletedV1": true})");
        if (!GetParam().settingsFile.isEmpty())
            writeFile(settingsPath(), GetParam().userSettings);
        // The installed Spectacle's metadata, found before the machine's own.
        if (!GetParam().spectacleVersion.isEmpty())
            writeFile(dir.filePath("share/metainfo/org.kde.spectacle.appdata.xml"),
                      "<component><releases><release version=\"" + GetParam().spectacleVersion +
                          "\" date=\"2024-02-28\"/></releases></component>\n");
    }
    ~DesktopProgram() override {
        for (auto &process : processes)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(timeoutMs);
            }
    }

    static void writeFile(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readFile(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString settingsPath() const { return dir.filePath("config/" + GetParam().settingsFile); }
    QString inbox() const { return dir.filePath("data/Vormelic/Screenshots"); }
    QJsonObject standard() const {
        return QJsonDocument::fromJson(readFile(dir.filePath("config/vormelic/standard.json"))).object();
    }
    QList<StoredShot> hanging() const {
        const QJsonValue data = standard().value(QStringLiteral("libraryV2"));
        const auto library = Library::decode(
            QByteArray::fromBase64(data.toObject().value(QStringLiteral("$data")).toString().toLatin1()));
        return library ? library->hanging : QList<StoredShot>{};
    }

    // Starts the program and waits until it watches its folders.
    QProcess &start() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("XDG_CURRENT_DESKTOP", GetParam().currentDesktop);
        env.insert("XDG_DATA_DIRS",
                   dir.filePath("share") + u':' +
                       env.value("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")));
        env.insert("PATH", dir.filePath("bin"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LANG", "en_US.UTF-8");
        env.insert("LANGUAGE", "en_US");
        env.insert("QT_LOGGING_RULES", "app.vormelic.local.*.debug=true");
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(privateProgram(dir), {});
        EXPECT_TRUE(process->waitForStarted(timeoutMs));
        QByteArray log;
        const bool watching = QTest::qWaitFor(
            [&] {
                log += process->readAll();
                return log.contains("start: hotKeys");
            },
            timeoutMs);
        EXPECT_TRUE(watching) << log.toStdString();
        processes.push_back(std::move(process));
        return *processes.back();
    }
    static void quit(QProcess &process) {
        ::kill(pid_t(process.processId()), SIGTERM);
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
        EXPECT_EQ(process.exitCode(), 0);
    }
    static void crash(QProcess &process) {
        ::kill(pid_t(process.processId()), SIGKILL);
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
    }
    // Waits until the desktop's tool saves into the inbox: the takeover is written in the background once the
    // program runs, which on a busy machine can be well after its start. True at once for GNOME Shell, whose
    // folder is read and never changed.
    bool redirected() const {
        if (GetParam().settingsFile.isEmpty())
            return true;
        return QTest::qWaitFor([&] { return readFile(settingsPath()) != GetParam().userSettings; },
                               timeoutMs);
    }
    // Where a screenshot taken now lands.
    QString screenshotFolder() const {
        // GNOME Shell: GLib's pictures folder, the home folder without user-dirs.dirs, and the untranslated
        // name in English.
        if (GetParam().settingsFile.isEmpty())
            return dir.filePath("home/Screenshots");
        return GetParam().screenshotFolder(readFile(settingsPath()));
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> processes;
};

} // namespace

TEST_P(DesktopProgram, AScreenshotReachesTheShelfOnceAndTheSettingsComeBackOnQuit) {
    QProcess &program = start();
    EXPECT_TRUE(standard().value(QStringLiteral("inboxEnabled")).toBool());
    ASSERT_TRUE(redirected());
    const QString folder = screenshotFolder();
    if (!GetParam().settingsFile.isEmpty())
        EXPECT_EQ(folder, inbox()) << "the desktop's tool saves into the inbox";
    ASSERT_TRUE(QFileInfo(folder).isDir());

    const QString shot = folder + QStringLiteral("/Screenshot_20261217_100000.png");
    writeFile(shot, png(Qt::darkCyan));
    const bool hung = QTest::qWaitFor([&] { return !hanging().isEmpty(); }, timeoutMs);
    ASSERT_TRUE(hung);
    QTest::qWait(1500); // a second arrival of the same file would have come by now
    ASSERT_EQ(hanging().size(), 1);
    EXPECT_EQ(hanging().first().url.toLocalFile(), shot);

    quit(program);
    if (!GetParam().settingsFile.isEmpty())
        EXPECT_EQ(readFile(settingsPath()), GetParam().userSettings);
    EXPECT_TRUE(QFile::exists(shot)) << "the screenshot itself stays";
}

TEST_P(DesktopProgram, ACrashLeavesTheTakeoverAndTheNextQuitGivesTheSettingsBack) {
    QProcess &crashing = start();
    ASSERT_TRUE(redirected());
    crash(crashing);
    if (!GetParam().settingsFile.isEmpty())
        EXPECT_NE(readFile(settingsPath()), GetParam().userSettings) << "still redirected after the crash";
    quit(start());
    if (!GetParam().settingsFile.isEmpty())
        EXPECT_EQ(readFile(settingsPath()), GetParam().userSettings);
    else
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("config/spectaclerc")));
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopProgram, ::testing::ValuesIn(desktops),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DesktopWithoutTool, TheStoredSwitchTurnsOffWhenNothingCanBeTakenOver) {
    QTemporaryDir dir;
    for (const char *sub : {"home", "data", "config/vormelic", "runtime", "bin"})
        QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(dir.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile store(dir.filePath("config/vormelic/standard.json"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(R"({"inboxEnabled": true, "welcomed": true, "onboardingCompletedV1": true})");
    store.close();
    // Plasma without Spectacle: a settings file of an uninstalled Spectacle proves nothing.
    QFile rc(dir.filePath("config/spectaclerc"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("[ImageSave]\nimageSaveLocation=file:///elsewhere/\n");
    rc.close();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    env.insert("XDG_CURRENT_DESKTOP", "KDE");
    env.insert("PATH", dir.filePath("bin"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(privateProgram(dir), {});
    ASSERT_TRUE(program.waitForStarted(timeoutMs));
    const auto switchOff = [&] {
        QFile file(dir.filePath("config/vormelic/standard.json"));
        return file.open(QIODevice::ReadOnly) && !QJsonDocument::fromJson(file.readAll())
                                                      .object()
                                                      .value(QStringLiteral("inboxEnabled"))
                                                      .toBool();
    };
    EXPECT_TRUE(QTest::qWaitFor(switchOff, timeoutMs));
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(timeoutMs));
    QFile after(dir.filePath("config/spectaclerc"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("[ImageSave]\nimageSaveLocation=file:///elsewhere/\n"));
}
