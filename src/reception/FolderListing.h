#pragma once

#include "Clock.h"
#include "Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// One version of a file: two stamps are equal when the sizes and the modification times (to the nanosecond)
// are equal.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// One version of the folder itself: which directory sits at the path, and when its entries last changed.
// A file made, removed or renamed in the folder changes its modification and change times; a folder
// replaced or mounted over has another device or inode. `racy` marks a stamp read so soon after a change
// that a later change could carry the same times (the kernel's timestamps are coarse): it proves nothing.
struct FolderStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool racy = true;
    bool valid = false;

    bool sameFolder(const FolderStamp &other) const {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
    // True only when both are trustworthy and nothing in the folder changed between them.
    bool unchangedSince(const FolderStamp &earlier) const {
        return sameFolder(earlier) && !earlier.racy && modifiedNs == earlier.modifiedNs &&
               changedNs == earlier.changedNs;
    }
};

// One file of a folder listing.
struct ListedFile {
    QString path; // as listed: folder path + "/" + name, symbolic links not resolved
    FileStamp stamp;
    qint64 createdNs = 0; // birth time; the smallest value when the file system gives none
    bool candidate = false;
    bool complete = false;
    bool preexisting = false; // first listing only: made before the watcher; its owner is asked about it
};

// Replaces the built-in folder listing (tests): the paths of the folder's entries, or the failure.
using ReadDirectory = std::function<Result<QStringList>(const QString &folder)>;

// What becomes of one inotify event before the watcher sees it (tests simulate lost events and a queue
// overflow with it).
enum class EventFate { Deliver, Drop, Overflow };
struct ListerSeams {
    std::function<EventFate(quint32 mask, const QString &name)> eventFate;
    // Overrides what the folder's file system type says about inotify seeing every change.
    std::optional<bool> eventsComplete;
    // Called on the thread that looks as every look begins (a steady look's stall alarm set), and after each
    // steady look that found nothing to tell the watcher.
    std::function<void()> lookStarting;
    std::function<void()> foundNothing;
};

// What the watcher hands to its I/O thread for one look: copies only (the maps are shared, not copied).
struct ListRequest {
    quint64 session = 0;
    quint64 reading = 0;
    QString folder;
    bool onlyTagged = false;
    QHash<QString, FileStamp> known;
    bool connect = false; // add an inotify watch on the folder before listing
    ReadDirectory readDirectory;
    bool firstScan = true;
    bool askKnownAtStart = false; // first listing: hand back the candidates made before the watcher
    qint64 launchNs = 0;
    // A quick look: only these files (and the folder itself) are examined instead of the whole folder, unless
    // the folder differs from `folderStamp`: then it is listed whole after all.
    std::optional<QStringList> only;
    FolderStamp folderStamp; // the folder as the last whole listing found it
    QStringList tracked;     // files the watcher follows beside `known` (settling, reported finished)
};

// What comes back to the main thread. A whole listing hands back only what the watcher has to decide on, so
// applying it costs the main thread next to nothing however large the folder is.
struct ListOutcome {
    quint64 session = 0;
    quint64 reading = 0;
    // Candidates whose stamp differs from `known` (and, on a first listing asked to, the candidates made
    // before the watcher), oldest-created first; absent when the listing failed.
    std::optional<QList<ListedFile>> entries;
    QStringList vanished;                          // paths of `known`, `tracked` or `only` not listed
    std::optional<QHash<QString, FileStamp>> seed; // first listing: every entry made before the watcher
    std::optional<int> watch;                      // the inotify watch added, when one was asked for
    bool listingDenied = false;                    // the listing failed with EACCES or EPERM
    bool openDenied = false;                       // adding the watch failed with EACCES or EPERM
    bool connect = false;
    std::optional<Failure> failure; // why the listing or the watch failed, for the log
    // A quick look's files; absent when the folder was listed whole.
    std::optional<QStringList> only;
    FolderStamp folderStamp;     // read before the listing (or at the quick look)
    bool folderReplaced = false; // another directory now sits at the path than at the last whole listing
    bool eventsComplete = true;  // inotify sees every change on the folder's file system
};

// The steady look in flight, shared by the watcher and the thread that looks: the reading of its steady looks
// while one runs, 0 otherwise; the watcher adds `overdueFlag` when the look outlasted its limit and it said
// so, and then the folder is handed back to the watcher even if the look found nothing new.
struct SteadyLookInFlight {
    static constexpr quint64 overdueFlag = quint64(1) << 63;
    std::atomic<quint64> reading = 0;
};

// A quiet folder handed to the steady looks (QuietFolders): from now on its folder alone is looked at every
// `interval`, on a thread that serves every quiet folder at once, until a look finds the folder differs from
// `folderStamp`, a look outlasts `stallTimeout` (the alarm rings for it meanwhile), or `wholeDue` comes: then
// the watcher is handed the folder back and lists it itself.
struct QuietFolder {
    quint64 session = 0;
    quint64 reading = 0; // names these steady looks
    QString folder;
    FolderStamp folderStamp; // the folder as its last whole listing found it
    double interval = 1.0;   // the same for every folder: the first one handed over sets the shared timer
    double stallTimeout = 2.0;
    QDateTime wholeDue; // invalid: never
    std::shared_ptr<Alarm> stallAlarm;
    std::shared_ptr<SteadyLookInFlight> inFlight;
    ListerSeams seams; // lookStarting and foundNothing
};

Q_DECLARE_METATYPE(ListOutcome)
Q_DECLARE_METATYPE(std::shared_ptr<ListOutcome>)
