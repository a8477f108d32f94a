#include "ImageCompleteness.h"

#include "ImageFile.h"

#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Reads exactly n bytes at an offset; false on a short read or an error.
bool readAt(int fd, qint64 offset, void *buffer, size_t n) {
    auto *out = static_cast<char *>(buffer);
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        n -= size_t(got);
    }
    return true;
}

quint32 be32(const uchar *p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// Walks the chunk headers up to IEND, each chunk whole.
bool pngEnds(int fd, qint64 size) {
    qint64 at = 8;
    while (at + 12 <= size) {
        uchar header[8];
        if (!readAt(fd, at, header, sizeof header))
            return false;
        const quint32 length = be32(header);
        if (length > 0x7FFFFFFFu)
            return false;
        const qint64 next = at + 12 + qint64(length);
        if (next > size)
            return false;
        if (std::memcmp(header + 4, "IEND", 4) == 0)
            return true;
        at = next;
    }
    return false;
}

bool endsComplete(const QString &path, const QByteArray &format) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool complete = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const qint64 size = info.st_size;
        if (format == "png") {
            complete = pngEnds(fd, size);
        } else if (format == "jpeg" || format == "jpg") {
            QByteArray data(qsizetype(size), Qt::Uninitialized);
            complete = readAt(fd, 0, data.data(), size_t(size)) && isCompleteJpegData(data);
        } else if (format == "gif") {
            uchar last = 0;
            complete = size > 0 && readAt(fd, size - 1, &last, 1) && last == 0x3B;
        } else if (format == "webp") {
            uchar head[12];
            complete = size >= 12 && readAt(fd, 0, head, sizeof head);
            if (complete && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
                const quint32 riff = quint32(head[4]) | quint32(head[5]) << 8 | quint32(head[6]) << 16 |
                                     quint32(head[7]) << 24;
                complete = qint64(riff) + 8 <= size;
            }
        } else {
            complete = true; // TIFF and HEIF: a readable header is all there is to check
        }
    }
    ::close(fd);
    return complete;
}

} // namespace

bool isCompleteImageFile(const QString &path) {
    const Result<ImageHeader> header = probeImageFile(path);
    if (!header || header.value().storedSize.isEmpty())
        return false;
    return endsComplete(path, header.value().format.toLower());
}

bool hasScreenCaptureTag(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    return ::getxattr(name.constData(), screenCaptureAttribute, nullptr, 0) >= 0;
}
