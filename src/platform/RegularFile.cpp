#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 growthStep = qint64(1) << 20; // bytes added at a time when a file grows while it is read

} // namespace

Result<OpenedFile> openRegularFile(const QString &path, const QString &step) {
    // O_NONBLOCK: opening a FIFO without a writer (or a device) must not wait; it is refused below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Failure::fromErrno(step, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return Failure::fromErrno(step, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure::fromErrno(step, S_ISDIR(info.st_mode) ? EISDIR : EINVAL,
                                  QStringLiteral("Not a regular file"));
    }
    // Regular files ignore O_NONBLOCK; cleared anyway so that reads are plain reads everywhere.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return OpenedFile{fd, qint64(info.st_size)};
}

Result<QByteArray> readOpenedFile(const OpenedFile &file, qint64 maxBytes, const QString &step) {
    if (file.size > maxBytes)
        return fail(
            step, QStringLiteral("The file is larger than %1 bytes (%2 bytes)").arg(maxBytes).arg(file.size));
    const auto grew = [&] {
        return fail(step, QStringLiteral("The file grew past %1 bytes while it was read").arg(maxBytes));
    };
    QByteArray data;
    qint64 used = 0;
    // One byte more than the file holds notices a file that grew; growth is taken in steps up to the limit.
    data.resize(qsizetype(file.size) + 1);
    for (;;) {
        if (used == data.size()) {
            if (used > maxBytes)
                return grew();
            data.resize(qsizetype(qMin<qint64>(used + growthStep, maxBytes + 1)));
        }
        const ssize_t n = ::pread(file.fd, data.data() + used, size_t(data.size() - used), off_t(used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Failure::fromErrno(step, errno);
        }
        if (n == 0)
            break;
        used += n;
    }
    if (used > maxBytes)
        return grew();
    data.resize(qsizetype(used));
    return data;
}

bool readFullyAt(int fd, qint64 offset, void *buffer, qint64 length) {
    auto *out = static_cast<char *>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

Result<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, const QString &step) {
    const Result<OpenedFile> opened = openRegularFile(path, step);
    if (!opened)
        return opened.failure();
    Result<QByteArray> data = readOpenedFile(opened.value(), maxBytes, step);
    ::close(opened.value().fd);
    return data;
}
