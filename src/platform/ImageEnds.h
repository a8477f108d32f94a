#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whether image data reaches the end its format marks: PNG's IEND chunk, JPEG's end-of-image marker, GIF's
// trailer, WebP's RIFF length. Reads markers only and decodes nothing; data still being written is not
// complete. The same walk serves data in memory and files read through a small window.
namespace ImageEnds {

// Whether JPEG data in memory reaches its end-of-image marker, following segment lengths so that an embedded
// EXIF thumbnail's marker does not count. Bytes after the marker (camera trailers) are fine.
bool jpegComplete(const QByteArray &data);

// Whether WebP data of `size` bytes holds all that its RIFF header says; data that is not RIFF WebP passes.
// head is at least the first 12 bytes.
bool webpComplete(const QByteArray &head, qint64 size);

// Whether the open regular file fd of `size` bytes ends as its format (lower case, as QImageReader names it)
// says; formats without an end marker (TIFF, BMP, HEIF) are complete. Never holds more than a small window of
// the file; a JPEG larger than maxWalkBytes whose last bytes are not its end marker is not walked through.
bool fileComplete(int fd, qint64 size, const QByteArray &format, qint64 maxWalkBytes);

} // namespace ImageEnds
