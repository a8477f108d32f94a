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

// A JPEG whose frame header (SOF0) says width x height while its data is that of a small image: a header lie.
inline QByteArray jpegClaiming(int width, int height) {
    QByteArray jpeg = encodedImage(16, 16, Qt::darkRed, "JPEG", 90);
    const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    EXPECT_GT(sof, 0);
    if (sof > 0) {
        jpeg[sof + 5] = char(height >> 8);
        jpeg[sof + 6] = char(height);
        jpeg[sof + 7] = char(width >> 8);
        jpeg[sof + 8] = char(width);
    }
    return jpeg;
}

// An SVG document: a format no part of the program reads, whatever the file is called.
inline QByteArray svgDocument() {
    return "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
           "<rect width=\"64\" height=\"64\" fill=\"red\"/></svg>";
}
