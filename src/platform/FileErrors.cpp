#include "FileErrors.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

bool isPermissionError(const Failure &failure)
{
    for (const Failure *f = &failure; f; f = f->underlying.get())
        if (f->errorNumber == EACCES || f->errorNumber == EPERM)
            return true;
    return false;
}

Result<bool> probeRegularFile(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Failure::fromErrno(QStringLiteral("probe file"), errno);
    return S_ISREG(info.st_mode);
}
