// The intake's PNG decoder against the thumbnail loader (libpng through Qt's reader): the same verdict, and
// the same pixels where both accept. The intake may refuse more only where the image data's zlib stream is
// itself wrong (it never ends, or its Adler-32 does not match), which libpng lets pass once it has its rows.
// Colour chunks are read by the intake (PngColour) and converted where they name another colour than sRGB.
// Each input is also tried with every chunk's CRC made right, so that changes inside a chunk (a palette, its
// alphas, the header's depth and colour type, the image data) reach the decoders instead of the CRC check.
#include "ImageFile.h"
#include "PngChunks.h"
#include "PngDirect.h"
#include "PngFilters.h"
#include "PngRows.h"

#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int maxSide = 2048;         // larger images are not compared (the limit would refuse them alone)
constexpr qint64 maxPixels = 1 << 20; // nor images the sanitizers would take long over
constexpr size_t inflateBytes = 1 << 16;
// Past this much the intake refuses image data that libpng would inflate to its end.
constexpr uLong maxStreamBytes = 256 * 1024 * 1024;

[[noreturn]] void failed(const char *what, const QString &detail = {}) {
    std::fprintf(stderr, "PNG verdicts differ: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// Whether the IDAT chunks hold one zlib stream that ends, with the right Adler-32 (zlib's own verdict).
bool streamIsSound(const QByteArray &data) {
    QByteArray stream;
    for (qsizetype at = 8; at + 12 <= data.size();) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
        if (length > quint32(data.size() - at - 12))
            break;
        if (data.mid(at + 4, 4) == "IDAT")
            stream += data.mid(at + 8, length);
        at += 12 + qsizetype(length);
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(stream.data());
    z.avail_in = uInt(stream.size());
    std::vector<Bytef> out(inflateBytes);
    int status = Z_OK;
    while (status == Z_OK && z.total_out <= maxStreamBytes) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// The data with the CRC of every complete chunk after the signature recomputed.
QByteArray withRightCrcs(QByteArray data) {
    for (qsizetype at = 8; at + 12 <= data.size();) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
        if (length > quint32(data.size() - at - 12))
            break;
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef *>(data.constData() + at + 4), uInt(length) + 4);
        qToBigEndian(quint32(crc), data.data() + at + 8 + length);
        at += 12 + qsizetype(length);
    }
    return data;
}

void compare(const QByteArray &data) {
    if (data.size() >= 24 && PngChunks::hasSignature(data)) {
        const quint32 width = qFromBigEndian<quint32>(data.constData() + 16);
        const quint32 height = qFromBigEndian<quint32>(data.constData() + 20);
        if (width > quint32(maxSide) || height > quint32(maxSide) || qint64(width) * height > maxPixels)
            return;
    }
    QImage streamed;
    const auto begin = [&](const PngRows::Header &header) {
        streamed = QImage(header.size, QImage::Format_RGBA8888_Premultiplied);
        streamed.fill(Qt::transparent);
        return Status();
    };
    const auto sink = [&](int first, int count, const uchar *rgba, qsizetype stride) {
        for (int i = 0; i < count; ++i)
            std::memcpy(streamed.scanLine(first + i), rgba + i * stride, size_t(streamed.width()) * 4);
    };
    const std::optional<Status> intake = PngRows::decode(data, maxSide, begin, {sink});
    const Result<QImage> loader = readImageData(data); // what the thumbnails show
    (void)probeImageData(data);
    if (!intake)
        return; // not streamed: the intake reads it with readImageData too
    if (intake->ok()) {
        if (!loader)
            failed("the intake accepts what the thumbnail loader refuses:", loader.failure().describe());
        // Colour chunks that name another colour than sRGB: the intake converts each row (the thumbnail
        // loader only tags the image), so the loader's pixels go through the same conversion here.
        const std::optional<PngColour> colour = PngDirect::colourOf(data, maxSide);
        QImage shown;
        if (colour && !colour->isSrgb()) {
            QImage straight = loader.value().convertToFormat(QImage::Format_RGBA8888);
            shown = QImage(straight.size(), QImage::Format_RGBA8888_Premultiplied);
            for (int y = 0; y < straight.height(); ++y) {
                colour->convert(straight.constScanLine(y), straight.scanLine(y), straight.width());
                PngFilters::toPremultipliedRgba(straight.constScanLine(y), 4, straight.width(),
                                                shown.scanLine(y));
            }
        } else {
            shown = loader.value().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        }
        if (shown.size() != streamed.size())
            failed("the sizes differ");
        for (int y = 0; y < shown.height(); ++y)
            if (std::memcmp(shown.constScanLine(y), streamed.constScanLine(y), size_t(shown.width()) * 4) !=
                0)
                failed("the pixels differ in row", QString::number(y));
    } else if (loader && streamIsSound(data)) {
        failed("the intake refuses what the thumbnail loader accepts:", intake->failure().describe());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    QImageReader::setAllocationLimit(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    compare(data);
    if (PngChunks::hasSignature(data)) {
        const QByteArray repaired = withRightCrcs(data);
        if (repaired != data)
            compare(repaired);
    }
    return 0;
}
