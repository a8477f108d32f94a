#include "ImageFile.h"

#include "ImageEnds.h"
#include "PngChunks.h"
#include "RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Design notes (see notes/platform-probe.md item 9):
// - QImageReader::size() is the stored (untransformed) size and setScaledSize() applies before the
// orientation,
//   so the scaled size is computed on the upright size and transposed back for orientations 5...8.
// - A truncated JPEG decodes as a non-null grey half image with no error, so JPEG data is checked for its
//   end (the EOI marker) before decoding, WebP for its RIFF length, and PNG data for its chunk layout
//   (PngChunks.h: whole up to IEND, no chunk over the size limit, which libpng would allocate anyway).
// - HEIF is detected by content (an ISO-BMFF 'ftyp' box with a HEIF brand) and decoded by libheif, which
// applies
//   the irot/imir/clap transformations itself. Its probe reads irot/imir from the 'meta' box to name the
//   orientation.

QSize ImageHeader::uprightSize() const {
    return orientation >= 5 && orientation <= 8 ? storedSize.transposed() : storedSize;
}

namespace {

quint32 be16(const uchar *p) {
    return quint32(p[0]) << 8 | p[1];
}
quint32 be32(const uchar *p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}
quint64 be64(const uchar *p) {
    return quint64(be32(p)) << 32 | be32(p + 4);
}

constexpr quint32 fourcc(const char (&s)[5]) {
    return quint32(uchar(s[0])) << 24 | quint32(uchar(s[1])) << 16 | quint32(uchar(s[2])) << 8 | uchar(s[3]);
}

const uchar *bytes(const QByteArray &data) {
    return reinterpret_cast<const uchar *>(data.constData());
}

// ---------------------------------------------------------------------------------------------------------------
// HEIF detection and orientation (ISO-BMFF boxes).

struct Box {
    quint32 type = 0;
    qsizetype content = 0; // first byte after the header
    qsizetype end = 0;     // one past the last byte
};

// The next box in [pos, end); false at the end or on a malformed box.
bool nextBox(const QByteArray &data, qsizetype &pos, qsizetype end, Box &box) {
    const uchar *d = bytes(data);
    if (pos + 8 > end)
        return false;
    quint64 size = be32(d + pos);
    qsizetype header = 8;
    if (size == 1) {
        if (pos + 16 > end)
            return false;
        size = be64(d + pos + 8);
        header = 16;
    } else if (size == 0) {
        size = quint64(end - pos);
    }
    if (size < quint64(header) || size > quint64(end - pos))
        return false;
    box = {be32(d + pos + 4), pos + header, pos + qsizetype(size)};
    pos = box.end;
    return true;
}

std::optional<Box> findChild(const QByteArray &data, qsizetype begin, qsizetype end, quint32 type) {
    Box box;
    for (qsizetype pos = begin; nextBox(data, pos, end, box);)
        if (box.type == type)
            return box;
    return std::nullopt;
}

// "heic", "avif" or "heif" when the data starts with an ISO-BMFF 'ftyp' box naming a HEIF brand; empty
// otherwise.
QByteArray heifFormat(const QByteArray &data) {
    const uchar *d = bytes(data);
    if (data.size() < 16 || be32(d + 4) != fourcc("ftyp"))
        return {};
    const qsizetype end = qMin<qsizetype>(data.size(), be32(d));
    if (end < 16)
        return {};
    static constexpr std::array heicBrands = {fourcc("heic"), fourcc("heix"), fourcc("heim"),
                                              fourcc("heis"), fourcc("hevc"), fourcc("hevx")};
    static constexpr std::array heifBrands = {fourcc("mif1"), fourcc("msf1")};
    static constexpr std::array avifBrands = {fourcc("avif"), fourcc("avis")};
    bool heic = false, heif = false, avif = false;
    auto look = [&](quint32 brand) {
        heic |= std::find(heicBrands.begin(), heicBrands.end(), brand) != heicBrands.end();
        heif |= std::find(heifBrands.begin(), heifBrands.end(), brand) != heifBrands.end();
        avif |= std::find(avifBrands.begin(), avifBrands.end(), brand) != avifBrands.end();
    };
    look(be32(d + 8)); // major brand; d + 12 is the minor version
    for (qsizetype i = 16; i + 4 <= end; i += 4)
        look(be32(d + i));
    if (heic)
        return "heic";
    if (avif)
        return "avif";
    if (heif)
        return "heif";
    return {};
}

// A display transform as a 2x2 integer matrix acting on (x right, y down) coordinates.
using Matrix = std::array<int, 4>; // a b / c d: x' = a x + b y, y' = c x + d y

Matrix multiply(const Matrix &m, const Matrix &n) // m after n
{
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3], m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3]};
}

// EXIF orientation 1...8 as the transform from stored to displayed pixels.
constexpr std::array<Matrix, 8> exifMatrices = {{
    {1, 0, 0, 1},   // 1 upright
    {-1, 0, 0, 1},  // 2 mirrored left-right
    {-1, 0, 0, -1}, // 3 rotated 180
    {1, 0, 0, -1},  // 4 flipped top-bottom
    {0, 1, 1, 0},   // 5 transposed
    {0, -1, 1, 0},  // 6 rotated 90 clockwise
    {0, -1, -1, 0}, // 7 transversed
    {0, 1, -1, 0},  // 8 rotated 90 anticlockwise
}};

int exifOrientation(const Matrix &m) {
    for (int i = 0; i < 8; ++i)
        if (exifMatrices[size_t(i)] == m)
            return i + 1;
    return 1;
}

// The orientation given by the primary item's irot/imir properties, in the order of their association (the
// order libheif applies them). imir follows the amended standard and libheif: 0 exchanges top and bottom,
// 1 exchanges left and right. Anything unreadable gives 1.
int heifOrientation(const QByteArray &data) {
    const uchar *d = bytes(data);
    const auto meta = findChild(data, 0, data.size(), fourcc("meta"));
    if (!meta || meta->content + 4 > meta->end)
        return 1;
    const qsizetype metaBegin = meta->content + 4; // FullBox
    const auto pitm = findChild(data, metaBegin, meta->end, fourcc("pitm"));
    const auto iprp = findChild(data, metaBegin, meta->end, fourcc("iprp"));
    if (!pitm || !iprp || pitm->content + 6 > pitm->end)
        return 1;
    const quint32 primary = d[pitm->content] == 0            ? be16(d + pitm->content + 4)
                            : pitm->content + 8 <= pitm->end ? be32(d + pitm->content + 4)
                                                             : 0;
    QList<Box> properties;
    QList<int> primaryProperties; // 1-based indices into properties
    Box box;
    for (qsizetype pos = iprp->content; nextBox(data, pos, iprp->end, box);) {
        if (box.type == fourcc("ipco")) {
            Box property;
            for (qsizetype p = box.content; nextBox(data, p, box.end, property);)
                properties << property;
        } else if (box.type == fourcc("ipma")) {
            qsizetype p = box.content;
            if (p + 8 > box.end)
                continue;
            const int version = d[p];
            const bool wideIndex = (be32(d + p) & 1) != 0;
            const quint32 entries = be32(d + p + 4);
            p += 8;
            for (quint32 e = 0; e < entries; ++e) {
                const int idSize = version < 1 ? 2 : 4;
                if (p + idSize + 1 > box.end)
                    break;
                const quint32 item = idSize == 2 ? be16(d + p) : be32(d + p);
                p += idSize;
                const int count = d[p++];
                for (int a = 0; a < count; ++a) {
                    if (p + (wideIndex ? 2 : 1) > box.end)
                        return 1;
                    const int index = wideIndex ? int(be16(d + p) & 0x7fff) : int(d[p] & 0x7f);
                    p += wideIndex ? 2 : 1;
                    if (item == primary && index > 0)
                        primaryProperties << index;
                }
            }
        }
    }
    Matrix transform = exifMatrices[0];
    for (const int index : primaryProperties) {
        if (index > properties.size())
            continue;
        const Box &property = properties[index - 1];
        if (property.content >= property.end)
            continue;
        const int value = d[property.content];
        if (property.type == fourcc("irot")) {
            for (int turn = 0; turn < (value & 3); ++turn)
                transform = multiply(exifMatrices[7], transform); // 90 degrees anticlockwise each
        } else if (property.type == fourcc("imir")) {
            transform = multiply((value & 1) ? exifMatrices[1] : exifMatrices[3], transform);
        }
    }
    return exifOrientation(transform);
}

struct HeifContextFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct HeifImageRelease {
    void operator()(heif_image *i) const { heif_image_release(i); }
};
struct HeifOptionsFree {
    void operator()(heif_decoding_options *o) const { heif_decoding_options_free(o); }
};

QString heifMessage(const heif_error &error) {
    return QString::fromUtf8(error.message ? error.message : "libheif error");
}

struct HeifPrimary {
    std::unique_ptr<heif_context, HeifContextFree> context;
    std::unique_ptr<heif_image_handle, HeifHandleRelease> handle;
};

// The primary image of HEIF data; the data must outlive the result (libheif reads it without a copy).
Result<HeifPrimary> openHeif(const QByteArray &data, const QString &step) {
    static std::once_flag initialised;
    std::call_once(initialised,
                   [] { heif_init(nullptr); }); // never deinitialised: lives as long as the process
    HeifPrimary primary;
    primary.context.reset(heif_context_alloc());
    if (!primary.context)
        return fail(step, QStringLiteral("libheif could not make a context"));
    heif_error error = heif_context_read_from_memory_without_copy(primary.context.get(), data.constData(),
                                                                  size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok)
        return fail(step, heifMessage(error));
    heif_image_handle *handle = nullptr;
    error = heif_context_get_primary_image_handle(primary.context.get(), &handle);
    if (error.code != heif_error_Ok || !handle)
        return fail(step, heifMessage(error));
    primary.handle.reset(handle);
    return primary;
}

Result<ImageHeader> probeHeif(const QByteArray &data, const QByteArray &format) {
    auto primary = openHeif(data, QStringLiteral("read HEIF header"));
    if (!primary)
        return primary.failure();
    // libheif reports the size with its transformations applied: that is the upright size.
    const QSize upright(heif_image_handle_get_width(primary.value().handle.get()),
                        heif_image_handle_get_height(primary.value().handle.get()));
    if (upright.isEmpty())
        return fail(QStringLiteral("read HEIF header"), QStringLiteral("The image has no size"));
    ImageHeader header;
    header.orientation = heifOrientation(data);
    header.storedSize = header.orientation >= 5 ? upright.transposed() : upright;
    header.format = format;
    return header;
}

QSize downscaled(QSize size, int maxLongestSide) {
    if (maxLongestSide <= 0 || qMax(size.width(), size.height()) <= maxLongestSide)
        return size;
    QSize target = size.scaled(maxLongestSide, maxLongestSide, Qt::KeepAspectRatio);
    return target.expandedTo(QSize(1, 1));
}

QImage fitWithin(QImage image, int maxLongestSide) {
    const QSize target = downscaled(image.size(), maxLongestSide);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool exceedsAllocationLimit(QSize size, int bytesPerPixel) {
    const int limitMB = QImageReader::allocationLimit();
    if (limitMB <= 0)
        return false;
    return qint64(size.width()) * size.height() * bytesPerPixel > qint64(limitMB) * 1024 * 1024;
}

Result<QImage> readHeif(const QByteArray &data, int maxLongestSide) {
    const QString step = QStringLiteral("decode HEIF image");
    auto primary = openHeif(data, step);
    if (!primary)
        return primary.failure();
    heif_image_handle *handle = primary.value().handle.get();
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const QSize size(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
    if (size.isEmpty())
        return fail(step, QStringLiteral("The image has no size"));
    if (exceedsAllocationLimit(size, 4))
        return fail(step, QStringLiteral("The image (%1 x %2) exceeds the allocation limit of %3 MB")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(QImageReader::allocationLimit()));

    std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    if (options) {
        options->ignore_transformations = 0; // irot/imir/clap applied by libheif
        if (options->version >= 2)
            options->convert_hdr_to_8bit = 1;
        if (options->version >= 3)
            options->strict_decoding = 1; // a truncated file is a failure, not a best effort
    }
    heif_image *decoded = nullptr;
    const heif_error error =
        heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    std::unique_ptr<heif_image, HeifImageRelease> image(decoded);
    if (error.code != heif_error_Ok || !image)
        return fail(step, heifMessage(error));
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 || stride <= 0)
        return fail(step, QStringLiteral("libheif returned no pixels"));
    QImage::Format format = QImage::Format_RGB888;
    if (alpha)
        format = heif_image_is_premultiplied_alpha(image.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                : QImage::Format_RGBA8888;
    // Wraps libheif's pixels, then converts (and so copies) before the heif_image is released.
    const QImage view(plane, width, height, stride, format);
    QImage result = view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (result.isNull())
        return fail(step, QStringLiteral("Out of memory for a %1 x %2 image").arg(width).arg(height));
    return fitWithin(std::move(result), maxLongestSide);
}

// ---------------------------------------------------------------------------------------------------------------
// Completeness of JPEG and WebP data.

std::optional<QString> incompleteness(const QByteArray &data, const QByteArray &format) {
    if (format == "jpeg" || format == "jpg") {
        if (!ImageEnds::jpegComplete(data))
            return QStringLiteral("The JPEG data is incomplete (no end-of-image marker)");
    } else if (format == "webp") {
        if (!ImageEnds::webpComplete(data, data.size()))
            return QStringLiteral("The WebP data is shorter than its header says");
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Everything else through QImageReader.

int orientationOf(QImageIOHandler::Transformations t) {
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

// The raster format the data's first bytes announce, named as QImageReader names it; empty for anything else.
// Only these formats are read: a vector or text format (SVG, XPM, ...) behind an image name is refused, and
// no other image plugin ever sees the bytes.
QByteArray rasterFormat(const QByteArray &head) {
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "webp";
    if (head.startsWith(QByteArrayLiteral("II*\0")) || head.startsWith(QByteArrayLiteral("MM\0*")))
        return "tiff";
    if (head.startsWith("BM"))
        return "bmp";
    return {};
}

// A reader bound to the one handler of the data's raster format.
Result<QByteArray> prepareReader(QImageReader &reader, const QByteArray &head, const QString &step) {
    const QByteArray format = rasterFormat(head);
    if (format.isEmpty())
        return fail(step, QStringLiteral("Not an image in a supported format"));
    reader.setAutoDetectImageFormat(false);
    reader.setFormat(format);
    reader.setAutoTransform(true);
    return format;
}

Result<ImageHeader> probeWithReader(QIODevice *device) {
    const QString step = QStringLiteral("read image header");
    QImageReader reader(device);
    if (const auto format = prepareReader(reader, device->peek(16), step); !format)
        return format.failure();
    if (!reader.canRead())
        return fail(step, QStringLiteral("Not an image in a known format (%1)").arg(reader.errorString()));
    ImageHeader header;
    header.format = reader.format();
    header.storedSize = reader.size();
    header.orientation = orientationOf(reader.transformation());
    if (!header.storedSize.isValid() || header.storedSize.isEmpty())
        return fail(step, QStringLiteral("The %1 header gives no size (%2)")
                              .arg(QString::fromLatin1(header.format), reader.errorString()));
    return header;
}

Result<QImage> readWithReader(const QByteArray &data, int maxLongestSide) {
    const QString step = QStringLiteral("decode image");
    QBuffer buffer;
    buffer.setData(data); // shares, does not copy
    if (!buffer.open(QIODevice::ReadOnly))
        return fail(step, buffer.errorString());
    QImageReader reader(&buffer);
    if (const auto format = prepareReader(reader, data.left(16), step); !format)
        return format.failure();
    if (!reader.canRead())
        return fail(step, QStringLiteral("Not an image in a known format (%1)").arg(reader.errorString()));
    const QByteArray format = reader.format();
    if (format == "png")
        if (std::optional<Failure> refused = PngChunks::check(data))
            return *refused;
    if (const auto problem = incompleteness(data, format))
        return fail(step, *problem);

    const QSize stored = reader.size(); // header only, not transformed
    if (!stored.isValid() || stored.isEmpty())
        return fail(step, QStringLiteral("The %1 header gives no size (%2)")
                              .arg(QString::fromLatin1(format), reader.errorString()));
    if (exceedsAllocationLimit(stored, 4))
        return fail(step, QStringLiteral("The image (%1 x %2) exceeds the allocation limit of %3 MB")
                              .arg(stored.width())
                              .arg(stored.height())
                              .arg(QImageReader::allocationLimit()));
    if (maxLongestSide > 0) {
        const bool swaps = orientationOf(reader.transformation()) >= 5;
        const QSize upright = swaps ? stored.transposed() : stored;
        const QSize target = downscaled(upright, maxLongestSide);
        if (target != upright)
            reader.setScaledSize(swaps ? target.transposed() : target); // applied before the rotation
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return fail(step, QStringLiteral("The %1 data could not be decoded (%2)")
                              .arg(QString::fromLatin1(format), reader.errorString()));
    return fitWithin(std::move(image), maxLongestSide); // in case the handler scaled only roughly
}

} // namespace

Result<QByteArray> readImageFileBytes(const QString &path, qint64 maxBytes) {
    return readRegularFile(path, maxBytes, QStringLiteral("read image file"));
}

Result<ImageHeader> probeImageData(const QByteArray &data) {
    if (data.isEmpty())
        return fail(QStringLiteral("read image header"), QStringLiteral("No data"));
    if (const QByteArray format = heifFormat(data); !format.isEmpty())
        return probeHeif(data, format);
    if (PngChunks::hasSignature(data))
        if (std::optional<Failure> refused = PngChunks::check(data, PngChunks::Until::firstImageData))
            return *refused;
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("read image header"), buffer.errorString());
    return probeWithReader(&buffer);
}

Result<ImageHeader> probeImageFile(const QString &path) {
    const QString step = QStringLiteral("open image file");
    const Result<OpenedFile> opened = openRegularFile(path, step);
    if (!opened)
        return opened.failure();
    const int fd = opened.value().fd;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(step, file.errorString());
    }
    const QByteArray head = file.peek(4096);
    if (!heifFormat(head).isEmpty()) {
        // HEIF boxes may be anywhere in the file; photos are a few megabytes. Read from the descriptor
        // already checked, never from the path again.
        const auto data =
            readOpenedFile(opened.value(), maxImageFileBytes, QStringLiteral("read image file"));
        file.close();
        if (!data)
            return data.failure();
        return probeImageData(data.value());
    }
    if (head.isEmpty())
        return fail(QStringLiteral("read image header"), QStringLiteral("The file is empty"));
    if (PngChunks::hasSignature(head)) {
        // libpng allocates every chunk before the image data as it reads it: their sizes are checked first.
        const auto readAt = [fd](qint64 offset, uchar *out, qint64 length) {
            return readFullyAt(fd, offset, out, length);
        };
        if (std::optional<Failure> refused =
                PngChunks::check(readAt, opened.value().size, PngChunks::Until::firstImageData))
            return *refused;
    }
    return probeWithReader(&file);
}

Result<QImage> readImageData(const QByteArray &data, int maxLongestSide) {
    if (data.isEmpty())
        return fail(QStringLiteral("decode image"), QStringLiteral("No data"));
    if (!heifFormat(data).isEmpty())
        return readHeif(data, maxLongestSide);
    return readWithReader(data, maxLongestSide);
}

Result<QImage> readImageFile(const QString &path, int maxLongestSide, qint64 maxBytes) {
    const auto data = readImageFileBytes(path, maxBytes);
    if (!data)
        return data.failure();
    return readImageData(data.value(), maxLongestSide);
}

bool isCompleteJpegData(const QByteArray &data) {
    return ImageEnds::jpegComplete(data);
}
