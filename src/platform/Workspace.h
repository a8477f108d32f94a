#pragma once

#include <QList>
#include <QUrl>

#include <memory>

// Hands files to the desktop: open with the default application, show in the file manager.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual void open(const QUrl &file) = 0;
    virtual void reveal(const QUrl &file) = 0;
};

// Test double: remembers the calls.
class RecordingWorkspace final : public Workspace {
public:
    void open(const QUrl &file) override { opened << file; }
    void reveal(const QUrl &file) override { revealed << file; }
    QList<QUrl> opened;
    QList<QUrl> revealed;
};

// QDesktopServices for opening; the freedesktop FileManager1 D-Bus service for revealing, else the folder.
std::unique_ptr<Workspace> makeSystemWorkspace();
