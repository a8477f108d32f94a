/*
 * Loads screenshot files and encodes them as one joined PNG or as a PDF with a page per image.
 * data() picks the route: joined() probes all sizes, lets joinLayout() check the canvas, then
 * decodes and paints image by image, while pdf() decodes and writes page after page. Both get
 * their pixels from loadImage(), which applies the limits to each file, and both stop at the first
 * error. The async functions run data() on a worker and hand the outcome to done.
 */
#include "ShotExport.h"

#include "AtomicWrite.h"
#include "BackgroundThread.h"
#include "ImageFile.h"
#include "Log.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace ShotExport {

namespace {

constexpr int pdfResolution = 72; // one device unit is one point

// The top-left corner of the next image of a join, and the running offset moved past it.
QPointF placeNext(ExportKind kind, QSize canvas, QSize image, qint64 &offset) {
    // joinLayout() and joined() both step through this function from offset 0 in list order, which
    // keeps the reported and the painted positions alike. On a canvas 100 high, an image 200 wide
    // and 51 high lands at y = 24.5 and moves the offset on by 200.
    if (kind == ExportKind::horizontal) {
        const QPointF origin(offset, (canvas.height() - image.height()) / 2.0);
        offset += image.width();
        return origin;
    }
    const QPointF origin((canvas.width() - image.width()) / 2.0, offset);
    offset += image.height();
    return origin;
}

// Works in two passes over the paths: headers first, to size the canvas, then the pixels. Nothing
// is decoded until all headers are readable and the canvas is within the limits.
ShotResult<QByteArray> joined(const QStringList &paths, ExportKind kind) {
    QList<QSize> sizes;
    sizes.reserve(paths.size());
    for (const QString &path : paths) {
        const Result<ImageHeader> header = probeImageFile(path);
        if (!header) {
            qCWarning(lcWorkflows) << "join: size probe failed:" << path << header.failure().describe();
            return ShotError::unreadable;
        }
        // The upright size is needed because loadImage() returns turned images; with the stored
        // size, a picture rotated by a quarter would have its width and height swapped in the
        // layout.
        const QSize size = header.value().uprightSize();
        if (size.width() <= 0 || size.height() <= 0) {
            qCWarning(lcWorkflows) << "join: size probe gave an empty size:" << path << size;
            return ShotError::unreadable;
        }
        sizes.append(size);
    }
    const ShotResult<JoinLayout> layout = joinLayout(sizes, kind);
    if (!layout) {
        qCWarning(lcWorkflows) << "join: canvas beyond the limits for" << paths.size() << "images";
        return layout.error();
    }
    const QSize canvasSize = layout.value().canvas;
    // The format has no alpha, so transparent pixels blend into the white fill, which also shows
    // beside images smaller than the canvas.
    QImage canvas(canvasSize, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image, not by an exception.
    if (canvas.isNull()) {
        qCWarning(lcWorkflows) << "join: cannot allocate the canvas" << canvasSize;
        return ShotError::encoding;
    }
    canvas.fill(Qt::white);
    // Declared after the canvas, so that an early return destroys the painter before the image it
    // paints on.
    QPainter painter;
    if (!painter.begin(&canvas)) {
        qCWarning(lcWorkflows) << "join: cannot paint on the canvas";
        return ShotError::encoding;
    }
    qint64 offset = 0;
    for (const QString &path : paths) {
        // One full-size image alive at a time.
        const ShotResult<QImage> image = loadImage(path);
        if (!image)
            return image.error();
        painter.drawImage(placeNext(kind, canvasSize, image.value().size(), offset), image.value());
    }
    // Painting has to be finished before the writer reads the canvas.
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArrayLiteral("png"));
    if (!writer.write(canvas)) {
        qCWarning(lcWorkflows) << "join: PNG encoding failed:" << writer.errorString();
        return ShotError::encoding;
    }
    return bytes;
}

ShotResult<QByteArray> pdf(const QStringList &paths) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the painter and then the writer before bytes is inspected. The
        // painter is declared second so that it goes first.
        QPdfWriter writer(&buffer);
        writer.setResolution(pdfResolution);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const ShotResult<QImage> image = loadImage(paths[i]);
            if (!image)
                return image.error();
            const QSizeF page = pdfPageSize(image.value().size());
            // The page size must be set before begin() and before each newPage().
            writer.setPageSize(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch));
            // begin() opens the first page by itself, so newPage() is called from the second image
            // on; calling it for the first as well would leave a blank page in front.
            if (i == 0) {
                if (!painter.begin(&writer)) {
                    qCWarning(lcWorkflows) << "pdf: cannot begin painting";
                    return ShotError::encoding;
                }
                // Flate instead of the JPEG that the PDF engine would embed by default.
                painter.setRenderHint(QPainter::LosslessImageRendering);
            } else if (!writer.newPage()) {
                qCWarning(lcWorkflows) << "pdf: cannot begin page" << i + 1;
                return ShotError::encoding;
            }
            // Page sizes are whole points: the image fills the page as it was rounded, without a sliver of
            // blank page or a clipped edge.
            painter.drawImage(writer.pageLayout().fullRectPoints(), image.value());
        }
        // data() has refused an empty list, so the loop has begun the painter by now. end()
        // completes the document, and its result is the last chance to notice a failed write.
        if (!painter.end()) {
            qCWarning(lcWorkflows) << "pdf: cannot finish the document";
            return ShotError::encoding;
        }
    }
    if (bytes.isEmpty()) {
        qCWarning(lcWorkflows) << "pdf: the document is empty";
        return ShotError::encoding;
    }
    return bytes;
}

} // namespace

// The side checks come before the product, which therefore stays at or below 32768 * 32768 and
// fits easily in 64 bits. 10000 x 8000 is exactly the maximum area and passes; 10000 x 8001 does
// not.
bool withinLimits(qint64 width, qint64 height) {
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxArea;
}

// Sums the sides along the join and takes the largest across it. Horizontally, 300 x 200 and 100 x
// 50 give a canvas of 400 x 200 with origins (0, 0) and (300, 75). The sums are 64-bit so that a
// long list cannot overflow before the limit check, after which the casts to int lose nothing. An
// empty list makes a 0 x 0 canvas and so returns tooLarge.
ShotResult<JoinLayout> joinLayout(const QList<QSize> &sizes, ExportKind kind) {
    qint64 width = 0;
    qint64 height = 0;
    for (const QSize &size : sizes) {
        if (kind == ExportKind::horizontal) {
            width += size.width();
            height = std::max<qint64>(height, size.height());
        } else {
            width = std::max<qint64>(width, size.width());
            height += size.height();
        }
    }
    if (!withinLimits(width, height))
        return ShotError::tooLarge;
    JoinLayout layout;
    layout.canvas = QSize(int(width), int(height));
    qint64 offset = 0;
    for (const QSize &size : sizes)
        layout.origins.append(placeNext(kind, layout.canvas, size, offset));
    return layout;
}

// One factor for both sides keeps the proportions: 2880 x 1800 is halved to 1440 x 900, while 800
// x 600 stays as it is. The test for a positive side avoids a division by zero.
QSizeF pdfPageSize(QSize pixels) {
    const qreal longest = std::max(pixels.width(), pixels.height());
    const qreal scale = longest > 0 ? std::min<qreal>(1, maxPdfPageSide / longest) : 1;
    return QSizeF(pixels.width() * scale, pixels.height() * scale);
}

ShotResult<QImage> loadImage(const QString &path) {
    const Result<ImageHeader> header = probeImageFile(path);
    if (!header) {
        qCWarning(lcWorkflows) << "load: probe failed:" << path << header.failure().describe();
        return ShotError::unreadable;
    }
    const QSize stored = header.value().storedSize;
    // Checked from the header alone, so an oversized file is turned away before its pixels take up
    // memory. The error is unreadable here; tooLarge is kept for the joined canvas.
    if (!withinLimits(stored.width(), stored.height())) {
        qCWarning(lcWorkflows) << "load: size outside the limits:" << path << stored;
        return ShotError::unreadable;
    }
    Result<QImage> image = readImageFile(path, 0);
    // A read that succeeds but yields a null image counts as a failure too, so callers can use the
    // size and pixels without a further test.
    if (!image || image.value().isNull()) {
        qCWarning(lcWorkflows) << "load: decoding failed:" << path
                               << (image ? QStringLiteral("null image") : image.failure().describe());
        return ShotError::unreadable;
    }
    return std::move(image.value());
}

ShotResult<QByteArray> data(const QStringList &paths, ExportKind kind) {
    // Guards both routes, since pdf() would otherwise end a painter that was never begun.
    if (paths.isEmpty()) {
        qCWarning(lcWorkflows) << "export: nothing to export";
        return ShotError::unreadable;
    }
    if (kind == ExportKind::pdf)
        return pdf(paths);
    return joined(paths, kind);
}

// One URL that is not local rejects the whole list before any file is opened. An empty list passes
// the loop and is refused by data().
ShotResult<QByteArray> dataForUrls(const QList<QUrl> &urls, ExportKind kind) {
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            qCWarning(lcWorkflows) << "export: not a local file:" << url;
            return ShotError::unreadable;
        }
        paths.append(url.toLocalFile());
    }
    return data(paths, kind);
}

void dataAsync(const QStringList &paths, ExportKind kind, QObject *context,
               std::function<void(ShotResult<QByteArray>)> done) {
    // The paths and the kind are captured by value because the work may run after the caller's
    // arguments are gone.
    BackgroundThread::run(
        context, [paths, kind] { return data(paths, kind); },
        [done = std::move(done)](QObject &, ShotResult<QByteArray> result) {
            if (done)
                done(std::move(result));
        });
}

void exportToFileAsync(const QStringList &paths, ExportKind kind, const QString &destination,
                       QObject *context, std::function<void(WriteStatus)> done) {
    BackgroundThread::run(
        context,
        [paths, kind, destination]() -> WriteStatus {
            const ShotResult<QByteArray> bytes = data(paths, kind);
            // Returning here leaves the destination untouched: the whole export is in memory
            // before any writing starts.
            if (!bytes)
                return bytes.error();
            if (const Status written = writeFileAtomically(destination, bytes.value(), FileAccess::Ordinary);
                !written)
                return written.failure();
            // A default WriteStatus holds no problem and therefore means success.
            return {};
        },
        [done = std::move(done)](QObject &, WriteStatus status) {
            if (done)
                done(std::move(status));
        });
}

} // namespace ShotExport
