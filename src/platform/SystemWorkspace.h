#pragma once

#include "Result.h"
#include "Workspace.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// Opens files with the desktop's default application and shows them in the file manager.
//
// Revealing asks the freedesktop file manager service (org.freedesktop.FileManager1.ShowItems, started on
// demand by the bus) to select the file; when there is no session bus, no such service, or the call fails or
// times out, the folder holding the file is opened instead. Every failure is logged with its step; openFile()
// and revealFile() also hand it back. Use it on the main thread.
class SystemWorkspace final : public Workspace {
public:
    // Opens a URL with the desktop's default handler; false when nothing could open it.
    using UrlOpener = std::function<bool(const QUrl &)>;
    using Done = std::function<void(Status)>;

    static inline const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
    // A file manager that has to be started first may take a few seconds to answer.
    static constexpr int revealCallTimeoutMs = 10'000;

    // The defaults: QDesktopServices::openUrl, the session bus, the freedesktop service.
    SystemWorkspace();
    SystemWorkspace(UrlOpener opener, QDBusConnection bus, QString service = fileManagerService);
    ~SystemWorkspace() override;

    void open(const QUrl &file) override;
    void reveal(const QUrl &file) override;

    Status openFile(const QUrl &file);
    // `done` runs later on the main thread with the outcome: ok when the file manager took the request or the
    // folder was opened in its place. Nothing runs once the workspace is gone.
    void revealFile(const QUrl &file, Done done = {});

private:
    Status openFolderOf(const QUrl &file);

    UrlOpener m_opener;
    QDBusConnection m_bus;
    QString m_service;
    std::unique_ptr<QObject> m_calls; // parent of the pending D-Bus calls
};
