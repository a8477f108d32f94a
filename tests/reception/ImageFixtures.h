#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

// Encoded test images and plain file writes for the reception tests.
inline QByteArray encodedImage(int width, int height, QColor color, const char *format = "PNG",
                               int quality = -1) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    for (int x = 0; x < width; ++x) // some structure, so JPEG data has an entropy-coded body
        image.setPixelColor(x, (x * 7) % height, QColor(x % 256, 40, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality));
    return bytes;
}

inline void writeBytes(const QString &path, const QByteArray &bytes,
                       QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}
