/*
 * Makes image files for tests, partly with Qt's own writer and partly byte by byte where a special
 * file is needed: a PNG with a sound header but undecodable data, and a JPEG carrying an
 * orientation tag. The hand-built files are assembled in memory and go to disk through
 * writeBytes(). The writers report failure as false, so callers should check the result.
 */
#include "ImageFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRectF>
#include <QtEndian>

#include <zlib.h>

namespace fixtures {

QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The format argument picks the encoder, not the path's extension, so PNG bytes can be put under
// another ending.
bool writeImage(const QString &path, const QImage &image, const char *format, int quality) {
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    return writer.write(image);
}

bool writeGreyPng(const QString &path, QSize size, int grey) {
    QImage image(size, QImage::Format_Grayscale8);
    // At 8 bits a pixel, fill() keeps the low byte of the value: grey 200 gives 0xffc8c8c8, and
    // 0xc8 is 200 again.
    image.fill(qRgb(grey, grey, grey));
    return writeImage(path, image, "png");
}

namespace {

// The length field counts the payload alone, while the checksum covers type and payload. A 13-byte
// header thus becomes 4 + 4 + 13 + 4 = 25 bytes.
QByteArray chunk(const QByteArray &type, const QByteArray &payload) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    out += type + payload;
    const QByteArray covered = type + payload;
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(covered.constData()), uInt(covered.size())));
    QByteArray crcBytes(4, '\0');
    qToBigEndian<quint32>(crc, crcBytes.data());
    return out + crcBytes;
}

} // namespace

bool writeHeaderOnlyPng(const QString &path, QSize size) {
    // The last three bytes stay zero: compression, filter and interlace method.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    // The data chunk holds bytes that are not a zlib stream, so decoding fails at its first byte.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                           chunk("IDAT", QByteArray(8, '\xff')) + chunk("IEND", {});
    return writeBytes(path, png);
}

bool writeJpegWithOrientation(const QString &path, const QImage &image, int orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "jpeg").write(image))
        return false;
    // APP1 Exif segment, little-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, count 1.
    QByteArray tiff("II\x2a\x00\x08\x00\x00\x00", 8);
    tiff += QByteArray("\x01\x00", 2);                         // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8); // tag, type, count
    tiff += char(orientation) + QByteArray("\x00\x00\x00", 3); // value
    tiff += QByteArray("\x00\x00\x00\x00", 4);                 // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The segment length is big-endian and includes its own two bytes: 6 + 26 bytes of payload
    // give 34, stored as 00 22.
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xff);
    segment += payload;
    jpeg.insert(2, segment); // right after the start-of-image marker
    return writeBytes(path, jpeg);
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An empty result can mean an unreadable file as well as an empty one.
QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// For a rectangle from x 0.5 to 1.5 and y 0 to 1, pixel (0, 0) gives 0.5.
double coverage(const QRectF &rect, int x, int y) {
    const QRectF overlap = rect.intersected(QRectF(x, y, 1, 1));
    return overlap.isEmpty() ? 0.0 : overlap.width() * overlap.height();
}

} // namespace fixtures
