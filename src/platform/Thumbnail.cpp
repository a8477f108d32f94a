#include "Thumbnail.h"

#include <QImageReader>

QImage makeThumbnail(const QUrl &fileUrl, int maxPixels)
{
    if (!fileUrl.isLocalFile() || maxPixels <= 0)
        return {};
    QImageReader reader(fileUrl.toLocalFile());
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void raiseImageAllocationLimit() {}
