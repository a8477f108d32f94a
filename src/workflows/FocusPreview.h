#pragma once

#include "Pegged.h"
#include "ShotResult.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class Line;
class Pasteboard;

// One session of the preview window: the screenshots it steps through, the one shown, its full-size image
// (decoded off the main thread) with its pixel size as text, and the error text of a failed decode. Keeps in
// step with the shelf model while the session lasts and forwards the window's commands to it. Main thread
// only.
class FocusPreview : public QObject {
    Q_OBJECT
public:
    // Decodes one file at full size; runs on a worker thread.
    using Loader = std::function<ShotResult<QImage>(const QString &path)>;

    // One live card opens a session over the whole shelf at that card; one card not on the shelf a session of
    // it alone; several cards a session of exactly those, in the given order. Without a loader:
    // ShotExport::loadImage.
    FocusPreview(Line &line, const QList<Pegged> &shots, Loader loader = {}, QObject *parent = nullptr);
    ~FocusPreview() override;

    Line &line() const { return m_line; }
    // The session's ids still on the shelf or in Recent, in session order.
    const QList<QUuid> &ids() const { return m_ids; }
    std::optional<QUuid> currentID() const { return m_currentID; }
    // The decoded image of the shown screenshot, no larger than the screen (dimensions() gives the size of
    // the file's image); null while there is none.
    const QImage &image() const { return m_image; }
    // "640 × 480 px"; empty while no image is decoded.
    const QString &dimensions() const { return m_dimensions; }
    // Text of the latest failed decode.
    const std::optional<QString> &issue() const { return m_issue; }

    // The shown screenshot, looked up afresh among the live cards, then in Recent.
    std::optional<Pegged> currentShot() const;
    // Index of currentID in ids, or -1.
    int position() const;
    bool canPrevious() const;
    bool canNext() const;
    // Markup needs a current shot; pinning needs it to hang on the shelf.
    bool canMarkup() const { return currentShot().has_value(); }
    bool canPin() const;
    bool currentPinned() const;

    void reconcile();
    void move(int step);
    void copy(Pasteboard *pasteboard = nullptr);
    void recognize();
    void togglePin();
    void remove();
    void markup();

    static QString dimensionsText(QSize pixels);

Q_SIGNALS:
    void idsChanged();
    void currentIDChanged();
    void imageChanged();
    void dimensionsChanged();
    void issueChanged();
    // Any change, including one announced without a property changing (a pin made elsewhere).
    void changed();

private:
    void load();
    void setImage(QImage image, QString dimensions);
    void setIssue(std::optional<QString> issue);
    void setCurrentID(std::optional<QUuid> id);

    Line &m_line;
    Loader m_loader;
    QList<QUuid> m_ids;
    std::optional<QUuid> m_currentID;
    QImage m_image;
    QString m_dimensions;
    std::optional<QString> m_issue;
    QUuid m_loadToken = QUuid::createUuid();
    QList<QUuid> m_sessionIDs;
    std::optional<qint64> m_displayedThumbnail; // cache key: identity of the thumbnail image
    std::optional<QUuid> m_displayedID;
    std::optional<QUrl> m_displayedURL;
};
