#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRect>

// Diagonal stripes and a white and a black block drawn over a picture's background: edges everywhere, so a
// blurred, shifted or stale copy of it shows.
inline QImage withStripesAndBlocks(QImage image, const QColor &stripe, int spacing) {
    const QSize size = image.size();
    QPainter painter(&image);
    painter.setPen(QPen(stripe, 6));
    for (int x = -size.height(); x < size.width(); x += spacing)
        painter.drawLine(x, 0, x + size.height(), size.height());
    painter.fillRect(QRect(size.width() / 5, size.height() / 4, size.width() / 4, size.height() / 3),
                     Qt::white);
    painter.fillRect(QRect(size.width() * 3 / 5, size.height() / 2, size.width() / 5, size.height() / 3),
                     Qt::black);
    painter.end();
    return image;
}
