#include "Thumbnail.h"

#include "BoxReduction.h"
#include "ImageFile.h"
#include "PngChunks.h"
#include "PngDirect.h"
#include "PngRows.h"

#include <QColorSpace>
#include <QImageReader>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// A PNG whose colour the intake's decoder converts to sRGB (PngColour.h) is shown converted the same way, so
// that its card looks the same after a restart as when it arrived. Qt's reader only names the colour space;
// untagged and sRGB images are left as they are without a look at the chunks.
QImage convertedAsTheIntakeDoes(QImage thumb, const QByteArray &bytes) {
    const QColorSpace space = thumb.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb) || !PngChunks::hasSignature(bytes))
        return thumb;
    const std::optional<PngColour> colour = PngDirect::colourOf(bytes, std::numeric_limits<int>::max());
    if (!colour || colour->isSrgb())
        return thumb;
    QImage straight =
        thumb.convertToFormat(thumb.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    for (int y = 0; y < straight.height(); ++y)
        colour->convert(straight.constScanLine(y), straight.scanLine(y), straight.width());
    straight.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return straight;
}

// The largest side a streamed PNG may have: its rows are never held whole, but the general decoder's limit
// (the allocation limit) still decides which pictures have a thumbnail at all.
constexpr int maxStreamedSide = 32768;

// A PNG decoded a band at a time (PngRows.h) and box-reduced on the way to twice the thumbnail's size, then
// scaled smoothly: the thumbnail the intake makes of the same file, without the whole picture in memory and
// several times faster than Qt's reader. std::nullopt when the data is not such a PNG or the decoding
// refused it: the general decoder then has the last word.
std::optional<QImage> streamedThumbnail(const QByteArray &bytes, int maxPixels) {
    std::optional<BoxReduction> reduction;
    QSize size;
    const auto begin = [&](const PngRows::Header &header) -> Status {
        size = header.size;
        const int limitMB = QImageReader::allocationLimit();
        if (limitMB > 0 && qint64(size.width()) * size.height() * 4 > qint64(limitMB) * 1024 * 1024)
            return fail(QStringLiteral("check image size"), QStringLiteral("Over the allocation limit"));
        const int target = maxPixels * 2;
        const int longest = std::max(size.width(), size.height());
        reduction.emplace(size, std::max(1, (longest + target - 1) / target), header.alpha);
        if (reduction->image().isNull())
            return fail(QStringLiteral("reduce image"), QStringLiteral("Out of memory"));
        return {};
    };
    const std::vector<PngRows::Sink> sinks{[&](int firstRow, int count, const uchar *rgba, qsizetype stride) {
        reduction->add(firstRow, count, rgba, stride);
    }};
    const std::optional<Status> decoded = PngRows::decode(bytes, maxStreamedSide, begin, sinks);
    if (!decoded || !*decoded || !reduction)
        return std::nullopt;
    const QImage &reduced = reduction->image();
    const QSize target = std::max(size.width(), size.height()) <= maxPixels
                             ? size
                             : size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return reduced.size() == target ? reduced
                                    : reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage makeThumbnail(const QUrl &fileUrl, int maxPixels) {
    if (!fileUrl.isLocalFile() || maxPixels <= 0)
        return {};
    const Result<QByteArray> bytes = readImageFileBytes(fileUrl.toLocalFile());
    if (!bytes)
        return {};
    if (PngChunks::hasSignature(bytes.value()))
        if (std::optional<QImage> streamed = streamedThumbnail(bytes.value(), maxPixels))
            return std::move(*streamed);
    Result<QImage> image = readImageData(bytes.value(), maxPixels);
    if (!image)
        return {};
    return convertedAsTheIntakeDoes(std::move(image.value()), bytes.value());
}

void raiseImageAllocationLimit() {
    // 640 MB: the largest image the export and the editor accept (80 megapixels) at 8 bytes a pixel (16-bit
    // channels); a 40-megapixel screenshot at 4 bytes a pixel needs 160 MB. Qt's default is 128 MB. A limit
    // already higher, or switched off (0, e.g. by QT_IMAGEIO_MAXALLOC), is left alone.
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int megabytes = 640;
        const int current = QImageReader::allocationLimit();
        if (current > 0 && current < megabytes)
            QImageReader::setAllocationLimit(megabytes);
    });
}
