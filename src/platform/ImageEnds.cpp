#include "ImageEnds.h"

#include "RegularFile.h"

#include <cstring>

namespace {

// Bytes in memory, read the way FileWindow reads a file.
class MemoryBytes {
public:
    explicit MemoryBytes(const QByteArray &data)
        : m_data(reinterpret_cast<const uchar *>(data.constData()))
        , m_size(data.size()) {}

    qint64 size() const { return m_size; }
    // The byte at a position, or -1 past the end.
    int at(qint64 pos) const { return pos >= 0 && pos < m_size ? m_data[pos] : -1; }
    // The position of the next 0xFF at or after pos, or -1.
    qint64 nextFF(qint64 pos) const {
        if (pos < 0 || pos >= m_size)
            return -1;
        const void *hit = std::memchr(m_data + pos, 0xFF, size_t(m_size - pos));
        return hit ? static_cast<const uchar *>(hit) - m_data : -1;
    }

private:
    const uchar *m_data;
    qint64 m_size;
};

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
        if (!readFullyAt(m_fd, pos, m_window.data(), length))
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

// How far a JPEG walk may take a shortcut.
struct JpegWalk {
    // Once the first scan has begun, data that ends in EOI is complete at once: entropy-coded data never
    // holds an 0xFF 0xD9 pair, so only data with a trailer is walked to its EOI.
    bool trustFinalMarker = false;
    qint64 maxWalkBytes = 0; // with trustFinalMarker: larger data without the final marker is not walked
};

// Walks the JPEG markers from SOI through the entropy-coded segments; true once EOI is reached. Bytes after
// EOI (camera trailers, appended videos) are fine. Segment lengths are followed, so an embedded EXIF
// thumbnail's EOI does not count.
template <typename Bytes> bool jpegEnds(Bytes &file, JpegWalk walk) {
    const qint64 size = file.size();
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
        if (walk.trustFinalMarker && !scanned) {
            scanned = true;
            if (size - 2 >= i && file.at(size - 2) == 0xFF && file.at(size - 1) == 0xD9)
                return true;
            if (size > walk.maxWalkBytes)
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

quint32 be32(const uchar *p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// A whole IEND chunk (length 0, type, CRC) is how a finished PNG ends.
constexpr uchar pngEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr int maxPngChunks = 100'000; // a file with more chunk headers than this is not walked to its end

// The IEND chunk at the file's end; otherwise the chunk headers walked up to IEND, each chunk whole.
bool pngEnds(int fd, qint64 size) {
    uchar tail[sizeof pngEnd];
    if (size >= qint64(8 + sizeof tail) && readFullyAt(fd, size - qint64(sizeof tail), tail, sizeof tail) &&
        std::memcmp(tail, pngEnd, sizeof tail) == 0)
        return true;
    qint64 at = 8;
    for (int chunks = 0; at + 12 <= size && chunks < maxPngChunks; ++chunks) {
        uchar header[8];
        if (!readFullyAt(fd, at, header, sizeof header))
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

} // namespace

namespace ImageEnds {

bool jpegComplete(const QByteArray &data) {
    MemoryBytes bytes(data);
    return jpegEnds(bytes, JpegWalk{});
}

bool webpComplete(const QByteArray &head, qint64 size) {
    const auto *d = reinterpret_cast<const uchar *>(head.constData());
    if (head.size() < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0)
        return true; // not a RIFF WebP: leave it to the reader
    const quint32 riffSize = quint32(d[4]) | quint32(d[5]) << 8 | quint32(d[6]) << 16 | quint32(d[7]) << 24;
    return qint64(riffSize) + 8 <= size;
}

bool fileComplete(int fd, qint64 size, const QByteArray &format, qint64 maxWalkBytes) {
    if (format == "png")
        return pngEnds(fd, size);
    if (format == "jpeg" || format == "jpg") {
        FileWindow file(fd, size);
        return jpegEnds(file, JpegWalk{true, maxWalkBytes});
    }
    if (format == "gif") {
        uchar last = 0;
        return size > 0 && readFullyAt(fd, size - 1, &last, 1) && last == 0x3B;
    }
    if (format == "webp") {
        QByteArray head(12, Qt::Uninitialized);
        return size >= 12 && readFullyAt(fd, 0, head.data(), head.size()) && webpComplete(head, size);
    }
    return true; // TIFF, BMP and HEIF: a readable header is all there is to check
}

} // namespace ImageEnds
