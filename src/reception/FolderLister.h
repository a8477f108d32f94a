#pragma once

#include "FolderListing.h"

#include <QHash>
#include <QObject>

class QSocketNotifier;

// The I/O side of one folder watcher. Lives on the watcher's own thread: lists the folder, checks which
// files are complete images, and owns the inotify instance whose events it forwards. Every call arrives
// queued from the watcher, every result leaves by a signal; it keeps no state of the watcher's.
class FolderLister : public QObject {
    Q_OBJECT
public:
    explicit FolderLister(QObject *parent = nullptr);
    ~FolderLister() override;

    // Lists the folder and, when asked, adds a watch on it; emits listed() with the outcome.
    void list(const ListRequest &request);
    // Gives back one use of a watch returned by list(); the watch is removed with its last use.
    void release(int watch);

    // The built-in listing: the folder's entries without hidden files (names beginning with a dot).
    static Result<QStringList> readFolder(const QString &folder);
    // The file's entry, or nothing when it cannot be examined, is not a regular file (links followed) or
    // lacks a size or modification time.
    static std::optional<ListedFile> examine(const QString &path);

Q_SIGNALS:
    void listed(const ListOutcome &outcome);
    // Events of a watched folder, merged per read of the inotify queue (IN_* bits).
    void folderEvent(int watch, quint32 mask);
    // Names of files in a watched folder that a writer closed (IN_CLOSE_WRITE) or that were moved in
    // (IN_MOVED_TO), per read of the inotify queue; sent after the folderEvent of the same read.
    void filesFinished(int watch, const QStringList &names);

private:
    bool ensureInotify(Failure &failure);
    ListedFile classified(ListedFile file, const ListRequest &request) const;
    void readEvents();

    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, int> m_uses; // watch -> uses handed out
};
