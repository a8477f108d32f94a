#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

// Who may read a written file.
enum class FileAccess {
    // The program's own store: 0600 whatever the umask.
    Private,
    // A file the user keeps (an export, another program's settings, an edited picture): a file that exists
    // keeps its permissions, a new one gets 0666 less the umask.
    Ordinary,
};

// The one way this program writes a file: the bytes go to a temporary file beside it, which replaces the
// file only once every byte is known to be on disk. A failed write (a full disk, a file-size limit, a short
// write) leaves the old file exactly as it was, or no file where there was none. The failure names the step
// ("open", "set permissions", "write", "flush", "check size", "commit") and the system error number, and is
// logged. Safe on any thread.
Status writeFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access);
