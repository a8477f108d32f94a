#include "InstanceLock.h"

#include "PrivateStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::~InstanceLock() {
    ::close(m_descriptor);
}

Result<std::shared_ptr<InstanceLock>> InstanceLock::acquire(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!PrivateStorage::makeFolder(folder))
        return Failure{
            QStringLiteral("create data folder"), EACCES, QStringLiteral("cannot create %1").arg(folder), {}};
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return Failure::fromErrno(QStringLiteral("open lock file"), errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::shared_ptr<InstanceLock>(new InstanceLock(fd));
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return std::shared_ptr<InstanceLock>();
    return Failure::fromErrno(QStringLiteral("lock"), error);
}
