#include "ImageEncoding.h"

#include "ImageFile.h"
#include "Log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeDatabase>

#include <libheif/heif.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The head of a JPEG read for its tables: they come before the image data.
constexpr qint64 jpegHeadBytes = 256 * 1024;

// The IJG base luminance table (natural order; only its sum is compared, so the order does not matter).
constexpr std::array<int, 64> ijgLuminance = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};

// The sum of the luminance table libjpeg writes for a quality.
int ijgTableSum(int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    int sum = 0;
    for (const int base : ijgLuminance)
        sum += std::clamp((base * scale + 50) / 100, 1, 255);
    return sum;
}

// The sum of the first luminance (id 0) quantization table of a JPEG, or nothing.
std::optional<int> luminanceTableSum(const QByteArray &data) {
    const auto byte = [&data](qsizetype at) { return int(uchar(data.at(at))); };
    if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= data.size()) {
        if (byte(at) != 0xFF)
            return std::nullopt;
        const int marker = byte(at + 1);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no tables after this
            return std::nullopt;
        const int length = (byte(at + 2) << 8) | byte(at + 3);
        const qsizetype end = at + 2 + length;
        if (length < 2 || end > data.size())
            return std::nullopt;
        if (marker == 0xDB) { // DQT: one or more tables
            qsizetype table = at + 4;
            while (table < end) {
                const int precision = byte(table) >> 4;
                const int id = byte(table) & 0x0F;
                const int entrySize = precision ? 2 : 1;
                if (table + 1 + 64 * entrySize > end)
                    return std::nullopt;
                int sum = 0;
                for (int i = 0; i < 64; ++i) {
                    const qsizetype entry = table + 1 + i * entrySize;
                    sum += precision ? (byte(entry) << 8) | byte(entry + 1) : byte(entry);
                }
                if (id == 0)
                    return sum;
                table += 1 + 64 * entrySize;
            }
        }
        at = end;
    }
    return std::nullopt;
}

struct HeifContextFree {
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HeifEncoderRelease {
    void operator()(heif_encoder *encoder) const { heif_encoder_release(encoder); }
};
struct HeifImageRelease {
    void operator()(heif_image *image) const { heif_image_release(image); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};

heif_error appendBytes(heif_context *, const void *data, size_t size, void *userdata) {
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Copies the image into a new libheif image of 8 bits per channel, or of more in 16-bit little-endian words.
heif_error fillHeifImage(const QImage &image, bool alpha, int bitDepth, heif_image **out) {
    const bool deep = bitDepth > 8;
    heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (deep)
        chroma = alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
    heif_error error = heif_image_create(image.width(), image.height(), heif_colorspace_RGB, chroma, out);
    if (error.code != heif_error_Ok || !*out)
        return error;
    error = heif_image_add_plane(*out, heif_channel_interleaved, image.width(), image.height(), bitDepth);
    if (error.code != heif_error_Ok)
        return error;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(*out, heif_channel_interleaved, &stride);
    if (!plane)
        return heif_error{heif_error_Memory_allocation_error, heif_suberror_Unspecified, "no plane"};
    const int channels = alpha ? 4 : 3;
    if (!deep) {
        const QImage pixels = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        const qsizetype rowBytes = qsizetype(pixels.width()) * channels;
        for (int y = 0; y < pixels.height(); ++y)
            std::memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(rowBytes));
        return error;
    }
    // Qt's 64-bit formats hold four 16-bit channels a pixel (R, G, B and alpha or padding); the file takes
    // the top bitDepth bits of each.
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    const int shift = 16 - bitDepth;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *source = reinterpret_cast<const quint16 *>(pixels.constScanLine(y));
        uint8_t *target = plane + qsizetype(y) * stride;
        for (int x = 0; x < pixels.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                const quint16 value = quint16(source[x * 4 + c] >> shift);
                *target++ = uint8_t(value & 0xFF);
                *target++ = uint8_t(value >> 8);
            }
    }
    return error;
}

ShotResult<QByteArray> encodeHeifAt(const QImage &image, const QByteArray &format, int quality, bool alpha,
                                    int bitDepth) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); }); // lives as long as the process
    const auto failed = [&format, bitDepth](const char *step,
                                            const heif_error &error) -> ShotResult<QByteArray> {
        qCWarning(lcWorkflows).noquote() << "encode" << format << "at" << bitDepth << "bits:" << step
                                    << "failed:" << error.message;
        return ShotError::encoding;
    };

    const std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    const heif_compression_format compression =
        format == "avif" ? heif_compression_AV1 : heif_compression_HEVC;
    heif_error error = heif_context_get_encoder_for_format(context.get(), compression, &rawEncoder);
    if (error.code != heif_error_Ok || !rawEncoder)
        return failed("finding an encoder", error);
    const std::unique_ptr<heif_encoder, HeifEncoderRelease> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), quality < 0 ? ImageEncoding::heifQuality : quality);

    heif_image *rawImage = nullptr;
    error = fillHeifImage(image, alpha, bitDepth, &rawImage);
    const std::unique_ptr<heif_image, HeifImageRelease> heifImage(rawImage);
    if (error.code != heif_error_Ok || !rawImage)
        return failed("making the image", error);

    heif_image_handle *rawHandle = nullptr;
    error = heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), nullptr, &rawHandle);
    if (error.code != heif_error_Ok)
        return failed("encoding", error);
    const std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(rawHandle);

    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &appendBytes;
    error = heif_context_write(context.get(), &writer, &bytes);
    if (error.code != heif_error_Ok || bytes.isEmpty())
        return failed("writing", error);
    return bytes;
}

// With a layout, the file keeps its alpha channel or its lack of one and, for HEVC, its bit depth (10 or 12
// bits for a deeper one); an encoder that cannot write that depth writes 8 bits rather than nothing. AV1 is
// written at 8 bits: the AV1 encoder libheif uses here stops the whole process on deeper input.
ShotResult<QByteArray> encodeHeif(const QImage &image, const QByteArray &format, int quality,
                                  std::optional<ImageEncoding::HeifLayout> layout) {
    const bool alpha = layout ? layout->alpha : image.hasAlphaChannel();
    int bitDepth = !layout || layout->bitDepth <= 8 ? 8 : (layout->bitDepth <= 10 ? 10 : 12);
    if (format == "avif")
        bitDepth = 8;
    ShotResult<QByteArray> bytes = encodeHeifAt(image, format, quality, alpha, bitDepth);
    if (!bytes && bitDepth > 8) {
        qCWarning(lcLine) << "encode" << format << ": writing 8 bits a channel instead of" << bitDepth;
        bytes = encodeHeifAt(image, format, quality, alpha, 8);
    }
    return bytes;
}

} // namespace

namespace ImageEncoding {

QByteArray formatForPath(const QString &path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QStringLiteral("heic") || suffix == QStringLiteral("heif") ||
        suffix == QStringLiteral("avif"))
        return suffix.toLatin1();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(path), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QByteArrayLiteral("png");
    QStringList names{type.name()};
    names += type.aliases();
    for (const QString &name : std::as_const(names)) {
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(name.toLatin1());
        if (!formats.isEmpty())
            return formats.first();
    }
    return {};
}

std::optional<int> jpegQuality(const QByteArray &data) {
    const std::optional<int> sum = luminanceTableSum(data);
    if (!sum)
        return std::nullopt;
    int best = fallbackJpegQuality;
    int bestDistance = std::numeric_limits<int>::max();
    for (int quality = 1; quality <= 100; ++quality) {
        const int distance = std::abs(ijgTableSum(quality) - *sum);
        if (distance <
            bestDistance) { // the lowest quality of equal distance: never claim more than was there
            best = quality;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<HeifLayout> heifLayout(const QByteArray &data) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); }); // lives as long as the process
    const std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context || heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                               size_t(data.size()), nullptr)
                            .code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return std::nullopt;
    const std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(rawHandle);
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    if (bits <= 0)
        return std::nullopt;
    return HeifLayout{bits, heif_image_handle_has_alpha_channel(handle.get()) != 0};
}

ShotResult<QByteArray> encode(const QImage &image, const QByteArray &format, int quality,
                              std::optional<HeifLayout> layout) {
    if (format == "heic" || format == "heif" || format == "avif")
        return encodeHeif(image, format, quality, layout);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        qCWarning(lcWorkflows) << "encode" << format << "failed:" << writer.errorString();
        return ShotError::encoding;
    }
    return bytes;
}

ShotResult<QByteArray> encodeForFile(const QImage &image, const QString &path) {
    const QByteArray format = formatForPath(path);
    if (format.isEmpty()) {
        qCWarning(lcWorkflows) << "encode: no encoder for the type of" << path;
        return ShotError::encoding;
    }
    int quality = -1;
    if (format == "jpeg" || format == "jpg") {
        QFile file(path);
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(jpegHeadBytes) : QByteArray();
        quality = jpegQuality(head).value_or(fallbackJpegQuality);
    }
    std::optional<HeifLayout> layout;
    if (format == "heic" || format == "heif" || format == "avif") {
        // The file there now tells the depth and alpha its rewrite keeps; one that cannot be read tells
        // nothing.
        const Result<QByteArray> bytes = readImageFileBytes(path);
        if (bytes)
            layout = heifLayout(bytes.value());
        if (!layout)
            qCInfo(lcLine) << "encode: no HEIF layout read from" << path
                           << "- 8 bits, alpha as the image has";
    }
    return encode(image, format, quality, layout);
}

} // namespace ImageEncoding
