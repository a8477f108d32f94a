#include "ImageCompleteness.h"

#include "ImageFile.h"
#include "Log.h"
#include "PngChunks.h"
#include "RegularFile.h"

#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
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

// Reads a file through one small window, so that walking a large file never holds more than the window.
class FileWindow {
public:
    static constexpr qint64 windowBytes = 64 * 1024;

    FileWindow(int fd, qint64 size)
        : m_fd(fd)
        , m_size(size)
        , m_window(qsizetype(windowBytes), Qt::Uninitialized) {}

    qint64 size() const { return m_size; }
    // The byte at a position, or -1 past the end or on a read error.
    int at(qint64 pos) {
        if (pos < 0 || pos >= m_size || !load(pos))
            return -1;
        return uchar(m_window[qsizetype(pos - m_start)]);
    }
    // The position of the next 0xFF at or after pos, or -1.
    qint64 nextFF(qint64 pos) {
        while (pos >= 0 && pos < m_size && load(pos)) {
            const qsizetype from = qsizetype(pos - m_start);
            const void *hit = std::memchr(m_window.constData() + from, 0xFF, size_t(m_length - from));
            if (hit)
                return m_start + (static_cast<const char *>(hit) - m_window.constData());
            pos = m_start + m_length;
        }
        return -1;
    }

private:
    bool load(qint64 pos) {
        if (pos >= m_start && pos < m_start + m_length)
            return true;
        const qint64 length = qMin(windowBytes, m_size - pos);
        if (!readAt(m_fd, pos, m_window.data(), size_t(length)))
            return false;
        m_start = pos;
        m_length = length;
        return true;
    }

    const int m_fd;
    const qint64 m_size;
    QByteArray m_window;
    qint64 m_start = 0;
    qint64 m_length = 0;
};

// Walks the JPEG markers from SOI through the entropy-coded segments; true once EOI is reached. Bytes after
// EOI (camera trailers, appended videos) are fine. Segment lengths are followed, so an embedded EXIF
// thumbnail's EOI does not count. Once the first scan has begun, a file that ends in EOI is complete at once:
// entropy-coded data never holds an 0xFF 0xD9 pair, so only files with a trailer are walked to their EOI.
bool jpegEnds(int fd, qint64 size) {
    FileWindow file(fd, size);
    if (file.at(0) != 0xFF || file.at(1) != 0xD8)
        return false;
    bool scanned = false;
    qint64 i = 2;
    for (;;) {
        if (file.at(i) != 0xFF) { // stray bytes between segments: libjpeg skips them too
            i = file.nextFF(i);
            if (i < 0)
                return false;
        }
        while (file.at(i) == 0xFF) // fill bytes
            ++i;
        const int marker = file.at(i++);
        if (marker < 0)
            return false;
        if (marker == 0xD9)
            return true;                                          // EOI
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) // TEM, RSTn, SOI: no length
            continue;
        const int high = file.at(i), low = file.at(i + 1);
        if (high < 0 || low < 0)
            return false;
        const qint64 length = qint64(high) << 8 | low;
        if (length < 2)
            return false;
        i += length;
        if (marker != 0xDA) // not SOS
            continue;
        if (!scanned) {
            scanned = true;
            if (size - 2 >= i && file.at(size - 2) == 0xFF && file.at(size - 1) == 0xD9)
                return true;
            if (size > maxImageFileBytes)
                return false; // too large to be read anyway: not walked through
        }
        for (;;) { // entropy-coded data up to the next real marker
            i = file.nextFF(i);
            if (i < 0)
                return false;
            const int after = file.at(i + 1);
            if (after < 0)
                return false;
            if (after == 0x00 || (after >= 0xD0 && after <= 0xD7)) {
                i += 2; // stuffed byte or restart marker
                continue;
            }
            if (after == 0xFF) {
                ++i;
                continue;
            }
            break;
        }
    }
}

// A whole IEND chunk (length 0, type, CRC) is how a finished PNG ends.
constexpr uchar pngEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr int maxPngChunks = 100'000; // a file with more chunk headers than this is not walked to its end

// The IEND chunk at the file's end; otherwise the chunk headers walked up to IEND, each chunk whole.
bool pngEnds(int fd, qint64 size) {
    uchar tail[sizeof pngEnd];
    if (size >= qint64(8 + sizeof tail) && readAt(fd, size - qint64(sizeof tail), tail, sizeof tail) &&
        std::memcmp(tail, pngEnd, sizeof tail) == 0)
        return true;
    qint64 at = 8;
    for (int chunks = 0; at + 12 <= size && chunks < maxPngChunks; ++chunks) {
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
    const Result<OpenedFile> opened = openRegularFile(path, QStringLiteral("check image end"));
    if (!opened)
        return false;
    const int fd = opened.value().fd;
    const qint64 size = opened.value().size;
    bool complete = false;
    if (format == "png") {
        complete = pngEnds(fd, size);
    } else if (format == "jpeg" || format == "jpg") {
        complete = jpegEnds(fd, size);
    } else if (format == "gif") {
        uchar last = 0;
        complete = size > 0 && readAt(fd, size - 1, &last, 1) && last == 0x3B;
    } else if (format == "webp") {
        uchar head[12];
        complete = size >= 12 && readAt(fd, 0, head, sizeof head);
        if (complete && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
            const quint32 riff =
                quint32(head[4]) | quint32(head[5]) << 8 | quint32(head[6]) << 16 | quint32(head[7]) << 24;
            complete = qint64(riff) + 8 <= size;
        }
    } else {
        complete = true; // TIFF, BMP and HEIF: a readable header is all there is to check
    }
    ::close(fd);
    return complete;
}

// A file refused for what it declares (not because it is still being written) is logged once, though the
// watchers look at it again and again until they give it up. Probes run on several folder threads.
void logRefusalOnce(const QString &path, const Failure &failure) {
    static QMutex mutex;
    static QSet<QString> logged;
    constexpr qsizetype maxRemembered = 1024;
    const QString key = path + QChar(u'\n') + failure.message;
    {
        const QMutexLocker lock(&mutex);
        if (logged.contains(key))
            return;
        if (logged.size() >= maxRemembered)
            logged.clear();
        logged.insert(key);
    }
    qCWarning(lcIntake).noquote() << "Refused image" << path
                                  << (failure.step + QStringLiteral(": ") + failure.describe());
}

} // namespace

bool isCompleteImageFile(const QString &path) {
    const Result<ImageHeader> header = probeImageFile(path);
    if (!header && header.failure().step == QLatin1String(PngChunks::oversizedStep))
        logRefusalOnce(path, header.failure());
    if (!header || header.value().storedSize.isEmpty())
        return false;
    return endsComplete(path, header.value().format.toLower());
}

bool hasScreenCaptureTag(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    return ::getxattr(name.constData(), screenCaptureAttribute, nullptr, 0) >= 0;
}
