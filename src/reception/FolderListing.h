#pragma once

#include "Result.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One version of a file: two stamps are equal when the sizes and the modification times (to the nanosecond)
// are equal.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// One file of a folder listing.
struct ListedFile {
    QString path; // as listed: folder path + "/" + name, symbolic links not resolved
    FileStamp stamp;
    qint64 createdNs = 0; // birth time; the smallest value when the file system gives none
    bool candidate = false;
    bool complete = false;
};

// Replaces the built-in folder listing (tests): the paths of the folder's entries, or the failure.
using ReadDirectory = std::function<Result<QStringList>(const QString &folder)>;

// What the watcher hands to its I/O thread for one listing: copies only.
struct ListRequest {
    quint64 session = 0;
    quint64 reading = 0;
    QString folder;
    bool onlyTagged = false;
    QHash<QString, FileStamp> known;
    bool connect = false; // add an inotify watch on the folder after listing
    ReadDirectory readDirectory;
    bool firstScan = true;
    qint64 launchNs = 0;
    // A quick look: only these files (and the folder itself) are examined instead of the whole folder.
    std::optional<QStringList> only;
};

// What comes back to the main thread.
struct ListOutcome {
    quint64 session = 0;
    quint64 reading = 0;
    std::optional<QList<ListedFile>> entries; // absent when the listing failed
    std::optional<int> watch;                 // the inotify watch added, when one was asked for and added
    bool listingDenied = false;               // the listing failed with EACCES or EPERM
    bool openDenied = false;                  // adding the watch failed with EACCES or EPERM
    bool connect = false;
    std::optional<Failure> failure; // why the listing or the watch failed, for the log
    // A quick look's files: entries holds those of them that are still regular files.
    std::optional<QStringList> only;
};

Q_DECLARE_METATYPE(ListOutcome)
