#include "ImageEnds.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <ostream>
#include <unistd.h>

namespace {

QByteArray encoded(const char *format, QSize size = QSize(97, 61)) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

struct Case {
    const char *name;
    QByteArray format;
    std::function<QByteArray()> bytes;
    bool complete;
};
void PrintTo(const Case &c, std::ostream *out) {
    *out << c.name;
}

QByteArray cut(const QByteArray &bytes, qsizetype keep) {
    return bytes.left(keep);
}

const Case cases[] = {
    {"jpegWhole", "jpeg", [] { return encoded("JPEG"); }, true},
    {"jpegWithTrailer", "jpeg", [] { return encoded("JPEG") + QByteArray(300, 'x'); }, true},
    {"jpegWithoutEndMarker", "jpeg",
     [] {
         const QByteArray j = encoded("JPEG");
         return cut(j, j.size() - 2);
     },
     false},
    {"jpegHalf", "jpeg",
     [] {
         const QByteArray j = encoded("JPEG");
         return cut(j, j.size() / 2);
     },
     false},
    {"jpegHeaderOnly", "jpeg", [] { return cut(encoded("JPEG"), 4); }, false},
    {"notJpeg", "jpeg", [] { return QByteArray("GIF89a and so on"); }, false},
    {"pngWhole", "png", [] { return encoded("PNG"); }, true},
    {"pngWithoutIend", "png",
     [] {
         const QByteArray p = encoded("PNG");
         return cut(p, p.size() - 12);
     },
     false},
    {"pngHalf", "png",
     [] {
         const QByteArray p = encoded("PNG");
         return cut(p, p.size() / 2);
     },
     false},
    {"gifWhole", "gif", [] { return QByteArray("GIF89a....") + char(0x3B); }, true},
    {"gifWithoutTrailer", "gif", [] { return QByteArray("GIF89a...."); }, false},
    {"webpWhole", "webp", [] { return QByteArray("RIFF\x08\0\0\0WEBPVP8 ", 16); }, true},
    {"webpShort", "webp", [] { return QByteArray("RIFF\x20\0\0\0WEBPVP8 ", 16); }, false},
    {"bmpHasNoEnd", "bmp", [] { return QByteArray("BM"); }, true},
};

class ImageEndsTest : public ::testing::TestWithParam<Case> {};

// A file and the same bytes in memory get the same verdict.
TEST_P(ImageEndsTest, FileAndMemoryAgree) {
    const Case &c = GetParam();
    const QByteArray bytes = c.bytes();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ImageEnds::fileComplete(fd, bytes.size(), c.format, qint64(1) << 30), c.complete);
    ::close(fd);
    if (c.format == "jpeg")
        EXPECT_EQ(ImageEnds::jpegComplete(bytes), c.complete);
    if (c.format == "webp")
        EXPECT_EQ(ImageEnds::webpComplete(bytes, bytes.size()), c.complete);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageEndsTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// A file read through the window: an end marker beyond the first window is still found.
TEST(ImageEnds, AJpegLargerThanTheReadingWindowIsWalkedToItsEnd) {
    const QByteArray jpeg = encoded("JPEG", QSize(900, 700)) + QByteArray(200'000, '\0');
    ASSERT_GT(jpeg.size(), 64 * 1024 * 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    file.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ImageEnds::fileComplete(fd, jpeg.size(), "jpeg", qint64(1) << 30));
    EXPECT_FALSE(ImageEnds::fileComplete(fd, jpeg.size(), "jpeg", 1000))
        << "a file over the walking limit whose last bytes are no end marker is not walked";
    ::close(fd);
    EXPECT_TRUE(ImageEnds::jpegComplete(jpeg));
}

} // namespace
