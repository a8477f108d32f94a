#include "AppDelegate.h"
#include "ClipboardImageReceiver.h"
#include "Defaults.h"
#include "GlobalHotKeys.h"
#include "Inbox.h"
#include "IncomingSettings.h"
#include "Line.h"
#include "LoginItem.h"
#include "ManualTime.h"
#include "Pasteboard.h"
#include "ReceptionStatus.h"
#include "ScreenshotPreferences.h"
#include "WindowOwnerDoubles.h"
#include "WindowOwners.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The system screenshot takeover as the running program does it: the switch shows what really happened, and
// on GNOME Shell the Shell's own folder is read, where an image that also arrives by the clipboard becomes
// one card.

namespace {

QByteArray png(const QColor &colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixelColor(3, 5, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class SystemScreenshots : public ::testing::Test {
protected:
    SystemScreenshots() {
        standard.set(QStringLiteral("welcomed"), true);
        standard.set(QStringLiteral("onboardingCompletedV1"), true);
    }

    // tools: the tools found on this desktop; shellFolder: GNOME Shell's folder, when the desktop is GNOME
    // Shell.
    AppDelegate &make(std::function<std::vector<std::unique_ptr<ScreenshotTool>>()> tools,
                      QString shellFolder = {}) {
        AppEnvironment env;
        env.arguments = {QStringLiteral("vormelic")};
        env.pointerLocation = [] { return QPointF(400, 500); };
        env.clock = &time;
        env.scheduler = &time;
        env.standardDefaults = &standard;
        env.smokeSuite = &smoke;
        env.generalPasteboard = &clipboard;
        env.inboxFolder = inbox();
        env.workflows = &workflows;
        env.receptionWindows = &windows;
        env.hotKeys = &hotKeys;
        env.loginItem = &loginItem;
        env.screenshotTools = std::move(tools);
        env.takeoverRecord = record;
        env.systemScreenshotFolder = [shellFolder] { return shellFolder; };
        env.offeredScreenshotFolder = [this] { return offered; };
        delegate = std::make_unique<AppDelegate>(env);
        return *delegate;
    }

    QString inbox() const { return dir.path() + QStringLiteral("/inbox"); }
    QString shellFolder() const { return dir.path() + QStringLiteral("/home/Pictures/Screenshots"); }
    QString toolFile() const { return dir.path() + QStringLiteral("/tool/screencapture.ini"); }

    // Runs the injected clock until the condition holds (the watcher settles files over two looks).
    bool waitFor(const std::function<bool()> &condition) {
        return QTest::qWaitFor(
            [&] {
                time.advance(0.3);
                return condition();
            },
            15000);
    }
    // Gives in-flight work its chance to finish, then says whether the shelf still has n live cards.
    bool staysAt(AppDelegate &d, int n) {
        for (int i = 0; i < 20; ++i) {
            time.advance(0.3);
            QTest::qWait(20);
        }
        return d.line().liveItems().size() == n;
    }

    void saveShellScreenshot(const QByteArray &bytes, const QString &name) {
        QFile file(shellFolder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void copyToClipboard(AppDelegate &d, const QByteArray &bytes) {
        PasteboardItem item;
        item.set(PasteboardType::png, bytes);
        clipboard.writeItems({item});
        d.clipboardReceiver().poll();
    }

    QTemporaryDir dir;
    ManualTime time;
    Defaults standard;
    Defaults smoke;
    MemoryPasteboard clipboard;
    RecordingWorkflows workflows;
    RecordingReceptionWindows windows;
    FakeGlobalHotKeys hotKeys;
    MemoryLoginItem loginItem;
    QString offered;
    Defaults *record = nullptr; // the takeover record's store; none: the standard store
    std::unique_ptr<AppDelegate> delegate;
};

std::vector<std::unique_ptr<ScreenshotTool>> noTools() {
    return {};
}

} // namespace

TEST_F(SystemScreenshots, WithNothingToTakeOverTheSwitchStaysOffAndSaysWhyForGood) {
    offered = dir.path() + QStringLiteral("/home/Pictures/Screenshots");
    AppDelegate &d = make(noTools);
    d.startApplication();
    ReceptionStatus &status = d.receptionStatus();
    EXPECT_EQ(status.systemCaptureNote(), Inbox::unavailableText()) << "said before the user tries";
    EXPECT_EQ(status.offeredFolder(), QUrl::fromLocalFile(offered));

    d.setInbox(true);
    EXPECT_FALSE(status.systemCaptureEnabled());
    EXPECT_FALSE(standard.boolValue(QStringLiteral("inboxEnabled"))) << "the menu's check mark reads this";
    EXPECT_EQ(status.systemCaptureNote(), Inbox::unavailableText());

    d.didReceive(QUrl::fromLocalFile(inbox() + QStringLiteral("/x.png")), true);
    EXPECT_EQ(status.systemCaptureNote(), Inbox::unavailableText()) << "an arrival does not clear it";
    d.applicationWillTerminate();
}

TEST_F(SystemScreenshots, AStoredSwitchThatCanNoLongerBeHonouredStartsOff) {
    standard.set(QStringLiteral("inboxEnabled"), true);
    AppDelegate &d = make(noTools);
    d.startApplication();
    EXPECT_FALSE(d.receptionStatus().systemCaptureEnabled());
    EXPECT_FALSE(standard.boolValue(QStringLiteral("inboxEnabled")));
    EXPECT_EQ(d.receptionStatus().systemCaptureNote(), Inbox::unavailableText());
    d.applicationWillTerminate();
}

TEST_F(SystemScreenshots, ARedirectedToolTurnsTheSwitchOnAndOffAgain) {
    AppDelegate &d = make([this] {
        std::vector<std::unique_ptr<ScreenshotTool>> tools;
        tools.push_back(keyFileTool(toolFile()));
        return tools;
    });
    d.startApplication();
    EXPECT_EQ(d.receptionStatus().systemCaptureNote(), std::nullopt);
    EXPECT_EQ(d.receptionStatus().desktopScreenshotFolder(), std::nullopt);
    EXPECT_TRUE(d.receptionStatus().redirectsTools());
    d.setInbox(true);
    EXPECT_TRUE(d.receptionStatus().systemCaptureEnabled());
    EXPECT_TRUE(standard.boolValue(QStringLiteral("inboxEnabled")));
    EXPECT_EQ(d.receptionStatus().systemCaptureNote(), std::nullopt);
    d.setInbox(false);
    EXPECT_FALSE(d.receptionStatus().systemCaptureEnabled());
    EXPECT_FALSE(QFile::exists(toolFile())) << "the file the takeover created is gone again";
    d.applicationWillTerminate();
}

// The user's screenshot settings cannot be saved (a full config disk): the tool is not changed, the switch
// stays off, and the status says why instead of calling the desktop unsupported.
TEST_F(SystemScreenshots, SettingsThatCannotBeSavedFirstAreNotRedirected) {
    class RefusingStore final : public Defaults {
    public:
        Status flush() override { return Failure::fromErrno(QStringLiteral("flush"), ENOSPC); }
    } refusing;
    record = &refusing;
    const QByteArray users = "[screencapture]\nlocation=~/Pictures\n";
    QDir().mkpath(QFileInfo(toolFile()).absolutePath());
    QFile file(toolFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(users);
    file.close();
    AppDelegate &d = make([this] {
        std::vector<std::unique_ptr<ScreenshotTool>> tools;
        tools.push_back(keyFileTool(toolFile()));
        return tools;
    });
    d.startApplication();
    d.setInbox(true);
    ReceptionStatus &status = d.receptionStatus();
    EXPECT_FALSE(status.systemCaptureEnabled());
    EXPECT_FALSE(standard.boolValue(QStringLiteral("inboxEnabled")));
    EXPECT_EQ(status.lastIssue(), Inbox::recordNotSavedText());
    EXPECT_EQ(status.systemCaptureNote(), std::nullopt);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), users);
    d.applicationWillTerminate();
}

TEST_F(SystemScreenshots, GnomeShellScreenshotsAreReadFromItsFolder) {
    standard.set(QStringLiteral("inboxEnabled"), true);
    AppDelegate &d = make(noTools, shellFolder());
    d.startApplication();
    ReceptionStatus &status = d.receptionStatus();
    EXPECT_TRUE(status.systemCaptureEnabled());
    EXPECT_EQ(status.systemCaptureNote(), Inbox::readingText(shellFolder()));
    // What the settings caption tells: the Shell's own folder is read and no tool is redirected.
    EXPECT_EQ(status.desktopScreenshotFolder(), QUrl::fromLocalFile(shellFolder()));
    EXPECT_FALSE(status.redirectsTools());
    ASSERT_TRUE(QFileInfo(shellFolder()).isDir());

    saveShellScreenshot(png(Qt::darkCyan), QStringLiteral("Screenshot from 2026-12-17 09-00-00.png"));
    ASSERT_TRUE(waitFor([&] { return d.line().liveItems().size() == 1; }));
    EXPECT_EQ(status.systemCaptureNote(), Inbox::readingText(shellFolder())) << "kept after an arrival";
    EXPECT_TRUE(QFile::exists(shellFolder() + QStringLiteral("/Screenshot from 2026-12-17 09-00-00.png")))
        << "the desktop's file stays where it is";

    d.setInbox(false);
    EXPECT_FALSE(status.systemCaptureEnabled());
    EXPECT_EQ(status.systemCaptureNote(), std::nullopt);
    saveShellScreenshot(png(Qt::darkRed), QStringLiteral("Screenshot from 2026-12-17 09-01-00.png"));
    EXPECT_TRUE(staysAt(d, 1)) << "switched off: the folder is no longer read";
    d.applicationWillTerminate();
}

TEST_F(SystemScreenshots, TheSameShellScreenshotByFolderAndClipboardIsOneCard) {
    standard.set(QStringLiteral("inboxEnabled"), true);
    AppDelegate &d = make(noTools, shellFolder());
    d.settings().setClipboardEnabled(true);
    d.startApplication();
    ASSERT_TRUE(d.receptionStatus().systemCaptureEnabled());

    // The file first, then the clipboard.
    const QByteArray first = png(Qt::darkGreen);
    saveShellScreenshot(first, QStringLiteral("Screenshot from 2026-12-17 10-00-00.png"));
    ASSERT_TRUE(waitFor([&] { return d.line().liveItems().size() == 1; }));
    copyToClipboard(d, first);
    EXPECT_TRUE(staysAt(d, 1));

    // The clipboard first, then the file.
    const QByteArray second = png(Qt::darkMagenta);
    copyToClipboard(d, second);
    ASSERT_TRUE(waitFor([&] { return d.line().liveItems().size() == 2; }));
    saveShellScreenshot(second, QStringLiteral("Screenshot from 2026-12-17 10-00-05.png"));
    EXPECT_TRUE(staysAt(d, 2));
    EXPECT_EQ(d.receptionStatus().receivedCount(), 2);
    d.applicationWillTerminate();
}
