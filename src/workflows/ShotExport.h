#pragma once

#include "ShotResult.h"
#include "ShotTypes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QUrl>

#include <functional>

class QObject;

// Turns screenshot files into export bytes and decodes full-size images within fixed limits. Stateless: every
// function may run on any thread.
namespace ShotExport {

// Limits shared by loading and joining.
inline constexpr int maxSide = 32768;
inline constexpr qint64 maxArea = 80'000'000;
// PDF pages are shrunk so their longer side is at most this many points, never enlarged.
inline constexpr qreal maxPdfPageSide = 1440;

// Decoding images within the limits needs QImageReader's allocation limit raised once at program start,
// before any image is decoded on another thread: raiseImageAllocationLimit() (Thumbnail.h).

// Whether a size lies within the limits (each side at least 1).
bool withinLimits(qint64 width, qint64 height);

// Where the images of a joined export land: the canvas and the top-left corner of each image, in the order of
// the sizes. Centring offsets are not rounded, so an odd difference gives a half-pixel offset.
struct JoinLayout {
    QSize canvas;
    QList<QPointF> origins;
};
// Layout of upright sizes for a horizontal or vertical join; tooLarge when the canvas exceeds the limits.
ShotResult<JoinLayout> joinLayout(const QList<QSize> &sizes, ExportKind kind);

// The page, in points, of an image of this pixel size.
QSizeF pdfPageSize(QSize pixels);

// The first image of a file, at full size, turned upright. unreadable when the file cannot be opened, probed
// or decoded, or when its stored size lies outside the limits.
ShotResult<QImage> loadImage(const QString &path);

// The images in list order joined into one PNG (horizontal, vertical) or a PDF with one page per image.
// An empty list is unreadable; a joined canvas beyond the limits is tooLarge before any image is decoded; the
// first failure ends the export with no bytes.
ShotResult<QByteArray> data(const QStringList &paths, ExportKind kind);
// The same for file URLs; a URL that is not a local file is unreadable.
ShotResult<QByteArray> dataForUrls(const QList<QUrl> &urls, ExportKind kind);

// data() on a worker thread; done runs on context's thread, and not at all once context is gone.
void dataAsync(const QStringList &paths, ExportKind kind, QObject *context,
               std::function<void(ShotResult<QByteArray>)> done);
// data() and an atomic write of the bytes to destination, on a worker thread; done as above.
void exportToFileAsync(const QStringList &paths, ExportKind kind, const QString &destination,
                       QObject *context, std::function<void(WriteStatus)> done);

} // namespace ShotExport
