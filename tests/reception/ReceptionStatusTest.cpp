#include "ReceptionStatus.h"
#include "ReceptionFixture.h"
#include "SetupProgress.h"

#include <QCoreApplication>
#include <QSignalSpy>

using Observation = ClipboardImageReceiver::Observation;

TEST(ReceptionStatusTest, StartsEmpty) {
    ReceptionStatus status;
    EXPECT_EQ(status.receivedCount(), 0);
    EXPECT_FALSE(status.lastReceived().has_value());
    EXPECT_TRUE(status.lastSource().isEmpty());
    EXPECT_FALSE(status.lastIssue().has_value());
    EXPECT_FALSE(status.clipboardCheck().has_value());
    EXPECT_TRUE(status.unavailableFolders().isEmpty());
    EXPECT_FALSE(status.systemCaptureEnabled());
    EXPECT_FALSE(status.shortcutIssue().has_value());
    EXPECT_FALSE(status.copyLatestShortcutIssue().has_value());
    EXPECT_EQ(status.pendingCount(), 0);
}

TEST(ReceptionStatusTest, ClipboardCheckTextsInThreeLanguages) {
    const struct {
        const char *language;
        Observation observation;
        const char *text;
    } table[] = {
        {"en-US", Observation::images(3),
         "Clipboard contains 3 supported images. Copy again after enabling to receive them."},
        {"en-US", Observation::images(1),
         "Clipboard contains 1 supported images. Copy again after enabling to receive them."},
        {"en-US", Observation::images(20),
         "Clipboard contains 20 supported images. Copy again after enabling to receive them."},
        {"es-ES", Observation::images(3), "Hay 3 imágenes compatibles. Copia de nuevo tras activar."},
        {"es-419", Observation::images(12), "Hay 12 imágenes compatibles. Copia de nuevo tras activar."},
        {"zh-Hans-CN", Observation::images(3), "剪贴板包含 3 张可识别的图片。开启接收后重新复制即可。"},
        {"zh-TW", Observation::images(0), "剪贴板包含 0 张可识别的图片。开启接收后重新复制即可。"},
        {"en-US", Observation::noImage(),
         "No supported image in the clipboard. Choose Copy after taking a screenshot."},
        {"es-ES", Observation::noImage(), "No hay imagen compatible. Elige Copiar tras capturar."},
        {"zh-Hans", Observation::noImage(), "剪贴板没有可接收的图片。请在截图后选择“复制”。"},
        {"en-GB", Observation::excluded(), "This clipboard item is excluded from automatic receiving."},
        {"es-ES", Observation::excluded(), "Este elemento no se recibe automáticamente."},
        {"zh-Hans", Observation::excluded(),
         "这次复制已跳过：Vormelic 自己复制的图片或软件标记为临时的内容。"},
        {"en-US", Observation::tooLarge(), "Clipboard image exceeds the size limit."},
        {"es-ES", Observation::tooLarge(), "La imagen supera el límite."},
        {"zh-Hans", Observation::tooLarge(), "剪贴板图片超过接收大小限制。请缩小图片后重试。"},
        {"en-US", Observation::changed(), "Clipboard changed while reading. Copy the image again."},
        {"es-ES", Observation::changed(), "El portapapeles cambió. Copia de nuevo."},
        {"zh-Hans", Observation::changed(), "读取时剪贴板发生变化，请重新复制图片。"},
        {"fr-FR", Observation::changed(), "Clipboard changed while reading. Copy the image again."},
    };
    ReceptionStatus status;
    QSignalSpy spy(&status, &ReceptionStatus::clipboardCheckChanged);
    for (const auto &row : table) {
        SCOPED_TRACE(std::string(row.language) + " " + row.text);
        LanguageScope scope(QString::fromUtf8(row.language));
        status.observe(row.observation);
        EXPECT_EQ(status.clipboardCheck(), QString::fromUtf8(row.text));
    }
    EXPECT_EQ(spy.count(), int(std::size(table)));
}

TEST(ReceptionStatusTest, FolderAvailabilityListsEachPathOnce) {
    ReceptionStatus status;
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/w/a"));
    const QUrl aSlash = QUrl(QStringLiteral("file:///w/a/"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/w/b"));
    QSignalSpy spy(&status, &ReceptionStatus::unavailableFoldersChanged);

    status.setFolderAvailability(a, true); // unlisted and available: nothing
    EXPECT_TRUE(status.unavailableFolders().isEmpty());
    EXPECT_EQ(spy.count(), 0);
    status.setFolderAvailability(a, false);
    status.setFolderAvailability(a, false);
    status.setFolderAvailability(aSlash, false); // the same path
    status.setFolderAvailability(b, false);
    EXPECT_EQ(status.unavailableFolders(), (QList<QUrl>{a, b}));
    EXPECT_EQ(spy.count(), 2);

    // The shell may list entries itself; every entry with the path goes when it is available again.
    status.setUnavailableFolders({a, b, aSlash});
    status.setFolderAvailability(aSlash, true);
    EXPECT_EQ(status.unavailableFolders(), QList<QUrl>{b});
}

TEST(ReceptionStatusTest, ArrivalCountsOnceAndClearsTheLastProblem) {
    ReceptionStatus status;
    status.setLastIssue(QStringLiteral("Folder access denied."));
    status.setPendingCount(2);
    QSignalSpy counts(&status, &ReceptionStatus::receivedCountChanged);
    QSignalSpy issues(&status, &ReceptionStatus::lastIssueChanged);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

    status.received(QStringLiteral("Carpeta"), now);
    EXPECT_EQ(status.receivedCount(), 1);
    EXPECT_EQ(status.lastReceived(), now);
    EXPECT_EQ(status.lastSource(), QStringLiteral("Carpeta"));
    EXPECT_FALSE(status.lastIssue().has_value());
    EXPECT_EQ(status.pendingCount(), 2); // the shell owns the pending count
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(issues.count(), 1);

    status.received(QStringLiteral("Clipboard"), now.addSecs(5));
    EXPECT_EQ(status.receivedCount(), 2);
    EXPECT_EQ(status.lastReceived(), now.addSecs(5));
}

TEST(ReceptionStatusTest, EveryAssignmentIsAnnounced) {
    ReceptionStatus status;
    QSignalSpy capture(&status, &ReceptionStatus::systemCaptureEnabledChanged);
    QSignalSpy shortcut(&status, &ReceptionStatus::shortcutIssueChanged);
    QSignalSpy copy(&status, &ReceptionStatus::copyLatestShortcutIssueChanged);
    QSignalSpy pending(&status, &ReceptionStatus::pendingCountChanged);
    for (int i = 0; i < 2; ++i) {
        status.setSystemCaptureEnabled(true);
        status.setShortcutIssue(QStringLiteral("Shortcut unavailable."));
        status.setCopyLatestShortcutIssue(std::nullopt);
        status.setPendingCount(0);
    }
    EXPECT_EQ(capture.count(), 2);
    EXPECT_EQ(shortcut.count(), 2);
    EXPECT_EQ(copy.count(), 2);
    EXPECT_EQ(pending.count(), 2);
    EXPECT_TRUE(status.systemCaptureEnabled());
    EXPECT_EQ(status.shortcutIssue(), QStringLiteral("Shortcut unavailable."));
}

TEST(SetupProgressTest, StartsOnTheFirstPageWantingTheClipboard) {
    SetupProgress progress;
    EXPECT_EQ(progress.step(), 0);
    EXPECT_TRUE(progress.wantsClipboard());
    EXPECT_FALSE(progress.wantsSystemCapture());
    EXPECT_FALSE(progress.testPassed());
    EXPECT_FALSE(progress.waiting());
}

TEST(SetupProgressTest, OnlyAnArrivalDuringATestPassesIt) {
    SetupProgress progress;
    progress.setStep(1);
    progress.receivedCountChanged(4); // before any test
    EXPECT_FALSE(progress.testPassed());

    progress.beginTest(4);
    EXPECT_EQ(progress.step(), 2);
    EXPECT_TRUE(progress.waiting());
    progress.receivedCountChanged(4);
    EXPECT_FALSE(progress.testPassed());
    progress.receivedCountChanged(5);
    EXPECT_TRUE(progress.testPassed());
    EXPECT_TRUE(progress.waiting());
    progress.receivedCountChanged(3); // a passed test stays passed
    EXPECT_TRUE(progress.testPassed());

    QSignalSpy steps(&progress, &SetupProgress::stepChanged);
    progress.reset(false, true);
    EXPECT_EQ(progress.step(), 0);
    EXPECT_FALSE(progress.testPassed());
    EXPECT_FALSE(progress.waiting());
    EXPECT_FALSE(progress.wantsClipboard());
    EXPECT_TRUE(progress.wantsSystemCapture());
    EXPECT_EQ(steps.count(), 1);
    progress.receivedCountChanged(9); // after the reset
    EXPECT_FALSE(progress.testPassed());

    progress.beginTest(9);
    progress.receivedCountChanged(10);
    EXPECT_TRUE(progress.testPassed());
    progress.beginTest(10); // a new test starts unpassed
    EXPECT_FALSE(progress.testPassed());
}

TEST(ReceptionStatusTest, ChangesArriveThroughQueuedConnections) {
    ReceptionStatus status;
    std::optional<QString> check = QStringLiteral("unset");
    std::optional<QDateTime> received;
    QObject context;
    QObject::connect(
        &status, &ReceptionStatus::clipboardCheckChanged, &context,
        [&](std::optional<QString> text) { check = text; }, Qt::QueuedConnection);
    QObject::connect(
        &status, &ReceptionStatus::lastReceivedChanged, &context,
        [&](std::optional<QDateTime> time) { received = time; }, Qt::QueuedConnection);
    status.setClipboardCheck(std::nullopt);
    status.received(QStringLiteral("Folder"), QDateTime::fromSecsSinceEpoch(10, Qt::UTC));
    QCoreApplication::processEvents();
    EXPECT_FALSE(check.has_value());
    EXPECT_EQ(received, QDateTime::fromSecsSinceEpoch(10, Qt::UTC));
}
