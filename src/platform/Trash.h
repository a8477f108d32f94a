#pragma once

#include "Result.h"

#include <QString>

#include <optional>

// The freedesktop Trash, written so that every other program reads it back (file managers, GIO, trash-cli):
// the .trashinfo's Path= is percent-encoded. Files go into the home trash by this layer itself (info first,
// then the file). A file on another file system goes through Qt's QFile::moveToTrash, which finds that
// volume's trash; this layer mends what Qt 6.4 gets wrong there: it writes Path= unencoded (the line is
// rewritten), and with a missing data folder ($XDG_DATA_HOME, ~/.local/share) it trashes into the CURRENT
// WORKING DIRECTORY and still says yes, so the folder is created first and a result outside a trash folder
// is refused (and the file put back where it was).

// Moves a file or folder to the trash; returns its absolute path inside <trash>/files.
Result<QString> moveToTrash(const QString &path);

// Puts a trashed file back under its original path and deletes its <trash>/info/<name>.trashinfo.
// Fails with EEXIST when the original path is taken again (nothing is overwritten), with ENOENT when the
// trashed file is gone. A missing parent folder of the original is created.
Status putBackFromTrash(const QString &trashedPath, const QString &originalPath);

// Where a file that something else (a file manager, a drop on the Trash) moved to the home trash went: the
// entry of <trash>/files whose .trashinfo names this original path, newest first. Nothing when it is not
// there.
std::optional<QString> findTrashedFile(const QString &originalPath);

// The same as an interface, so that callers can be given another trash in tests.
class Trash {
public:
    virtual ~Trash() = default;
    virtual Result<QString> trash(const QString &path) = 0;
    virtual Status putBack(const QString &trashedPath, const QString &originalPath) = 0;
};

class SystemTrash final : public Trash {
public:
    Result<QString> trash(const QString &path) override { return moveToTrash(path); }
    Status putBack(const QString &trashedPath, const QString &originalPath) override {
        return putBackFromTrash(trashedPath, originalPath);
    }
};
