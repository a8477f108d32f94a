#include "AnnotationDocument.h"

#include "AtomicWrite.h"
#include "Log.h"
#include "ShotExport.h"
#include "ShotTasks.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeDatabase>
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
        qCWarning(lcLine) << "annotation render: no original image";
        return ShotError::encoding;
    }
    QImage canvas(original.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        qCWarning(lcLine) << "annotation render: cannot allocate canvas" << original.size();
        return ShotError::encoding;
    }
    canvas.fill(Qt::transparent);
    QPainter painter;
    if (!painter.begin(&canvas)) {
        qCWarning(lcLine) << "annotation render: cannot paint on canvas";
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
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(path), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QByteArrayLiteral("png");
    QStringList names{type.name()};
    names += type.aliases();
    for (const QString &name : std::as_const(names)) {
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(name.toLatin1());
        if (!formats.isEmpty())
            return formats.first();
    }
    return {};
}

WriteStatus AnnotationDocument::save() const {
    return save(m_path, m_original, m_strokes);
}

WriteStatus AnnotationDocument::save(const QString &path, const QImage &original,
                                     const QList<AnnotationStroke> &strokes) {
    if (strokes.isEmpty())
        return {};
    const QByteArray format = saveFormatForPath(path);
    if (format.isEmpty()) {
        qCWarning(lcLine) << "annotation save: no image writer for the type of" << path;
        return ShotError::encoding;
    }
    ShotResult<QImage> rendered = render(original, strokes);
    if (!rendered)
        return rendered.error();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(rendered.value())) {
        qCWarning(lcLine) << "annotation save: encoding as" << format << "failed:" << writer.errorString();
        return ShotError::encoding;
    }
    buffer.close();
    if (const Status written = writeFileAtomically(path, bytes); !written)
        return written.failure();
    return {};
}

void AnnotationDocument::saveAsync(QObject *context, std::function<void(WriteStatus)> done) const {
    runInBackground<WriteStatus>(
        context,
        [path = m_path, original = m_original, strokes = m_strokes] { return save(path, original, strokes); },
        std::move(done));
}
