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
