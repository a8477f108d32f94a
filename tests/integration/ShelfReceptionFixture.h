#pragma once

#include "AppDelegate.h"
#include "Defaults.h"
#include "FileDefaults.h"
#include "GlobalHotKeys.h"
#include "Line.h"
#include "LoginItem.h"
#include "Pasteboard.h"
#include "ScreenshotIntake.h"
#include "ScreenshotPreferences.h"
#include "TextRecognizer.h"
#include "WindowOwnerDoubles.h"
#include "WindowOwners.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The real program put together without a display: the shelf model, the folder watcher, the intake and the
// file-backed stores, on the real clock, in the test's temp HOME and XDG folders. Only the windows, the
// global keys, the login item and the text recognizer are stand-ins.
class ShelfReception : public ::testing::Test {
protected:
    static constexpr int waitMs = 30000; // generous: the machine may be busy

    ShelfReception() {
        // Each test starts from an empty home: no stores, no inbox, an empty Trash.
        for (const auto location :
             {QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation}) {
            QDir(QStandardPaths::writableLocation(location)).removeRecursively();
            QDir().mkpath(QStandardPaths::writableLocation(location));
        }
        QDir().mkpath(inboxPath());
        QDir().mkpath(toolFolder());
    }
    ~ShelfReception() override { stop(); }

    static QString inboxPath() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Vormelic/Screenshots");
    }
    static QString toolFolder() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/tool");
    }
    static QString toolFile() { return toolFolder() + QStringLiteral("/screencapture.ini"); }

    // Starts the program as it starts for a user, with its stores in files. The settings say the user was
    // welcomed and finished the setup, unless the store already exists.
    AppDelegate &start(bool withTool = false) {
        if (!QFile::exists(FileDefaults::folder() + QStringLiteral("/standard.json"))) {
            auto standard = FileDefaults::standard();
            standard->set(QStringLiteral("welcomed"), true);
            standard->set(QStringLiteral("onboardingCompletedV1"), true);
            standard->set(QStringLiteral("soundOff"), true);
        }
        AppEnvironment env;
        env.arguments = {QStringLiteral("vormelic")};
        env.pointerLocation = [] { return QPointF(400, 500); };
        env.generalPasteboard = &pasteboard;
        env.workflows = &workflows;
        env.receptionWindows = &windows;
        env.hotKeys = &hotKeys;
        env.loginItem = &loginItem;
        env.textRecognizer = &recognizer;
        env.screenshotTools = [withTool] {
            std::vector<std::unique_ptr<ScreenshotTool>> tools;
            if (withTool)
                tools.push_back(keyFileTool(toolFile()));
            return tools;
        };
        delegate = std::make_unique<AppDelegate>(env);
        delegate->startApplication();
        ScreenshotIntake &intake = delegate->intake();
        const auto counted = intake.onReceived;
        intake.onReceived = [this, counted](const QUrl &url, bool clipboard) {
            arrivals << url.fileName();
            if (counted)
                counted(url, clipboard);
        };
        return *delegate;
    }

    // An orderly stop.
    void stop() {
        if (!delegate)
            return;
        delegate->applicationWillTerminate();
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Line &line() { return delegate->line(); }

    // Writes a PNG the way a screenshot tool does (a temp file renamed into place).
    // Every name gets its own pixels, so the intake never drops one as a repeat of another.
    static QString drop(const QString &name, const QString &folder = inboxPath()) {
        QImage image(80, 50, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(QRgb(qHash(name)) | 0xff000000u));
        const QString path = folder + u'/' + name;
        QSaveFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(image.save(&file, "PNG"));
        EXPECT_TRUE(file.commit());
        return path;
    }

    static void setModified(const QString &path, const QDateTime &when) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    const Pegged *card(const QString &name) {
        for (const Pegged &card : line().items())
            if (!card.falling && card.url.fileName() == name)
                return &card;
        return nullptr;
    }
    const Pegged *entry(const QString &name) {
        for (const Pegged &entry : line().recent())
            if (entry.url.fileName() == name)
                return &entry;
        return nullptr;
    }
    const Pegged *shown(const QString &name) {
        const Pegged *onShelf = card(name);
        return onShelf ? onShelf : entry(name);
    }
    int cardsShowing(const QString &name) {
        int count = 0;
        for (const Pegged &card : line().liveItems())
            count += card.url.fileName() == name;
        for (const Pegged &entry : line().recent())
            count += entry.url.fileName() == name;
        return count;
    }

    // Waits for a file to arrive as a card.
    ::testing::AssertionResult arrives(const QString &name) {
        if (QTest::qWaitFor([&] { return card(name) || entry(name); }, waitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name.toStdString() << " never became a card";
    }

    // The watcher reports files oldest first, one look after another: once a marker file written now has
    // arrived, everything that changed in the folder before it has been dealt with.
    ::testing::AssertionResult settled() {
        const QString marker = QStringLiteral("marker-%1.png").arg(++m_markers);
        drop(marker);
        return arrives(marker);
    }

    MemoryPasteboard pasteboard;
    RecordingWorkflows workflows;
    RecordingReceptionWindows windows;
    FakeGlobalHotKeys hotKeys;
    MemoryLoginItem loginItem;
    FakeTextRecognizer recognizer;
    std::unique_ptr<AppDelegate> delegate;
    QStringList arrivals;

private:
    int m_markers = 0;
};
