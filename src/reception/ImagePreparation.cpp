#include "ImagePreparation.h"

#include "BoxReduction.h"
#include "ImageFile.h"
#include "LargeBuffer.h"
#include "PngDirect.h"
#include "PngRows.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace ImagePreparation {

namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

Result<ImageHeader> checkedHeader(Result<ImageHeader> header) {
    if (!header)
        return header;
    const QSize size = header.value().uprightSize();
    if (!withinLimits(size.width(), size.height()))
        return fail(QStringLiteral("check image size"),
                    QStringLiteral("%1 x %2 pixels is over the limits").arg(size.width()).arg(size.height()));
    return header;
}

QSize thumbnailSize(QSize image, int thumbnailPixels) {
    return image.scaled(thumbnailPixels, thumbnailPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// A PNG decoded a band at a time: hashed and reduced in the same pass. std::nullopt when the data needs the
// general decoder.
std::optional<Result<Prepared>> streamPng(const QByteArray &bytes, int thumbnailPixels, int imagePixels) {
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    std::optional<BoxReduction> reduction;
    std::optional<Prefault> prefault; // of the reduction's image; goes (joined) before it
    QSize size;
    bool digestFailed = false;
    // Reduced to the kept image's size, but never below twice the thumbnail's, so that the thumbnail's own
    // smooth scaling still has pixels to average.
    const int target = std::max(imagePixels, thumbnailPixels * 2);
    const auto begin = [&](const PngRows::Header &header) -> Status {
        size = header.size;
        if (!withinLimits(size.width(), size.height()))
            return fail(
                QStringLiteral("check image size"),
                QStringLiteral("%1 x %2 pixels is over the limits").arg(size.width()).arg(size.height()));
        const QByteArray prefix =
            QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + ':';
        if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) ||
            !EVP_DigestUpdate(context.get(), prefix.constData(), size_t(prefix.size())))
            return fail(QStringLiteral("hash image"), QStringLiteral("SHA-256 failed"));
        const int longest = std::max(size.width(), size.height());
        if (target > 0) {
            reduction.emplace(size, std::max(1, (longest + target - 1) / target), header.alpha);
            if (reduction->image().isNull())
                return fail(QStringLiteral("reduce image"), QStringLiteral("Out of memory"));
            // Faulted in while the decoding starts, not by the reduction's thread as it goes (memory kept
            // from an earlier arrival already is).
            if (!reduction->reusedMemory())
                prefault.emplace(reduction->image());
        }
        return {};
    };
    // The hash and the reduction each take every row, on threads of their own.
    std::vector<PngRows::Sink> sinks{[&](int, int count, const uchar *rgba, qsizetype stride) {
        if (!EVP_DigestUpdate(context.get(), rgba, size_t(count) * size_t(stride)))
            digestFailed = true;
    }};
    if (target > 0)
        sinks.push_back([&](int firstRow, int count, const uchar *rgba, qsizetype stride) {
            if (prefault) // the rows of the reduction these rows reach
                prefault->claim(size_t((firstRow + count - 1) / reduction->factor() + 1) *
                                size_t(reduction->image().bytesPerLine()));
            reduction->add(firstRow, count, rgba, stride);
        });
    std::optional<Status> decoded = PngRows::decode(bytes, maxSide, begin, sinks);
    prefault.reset();
    if (!decoded)
        return std::nullopt;
    if (!*decoded)
        return Result<Prepared>(decoded->failure());

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (digestFailed || !EVP_DigestFinal_ex(context.get(), digest, &length))
        return Result<Prepared>(fail(QStringLiteral("hash image"), QStringLiteral("SHA-256 failed")));
    Prepared prepared;
    prepared.hash =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    if (reduction) {
        const QImage &reduced = reduction->image();
        if (thumbnailPixels > 0) {
            const QSize target = std::max(size.width(), size.height()) <= thumbnailPixels
                                     ? size
                                     : thumbnailSize(size, thumbnailPixels);
            prepared.thumb = reduced.size() == target
                                 ? reduced
                                 : reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (imagePixels > 0)
            prepared.image = reduced;
    }
    return Result<Prepared>(std::move(prepared));
}

// PNG data whose colour the streaming decoder converts, as a PNG of the converted pixels (straight alpha, so
// that reading it back premultiplies them as the streaming decoder did).
Result<QByteArray> convertedPng(const QByteArray &bytes, const PngColour &colour) {
    Result<QImage> decoded = readImageData(bytes);
    if (!decoded)
        return decoded.failure();
    QImage pixels = decoded.value().convertToFormat(
        decoded.value().hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (pixels.isNull())
        return fail(QStringLiteral("convert colours"), QStringLiteral("Out of memory"));
    pixels.setColorSpace(QColorSpace());
    for (int y = 0; y < pixels.height(); ++y)
        colour.convert(pixels.constScanLine(y), pixels.scanLine(y), pixels.width());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(pngCompression);
    if (!writer.write(pixels))
        return fail(QStringLiteral("encode PNG"), writer.errorString());
    return png;
}

} // namespace

bool withinLimits(qint64 width, qint64 height) {
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

QString sha256(const QByteArray &prefix, const QImage &rgba) {
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) ||
        !EVP_DigestUpdate(context.get(), prefix.constData(), size_t(prefix.size())))
        return {};
    const size_t rowBytes = size_t(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        if (!EVP_DigestUpdate(context.get(), rgba.constScanLine(y), rowBytes))
            return {};
    if (!EVP_DigestFinal_ex(context.get(), digest, &length))
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString pixelHash(const QImage &image) {
    const QByteArray prefix =
        QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ':';
    const QImage::Format format = image.format();
    const bool rowWise = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                         format == QImage::Format_ARGB32_Premultiplied;
    const QColorSpace space = image.colorSpace();
    if (format == QImage::Format_RGBA8888_Premultiplied && (!space.isValid() || space == QColorSpace::SRgb))
        return sha256(prefix, image);
    if (!rowWise || (space.isValid() && space != QColorSpace::SRgb)) {
        const QImage rgba = normalized(image);
        return rgba.isNull() ? QString() : sha256(prefix, rgba);
    }

    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) ||
        !EVP_DigestUpdate(context.get(), prefix.constData(), size_t(prefix.size())))
        return {};
    const int width = image.width();
    std::vector<uchar> row(size_t(width) * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *out = row.data();
        for (int x = 0; x < width; ++x, out += 4) {
            QRgb p = in[x];
            if (format == QImage::Format_RGB32)
                p |= 0xff000000u;
            else if (format == QImage::Format_ARGB32)
                p = qPremultiply(p);
            out[0] = uchar(qRed(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(qBlue(p));
            out[3] = uchar(qAlpha(p));
        }
        if (!EVP_DigestUpdate(context.get(), row.data(), row.size()))
            return {};
    }
    if (!EVP_DigestFinal_ex(context.get(), digest, &length))
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

bool keepsPngAsItCame(const ImageHeader &header, const QImage &decoded) {
    if (header.format != "png" || header.orientation != 1 || decoded.size() != header.storedSize)
        return false;
    const QColorSpace space = decoded.colorSpace();
    if (space.isValid() && space != QColorSpace::SRgb)
        return false;
    switch (decoded.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return true;
    default: // 16 bits a channel and the like: stored as the normalised 8-bit pixels that were hashed
        return false;
    }
}

QImage normalized(QImage image) {
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb)
        image.convertToColorSpace(srgb);
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

Result<Prepared> prepare(const ClipboardImageReceiver::Payload &payload, bool encode, int thumbnailPixels,
                         int imagePixels) {
    // A file is read once, within the byte limit and only when it is a regular file (checked on the open
    // descriptor); its header and its pixels then come from those same bytes.
    QByteArray fileBytes;
    if (payload.kind == ClipboardImageReceiver::Payload::Kind::file) {
        if (!ClipboardImageReceiver::isLocalFileUrl(payload.url))
            return fail(QStringLiteral("open image file"), QStringLiteral("Not a file of this computer"));
        QUrl local = payload.url;
        local.setHost(QString()); // "localhost" is this computer; toLocalFile() would give //localhost/...
        Result<QByteArray> read = readImageFileBytes(local.toLocalFile(), maxFileBytes);
        if (!read)
            return read.failure();
        fileBytes = std::move(read.value());
    }
    const QByteArray &bytes =
        payload.kind == ClipboardImageReceiver::Payload::Kind::file ? fileBytes : payload.bytes;
    if (bytes.size() > maxFileBytes)
        return fail(QStringLiteral("check image data"),
                    QStringLiteral("%1 bytes is over the limit").arg(qint64(bytes.size())));
    const bool asItCame = encode && payload.kind == ClipboardImageReceiver::Payload::Kind::data;
    if (!encode || asItCame)
        if (std::optional<Result<Prepared>> streamed = streamPng(bytes, thumbnailPixels, imagePixels)) {
            if (*streamed && asItCame) {
                // Streamed PNG data decoded completely to plain sRGB pixels is stored as it came; data in
                // another colour as the converted pixels that were hashed.
                const std::optional<PngColour> colour = PngDirect::colourOf(bytes, maxSide);
                if (colour && !colour->isSrgb()) {
                    Result<QByteArray> converted = convertedPng(bytes, *colour);
                    if (!converted)
                        return converted.failure();
                    streamed->value().png = std::move(converted.value());
                } else {
                    streamed->value().png = payload.bytes; // shared, not copied
                }
            }
            return std::move(*streamed);
        }
    const Result<ImageHeader> header = checkedHeader(probeImageData(bytes));
    if (!header)
        return header.failure();
    Result<QImage> decoded = readImageData(bytes);
    if (!decoded)
        return decoded.failure();

    QImage image = std::move(decoded.value());
    if (image.isNull() || !withinLimits(image.width(), image.height()))
        return fail(QStringLiteral("normalise image"), QStringLiteral("No bitmap within the limits"));

    Prepared prepared;
    prepared.hash = pixelHash(image);
    if (prepared.hash.isEmpty())
        return fail(QStringLiteral("hash image"), QStringLiteral("SHA-256 failed"));
    if (encode && payload.kind == ClipboardImageReceiver::Payload::Kind::data &&
        keepsPngAsItCame(header.value(), image)) {
        prepared.png = payload.bytes; // shared, not copied; it decoded completely just above
    } else if (encode) {
        const QImage rgba = normalized(image);
        if (rgba.isNull())
            return fail(QStringLiteral("normalise image"), QStringLiteral("No bitmap within the limits"));
        QBuffer buffer(&prepared.png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setCompression(pngCompression);
        if (!writer.write(rgba))
            return fail(QStringLiteral("encode PNG"), writer.errorString());
    }
    if (thumbnailPixels > 0) {
        prepared.thumb = qMax(image.width(), image.height()) <= thumbnailPixels
                             ? image
                             : image.scaled(thumbnailSize(image.size(), thumbnailPixels),
                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    prepared.image = std::move(image);
    return prepared;
}

} // namespace ImagePreparation
