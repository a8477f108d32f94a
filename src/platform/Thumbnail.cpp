#include "Thumbnail.h"

#include "ImageFile.h"

#include <QImageReader>

#include <mutex>

QImage makeThumbnail(const QUrl &fileUrl, int maxPixels)
{
    if (!fileUrl.isLocalFile() || maxPixels <= 0)
        return {};
    Result<QImage> image = readImageFile(fileUrl.toLocalFile(), maxPixels);
    if (!image)
        return {};
    return std::move(image.value());
}

void raiseImageAllocationLimit()
{
    // 512 MB: a 40-megapixel image at 4 bytes a pixel needs 160 MB, at 8 bytes (16-bit PNG) 320 MB; Qt's default
    // is 128 MB. A limit already higher, or switched off (0, e.g. by QT_IMAGEIO_MAXALLOC), is left alone.
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int megabytes = 512;
        const int current = QImageReader::allocationLimit();
        if (current > 0 && current < megabytes)
            QImageReader::setAllocationLimit(megabytes);
    });
}
