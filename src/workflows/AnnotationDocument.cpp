#include "AnnotationDocument.h"

#include "AtomicWrite.h"
#include "BackgroundThread.h"
#include "ImageEncoding.h"
#include "Log.h"
#include "ShotExport.h"

#include <QFileInfo>
#include <QPainter>

ShotResult<AnnotationDocument> AnnotationDocument::open(const QString &path) {
    ShotResult<QImage> image = ShotExport::loadImage(path);
    if (!image)
        return image.error();
    return AnnotationDocument(path, image.takeValue());
}

AnnotationDocument::AnnotationDocument(QString path, QImage original)
    : m_path(std::move(path))
    , m_original(std::move(original)) {}

void AnnotationDocument::undo() {
    if (!m_strokes.isEmpty())
        m_strokes.removeLast();
}

ShotResult<QImage> AnnotationDocument::renderedImage() const {
    return render(m_original, m_strokes);
}

ShotResult<QImage> AnnotationDocument::render(const QImage &original,
                                              const QList<AnnotationStroke> &strokes) {
    if (original.isNull()) {
        qCWarning(lcWorkflows) << "annotation render: no original image";
        return ShotError::encoding;
    }
    QImage canvas(original.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        qCWarning(lcWorkflows) << "annotation render: cannot allocate canvas" << original.size();
        return ShotError::encoding;
    }
    canvas.fill(Qt::transparent);
    QPainter painter;
    if (!painter.begin(&canvas)) {
        qCWarning(lcWorkflows) << "annotation render: cannot paint on canvas";
        return ShotError::encoding;
    }
    painter.drawImage(QPoint(0, 0), original);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    for (const AnnotationStroke &stroke : strokes)
        stroke.draw(painter);
    painter.end();
    return canvas;
}

QByteArray AnnotationDocument::saveFormatForPath(const QString &path) {
    return ImageEncoding::formatForPath(path);
}

WriteStatus AnnotationDocument::save() const {
    return save(m_path, m_original, m_strokes);
}

WriteStatus AnnotationDocument::save(const QString &path, const QImage &original,
                                     const QList<AnnotationStroke> &strokes) {
    if (strokes.isEmpty())
        return {};
    if (saveFormatForPath(path).isEmpty()) {
        qCWarning(lcWorkflows) << "annotation save: no image writer for the type of" << path;
        return ShotError::encoding;
    }
    ShotResult<QImage> rendered = render(original, strokes);
    if (!rendered)
        return rendered.error();
    // An opaque screenshot stays opaque: no alpha channel is written for it.
    const QImage image = original.hasAlphaChannel() ? rendered.value()
                                                    : rendered.value().convertToFormat(QImage::Format_RGB32);
    const ShotResult<QByteArray> bytes = ImageEncoding::encodeForFile(image, path);
    if (!bytes)
        return bytes.error();
    if (const Status written = writeFileAtomically(path, bytes.value(), FileAccess::Ordinary); !written)
        return written.failure();
    return {};
}

void AnnotationDocument::saveAsync(QObject *context, std::function<void(WriteStatus)> done) const {
    BackgroundThread::run(
        context,
        [path = m_path, original = m_original, strokes = m_strokes] { return save(path, original, strokes); },
        [done = std::move(done)](QObject &, WriteStatus status) {
            if (done)
                done(std::move(status));
        });
}
