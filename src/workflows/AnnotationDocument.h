#pragma once

#include "AnnotationStroke.h"
#include "ShotResult.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QObject;

// One screenshot's full-size image with the strokes drawn over it; renders them into a new image and writes
// that over the screenshot file, in the file's own format. Used by the markup editor on the main thread.
class AnnotationDocument {
public:
    // The file's first image at full size, upright, within the loader's limits.
    static ShotResult<AnnotationDocument> open(const QString &path);
    AnnotationDocument(QString path, QImage original);

    const QString &path() const { return m_path; }
    const QImage &original() const { return m_original; }
    const QList<AnnotationStroke> &strokes() const { return m_strokes; }

    void append(AnnotationStroke stroke) { m_strokes.append(std::move(stroke)); }
    // The stroke being drawn, to move its end point or extend its line; nullptr without strokes.
    AnnotationStroke *lastStroke() { return m_strokes.isEmpty() ? nullptr : &m_strokes.last(); }
    // Removes the last stroke; nothing without strokes.
    void undo();

    // The original with every stroke in order, later strokes over earlier ones.
    ShotResult<QImage> renderedImage() const;
    // Writes the rendering over the file, atomically and in the type its name's extension names (PNG when the
    // name names none). A type that cannot be written is an encoding error; the file is never given another
    // format. Without strokes nothing is written. On failure the strokes stay.
    WriteStatus save() const;
    // The same on a worker thread with a copy of the document as it is now; done runs on context's thread,
    // and not at all once context is gone.
    void saveAsync(QObject *context, std::function<void(WriteStatus)> done) const;

    // The image format (QImageWriter's name) a file of this name is saved in, or an empty name when its type
    // cannot be written.
    static QByteArray saveFormatForPath(const QString &path);

private:
    static ShotResult<QImage> render(const QImage &original, const QList<AnnotationStroke> &strokes);
    static WriteStatus save(const QString &path, const QImage &original,
                            const QList<AnnotationStroke> &strokes);

    QString m_path;
    QImage m_original;
    QList<AnnotationStroke> m_strokes;
};
