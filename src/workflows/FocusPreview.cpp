/*
 * Steps through a list of screenshots, decodes the current one on a worker thread and passes
 * commands on to Line. The constructor fixes the session's id list; reconcile() filters it by what
 * Line still holds, and move() walks the result. Both settle the current id before calling load(),
 * which looks the shot up by that id. A decode result carries the token of its load() call and is
 * dropped once a newer call has replaced it.
 */
#include "FocusPreview.h"

#include "BackgroundThread.h"
#include "Line.h"
#include "Log.h"
#include "ShotExport.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

namespace {
QList<QUuid> idsOf(const QList<Pegged> &cards) {
    QList<QUuid> ids;
    ids.reserve(cards.size());
    for (const Pegged &card : cards)
        ids << card.id;
    return ids;
}
} // namespace

FocusPreview::FocusPreview(Line &line, const QList<Pegged> &shots, Loader loader, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_loader(loader ? std::move(loader) : Loader(&ShotExport::loadImage)) {
    const QList<QUuid> requested = idsOf(shots);
    // With A, B and C on the shelf, a request for B alone gives the ids A, B, C with B current. A
    // request for X, which is not a live card, fails the check below and falls back to X alone.
    m_ids = requested.size() == 1 ? idsOf(line.liveItems()) : requested;
    for (const QUuid &id : requested)
        if (!m_ids.contains(id)) {
            m_ids = requested;
            break;
        }
    // Not changed after this. reconcile() filters this list rather than m_ids, so a shot that is
    // removed and then restored returns to its old place, while cards added after opening do not
    // join.
    m_sessionIDs = m_ids;
    if (!requested.isEmpty())
        m_currentID = requested.first();
    else if (!m_ids.isEmpty())
        m_currentID = m_ids.first();

    // Delivered on the next pass of the main loop, once the change has been applied; one right after opening.
    connect(&line, &Line::itemsChanged, this, &FocusPreview::reconcile, Qt::QueuedConnection);
    connect(&line, &Line::recentChanged, this, &FocusPreview::reconcile, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &FocusPreview::reconcile, Qt::QueuedConnection);
    load();
}

FocusPreview::~FocusPreview() = default;

std::optional<Pegged> FocusPreview::currentShot() const {
    if (!m_currentID)
        return std::nullopt;
    for (const Pegged &card : m_line.liveItems())
        if (card.id == *m_currentID)
            return card;
    for (const Pegged &entry : m_line.recent())
        if (entry.id == *m_currentID)
            return entry;
    return std::nullopt;
}

int FocusPreview::position() const {
    return m_currentID ? int(m_ids.indexOf(*m_currentID)) : -1;
}

bool FocusPreview::canPrevious() const {
    return position() > 0;
}

bool FocusPreview::canNext() const {
    return !m_ids.isEmpty() && position() < m_ids.size() - 1;
}

bool FocusPreview::canPin() const {
    if (!m_currentID)
        return false;
    for (const Pegged &card : m_line.liveItems())
        if (card.id == *m_currentID)
            return true;
    return false;
}

bool FocusPreview::currentPinned() const {
    const std::optional<Pegged> shot = currentShot();
    return shot && shot->pinned;
}

void FocusPreview::reconcile() {
    // Taken before m_ids is replaced, because a removed id has no position afterwards.
    const int oldPosition = std::max(position(), 0);
    QSet<QUuid> present;
    for (const Pegged &card : m_line.liveItems())
        present.insert(card.id);
    for (const Pegged &entry : m_line.recent())
        present.insert(entry.id);
    QList<QUuid> ids;
    for (const QUuid &id : std::as_const(m_sessionIDs))
        if (present.contains(id))
            ids << id;
    if (ids != m_ids) {
        m_ids = ids;
        Q_EMIT idsChanged();
        Q_EMIT changed();
    }
    if (m_currentID && m_ids.contains(*m_currentID)) {
        const std::optional<Pegged> shot = currentShot();
        // The same id can now stand for other content: a new URL or thumbnail key means decoding
        // again. Otherwise changed() is enough to show, say, a new pin state.
        if (shot && (shot->id != m_displayedID || shot->url != m_displayedURL || !m_displayedThumbnail ||
                     shot->thumb.cacheKey() != *m_displayedThumbnail))
            load();
        else
            Q_EMIT changed();
        return;
    }
    // The shot that moved into the gap is shown next: with A, B, C and B removed, position 1 now
    // gives C; with C removed, min(2, 1) gives B. If the session was empty and a shot came back,
    // index 0 is used.
    if (m_ids.isEmpty())
        setCurrentID(std::nullopt);
    else
        setCurrentID(m_ids.at(std::min(oldPosition, int(m_ids.size()) - 1)));
    load();
}

void FocusPreview::setCurrentID(std::optional<QUuid> id) {
    m_currentID = id; // published even when unchanged
    Q_EMIT currentIDChanged();
    Q_EMIT changed();
}

void FocusPreview::setImage(QImage image, QString dimensions) {
    m_image = std::move(image);
    m_dimensions = std::move(dimensions);
    Q_EMIT imageChanged();
    Q_EMIT dimensionsChanged();
    Q_EMIT changed();
}

void FocusPreview::setIssue(std::optional<QString> issue) {
    if (m_issue == issue)
        return;
    m_issue = std::move(issue);
    Q_EMIT issueChanged();
    Q_EMIT changed();
}

QString FocusPreview::dimensionsText(QSize pixels) {
    return QString::number(pixels.width()) + QStringLiteral(" × ") + QString::number(pixels.height()) +
           QStringLiteral(" px");
}

void FocusPreview::load() {
    // Replaced even when there is no shot to load, so a decode still running for an earlier shot
    // cannot fill in its image later.
    const QUuid token = QUuid::createUuid();
    m_loadToken = token;
    const std::optional<Pegged> shot = currentShot();
    // Has to be computed before the displayed fields are overwritten. On a reload of the same file
    // it keeps the old image on view until the new one is ready.
    const bool sameShot = shot && shot->id == m_displayedID && shot->url == m_displayedURL;
    m_displayedID = shot ? std::optional(shot->id) : std::nullopt;
    m_displayedURL = shot ? std::optional(shot->url) : std::nullopt;
    m_displayedThumbnail = shot ? std::optional(shot->thumb.cacheKey()) : std::nullopt;
    if (!sameShot && (!m_image.isNull() || !m_dimensions.isEmpty()))
        setImage({}, {});
    setIssue(std::nullopt);
    if (!shot)
        return;
    const QString path = shot->url.toLocalFile();
    // The worker scales an image larger than the screen down to it: painting a full-size 30-Mpx image into
    // the window would take longer than a frame on every repaint. The dimensions stay those of the file's
    // image.
    QSize screenPixels(3840, 2160);
    // Logical size times pixel ratio: 1920 × 1080 at ratio 2 gives 3840 × 2160.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screenPixels = (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
    using Loaded = ShotResult<std::pair<QImage, QSize>>;
    BackgroundThread::run(
        this,
        [loader = m_loader, path, screenPixels]() -> Loaded {
            ShotResult<QImage> result = loader(path);
            if (!result)
                return result.error();
            QImage image = result.takeValue();
            // Read before scaling: a 6000 × 4000 file on a 1920 × 1080 screen shrinks to 1620 ×
            // 1080, yet its text stays "6000 × 4000 px".
            const QSize pixels = image.size();
            if (pixels.width() > screenPixels.width() || pixels.height() > screenPixels.height())
                image = image.scaled(screenPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return std::pair{std::move(image), pixels};
        },
        [this, token, path](FocusPreview &, Loaded result) {
            if (token != m_loadToken)
                return; // superseded by a newer load
            if (result) {
                auto [image, pixels] = result.takeValue();
                image.setDevicePixelRatio(1);
                setImage(std::move(image), dimensionsText(pixels));
            } else {
                qCInfo(lcWorkflows).noquote() << "Preview decode failed:" << path;
                // A reload may still hold the old image, and the view prefers an image to an
                // issue, so it is cleared for the error to appear.
                setImage({}, {});
                setIssue(shotErrorDescription(result.error()));
            }
        });
}

void FocusPreview::move(int step) {
    if (m_ids.isEmpty())
        return;
    // Stepping past an end stays there: at position 0 a step of -1 is clamped to 0, finds the
    // current id and returns without a reload.
    const int target = std::clamp(std::max(position(), 0) + step, 0, int(m_ids.size()) - 1);
    if (m_ids.at(target) == m_currentID)
        return;
    setCurrentID(m_ids.at(target));
    load();
}

void FocusPreview::copy(Pasteboard *pasteboard) {
    if (const std::optional<Pegged> shot = currentShot())
        m_line.copyItems({*shot}, pasteboard);
}

void FocusPreview::recognize() {
    if (const std::optional<Pegged> shot = currentShot())
        m_line.copyText({*shot});
}

void FocusPreview::togglePin() {
    if (canPin())
        m_line.togglePin({*m_currentID});
}

void FocusPreview::markup() {
    if (const std::optional<Pegged> shot = currentShot())
        m_line.markup(shot->id);
}

void FocusPreview::remove() {
    const std::optional<Pegged> shot = currentShot();
    if (!shot)
        return;
    bool inRecent = false;
    for (const Pegged &entry : m_line.recent())
        inRecent = inRecent || entry.id == shot->id;
    if (inRecent)
        m_line.removeWithUndo(shot->id, m_line.isInInbox(shot->id), true);
    else
        m_line.discardMany({shot->id});
    // Called directly instead of waiting for the queued signal, so the session is matched against
    // Line before this method returns.
    reconcile();
}
