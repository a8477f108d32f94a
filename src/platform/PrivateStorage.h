#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

// What this program stores is private to its user: its folders are 0700 and every file it writes is 0600,
// whatever the umask, so that nothing it keeps is readable by other local users where the home is open.
namespace PrivateStorage {

inline constexpr QFileDevice::Permissions filePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr unsigned folderMode = 0700;
inline constexpr unsigned fileMode = 0600;

// Creates the folder and its missing parents, each new one 0700; folders that exist are left as they are.
// True when the path is a folder at the end.
bool makeFolder(const QString &path);

// Makes existing folders of this program 0700 (at start, for folders made before storage was private). Only
// real folders owned by this user are changed; a symbolic link, a missing folder or another user's folder is
// left alone. Returns the folders that could not be made private.
QStringList restrictFolders(const QStringList &folders);

// Makes the regular files directly inside a folder that match a name filter (e.g. "*.json") 0600; files of
// other users and symbolic links are left alone.
void restrictFiles(const QString &folder, const QStringList &nameFilters);

// Makes a file that leaves the store for the user (moved to the Desktop) ordinary: 0666 less the umask, as
// the user's own programs make files. Only this user's own regular files; a symbolic link is left alone.
bool giveToUser(const QString &path);

// The process's umask, read without changing it (022 where it cannot be read).
unsigned currentUmask();

// The permissions this process's umask gives a new file (0666 without the umask's bits).
unsigned ordinaryFileMode();

// A stored file the user takes out of the store (a drag to a file manager, which copies it with the
// permissions it has) gets ordinaryFileMode(): what the user receives is an ordinary file of theirs, not a
// 0600 one. The store stays private through its 0700 folders. Like giveToUser(), and logs a failure.
bool shareFile(const QString &path);

} // namespace PrivateStorage
