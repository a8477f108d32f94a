#include "PngText.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

QByteArray smallPng() {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(20, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One chunk as it lies in a file: length, type, data, CRC (a wrong one when asked).
QByteArray chunk(const QByteArray &type, const QByteArray &data, bool goodCrc = true) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = type + data;
    quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
    if (!goodCrc)
        crc ^= 1;
    QByteArray crcBytes(4, '\0');
    qToBigEndian<quint32>(crc, crcBytes.data());
    return out + body + crcBytes;
}

const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

TEST(PngText, EntriesWrittenAfterTheHeaderReadBackAndTheImageStillDecodes) {
    const PngText::Entries entries = {
        {"Thumb::URI", "file:///home/user/a%20very%20long%20folder%20name/shot.png"},
        {"Thumb::MTime", "1700000000"},
        {"Empty", ""}};
    const QByteArray keyed = PngText::withEntries(smallPng(), entries);
    ASSERT_FALSE(keyed.isEmpty());
    EXPECT_EQ(PngText::read(keyed), entries);
    QImage image;
    ASSERT_TRUE(image.loadFromData(keyed, "PNG"));
    EXPECT_EQ(image.pixel(3, 2), qRgb(20, 120, 220));
}

TEST(PngText, KeywordsThatPngForbidsAreLeftOut) {
    const QByteArray keyed = PngText::withEntries(
        smallPng(), {{"", "x"}, {QByteArray(80, 'k'), "x"}, {QByteArray("a\0b", 3), "x"}, {"ok", "y"}});
    EXPECT_EQ(PngText::read(keyed), (PngText::Entries{{"ok", "y"}}));
}

TEST(PngText, WhatIsNotPngWithAHeaderGetsNoEntries) {
    EXPECT_TRUE(PngText::withEntries(QByteArray("GIF89a"), {{"k", "v"}}).isEmpty());
    EXPECT_TRUE(PngText::withEntries(signature + chunk("tEXt", "k\0v"), {{"k", "v"}}).isEmpty());
}

TEST(PngText, MalformedDataReadsAsNothing) {
    const QByteArray header = chunk("IHDR", QByteArray(13, '\1'));
    const QByteArray end = chunk("IDAT", "xx") + chunk("IEND", {});
    const struct {
        const char *what;
        QByteArray data;
    } cases[] = {
        {"no signature", header + chunk("tEXt", QByteArray("k\0v", 3)) + end},
        {"wrong CRC", signature + header + chunk("tEXt", QByteArray("k\0v", 3), false) + end},
        {"no separator", signature + header + chunk("tEXt", "kv") + end},
        {"empty keyword", signature + header + chunk("tEXt", QByteArray("\0v", 2)) + end},
        {"keyword too long", signature + header + chunk("tEXt", QByteArray(80, 'k') + '\0' + "v") + end},
        {"chunk past the end",
         signature + header + chunk("tEXt", QByteArray("k\0v", 3)).left(12) + end.left(0)},
        {"length over the data", signature + header + QByteArray("\x7f\xff\xff\xfftEXt", 8) + end},
        {"a stray byte", signature + header + QByteArray(5, 'x')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PngText::read(c.data), std::nullopt) << c.what;
}

TEST(PngText, OnlyChunksBeforeTheImageDataCount) {
    const QByteArray data = signature + chunk("IHDR", QByteArray(13, '\1')) +
                            chunk("tEXt", QByteArray("before\0a", 8)) + chunk("IDAT", "xx") +
                            chunk("tEXt", QByteArray("after\0b", 7)) + chunk("IEND", {});
    EXPECT_EQ(PngText::read(data), (PngText::Entries{{"before", "a"}}));
}

} // namespace
