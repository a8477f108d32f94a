#pragma once

#include "SystemPasteboard.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>

// A small square PNG of one colour with a black diagonal: not a flat image, so its bytes are worth comparing.
inline QByteArray pngOf(QColor color, int side = 6) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    for (int i = 0; i < side; ++i)
        image.setPixelColor(i, i, Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A card as the shelf puts it on the clipboard: its PNG, its file's URL and the program's own marker.
inline PasteboardItem card(const QByteArray &png, const QString &path) {
    PasteboardItem item;
    item.set(PasteboardType::png, png);
    item.set(PasteboardType::fileUrl, QUrl::fromLocalFile(path).toEncoded());
    item.set(PasteboardType::ownSource, "Vormelic");
    return item;
}
