#pragma once

#include "Defaults.h"
#include "IncomingSettings.h"
#include "Languages.h"
#include "ReceptionActions.h"
#include "ReceptionStatus.h"
#include "Workspace.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Models of the reception windows in a temporary folder, actions that record their calls, and the language
// set back to English after each test.
class WindowsFixture : public ::testing::Test {
protected:
    WindowsFixture() {
        QDir(root.path()).mkpath(QStringLiteral("inbox"));
        settings = std::make_unique<IncomingSettings>(defaults, QUrl::fromLocalFile(root.filePath("inbox")),
                                                      QStringList{});
        actions.setSystemCapture = [this](bool on) {
            calls << (on ? "setSystemCapture:on" : "setSystemCapture:off");
        };
        actions.addFolder = [this] { calls << "addFolder"; };
        actions.copyTest = [this] { calls << "copyTest"; };
        actions.checkClipboard = [this] { calls << "checkClipboard"; };
        actions.showShelf = [this] { calls << "showShelf"; };
    }
    ~WindowsFixture() override { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }

    // A new folder in the temporary folder, as a URL.
    QUrl folder(const QString &name) {
        QDir(root.path()).mkpath(name);
        return QUrl::fromLocalFile(QDir(root.path()).filePath(name));
    }

    static void language(const char *identifier) {
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(identifier)});
    }

    template <typename T> static T *child(QWidget *parent, const char *name) {
        T *found = parent->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir root;
    Defaults defaults;
    std::unique_ptr<IncomingSettings> settings;
    ReceptionStatus status;
    RecordingWorkspace workspace;
    ReceptionActions actions;
    QStringList calls;
};
