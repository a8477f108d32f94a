#include "Thumbnail.h"

#include "ImageFile.h"
#include "PngChunks.h"
#include "PngDirect.h"

#include <QColorSpace>
#include <QImageReader>

#include <limits>
#include <mutex>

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

} // namespace

QImage makeThumbnail(const QUrl &fileUrl, int maxPixels) {
    if (!fileUrl.isLocalFile() || maxPixels <= 0)
        return {};
    const Result<QByteArray> bytes = readImageFileBytes(fileUrl.toLocalFile());
    if (!bytes)
        return {};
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
