#pragma once

#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Folder paths and folder access records for the watched folders.
//
// There are no access bookmarks here: when the user chooses a folder, its access record holds the folder's
// device and inode, so that a folder that was deleted or replaced by another one under the same path is
// noticed at the next start. A real denial shows up as EACCES or EPERM when the folder or its files are read.
namespace FolderAccess {

// The path of a local URL with ".", ".." and repeated or trailing slashes removed; symbolic links are kept.
// Empty for a URL that is not a local file.
QString standardizedPath(const QUrl &url);

// The standardised path with symbolic links resolved as far as the path exists.
QString resolvedPath(const QString &path);

// Whether the folder path equals the path or is one of its parents ("/a/b" covers "/a/b/c", not "/a/bc").
bool covers(const QString &folder, const QString &path);

// A folder URL from an absolute path.
QUrl folderUrl(const QString &path);

// The normalised folder list: each URL's path with links resolved and standardised, later entries with the
// same path dropped, order kept. URLs that are not local, or whose path is not absolute, are dropped too: a
// relative path would name a different folder depending on the working directory.
QList<QUrl> unique(const QList<QUrl> &urls);

QStringList paths(const QList<QUrl> &folders);

// The protected user folders: the XDG Desktop, Documents and Downloads folders, in this order; one that is
// the home folder itself is skipped.
QStringList protectedFolders();

// An access record for the folder at an absolute path: its device and inode. Fails when the path cannot be
// examined or is not a folder.
Result<QByteArray> makeRecord(const QString &folder);

enum class Resolution {
    current,    // the same folder is still at the path
    stale,      // another folder is there now
    failed,     // the record cannot be read, or the folder is gone or cannot be examined
    unanswered, // the folder did not answer in time (a share that hangs): nothing is known
};
Resolution resolveRecord(const QString &folder, const QByteArray &record);

} // namespace FolderAccess
