#pragma once

#include "FolderListing.h"

#include <QHash>
#include <QObject>

#include <memory>

class QSocketNotifier;

// The I/O side of one folder watcher. Lives on the watcher's own thread: lists the folder, checks which
// files are complete images, compares the listing with what the watcher knows (so only differences travel
// back), and owns the inotify instance whose events it forwards. Every call arrives queued from the watcher,
// every result leaves by a signal.
class FolderLister : public QObject {
    Q_OBJECT
public:
    explicit FolderLister(QObject *parent = nullptr);
    ~FolderLister() override;

    // Lists the folder and, when asked, adds a watch on it; emits listed() with the outcome. The request is
    // let go before the outcome leaves, so the watcher's maps it shares are not copied when the watcher
    // changes them next.
    void list(ListRequest request);
    void setSeams(const ListerSeams &seams) { m_seams = seams; }
    // Gives back one use of a watch returned by list(); the watch is removed with its last use.
    void release(int watch);

    // The built-in listing: the folder's entries without hidden files (names beginning with a dot).
    static Result<QStringList> readFolder(const QString &folder);
    // The file's entry, or nothing when it cannot be examined, is not a regular file (links followed) or
    // lacks a size or modification time.
    static std::optional<ListedFile> examine(const QString &path);
    // The folder's stamp now (racy when it changed within racyWindow of now), or an invalid stamp with errno
    // set when the path cannot be examined or is no folder.
    static FolderStamp folderStamp(const QString &folder);
    // Whether inotify sees every change of a folder on a file system of this type (statfs f_type): not on
    // network and user-space file systems, where other machines and processes change files unseen.
    static bool inotifySeesEveryChange(qint64 fileSystemType);

    // A folder stamp read within this long of the folder's last change is not trusted: a later change could
    // carry the same times (the kernel stamps from a coarse clock; FAT keeps modification times in 2 s).
    static constexpr double racyWindow = 2.0;

Q_SIGNALS:
    // The one owner of the outcome is whoever applies it: it may move the maps out.
    void listed(const std::shared_ptr<ListOutcome> &outcome);
    // Events of a watched folder, merged per read of the inotify queue (IN_* bits).
    void folderEvent(int watch, quint32 mask);
    // Names of files in a watched folder that a writer closed (IN_CLOSE_WRITE) or that were moved in
    // (IN_MOVED_TO), per read of the inotify queue; sent after the folderEvent of the same read.
    void filesFinished(int watch, const QStringList &names);

private:
    bool ensureInotify(Failure &failure);
    ListedFile classified(ListedFile file, const ListRequest &request) const;
    ListOutcome look(const ListRequest &request);
    void listWhole(const ListRequest &request, ListOutcome &outcome);
    bool eventsComplete(const QString &folder) const;
    void readEvents();
    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, int> m_uses; // watch -> uses handed out
    ListerSeams m_seams;
};
