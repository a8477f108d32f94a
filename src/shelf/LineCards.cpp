/*
 * Keeps the cards of the shelf and moves them between three places: the shelf, the Recent list and
 * a queue of cards that arrive during a drag. hang builds a card and either queues it or gives it
 * to hangPrepared, which appends it and lets enforceCapacity push the oldest unpinned cards into
 * Recent through archiveMany. A card that leaves is first only marked as falling and is erased by
 * the scheduler later, so code that wants the present cards must skip falling ones. Changes are
 * announced by signals, and methods that touch both lists hold a SaveBatch around their nested
 * calls to save.
 */
#include "Line.h"

#include "Defaults.h"
#include "Languages.h"
#include "Log.h"
#include "MainThread.h"
#include "Sounds.h"
#include "Thumbnail.h"
#include "Trash.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace {
constexpr auto soundOffKey = "soundOff";
const QString hangSound = QStringLiteral("Tink");
const QString fallSound = QStringLiteral("Pop");
} // namespace

// A service that is not supplied gets a default here: the system clock, the timer scheduler, a
// read check that accepts each file, a denial handler that does nothing. The sounds pointer may
// stay null, which play checks.
Line::Line(Defaults &defaults, QUrl inboxFolder, Pasteboard &pasteboard, LineServices services,
           QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_inboxFolder(std::move(inboxFolder))
    , m_outputPasteboard(pasteboard)
    , m_clock(services.clock ? *services.clock : systemClock())
    , m_scheduler(services.scheduler ? *services.scheduler : timerScheduler())
    , m_sounds(services.sounds)
    , m_workspace(services.workspace)
    , m_textRecognizer(services.textRecognizer)
    , m_markup(services.markup)
    , m_trashFile(std::move(services.trashFile))
    , m_canReadFile(services.canReadFile ? std::move(services.canReadFile)
                                         : [](const QUrl &) { return true; })
    , m_onReadDenied(services.onReadDenied ? std::move(services.onReadDenied) : [](const QUrl &) {})
    , m_onlyOwnInboxFiles(services.onlyOwnInboxFiles)
    , m_findTrashed(services.findTrashed ? std::move(services.findTrashed)
                                         : [](const QUrl &url) -> std::optional<QUrl> {
        const std::optional<QString> trashed = findTrashedFile(url.toLocalFile());
        return trashed ? std::optional<QUrl>(QUrl::fromLocalFile(*trashed)) : std::nullopt;
    })
    , m_examineFile(services.examineFile ? std::move(services.examineFile)
                                         : SlowFolders::Examine(SlowFolders::examineFile))
    , m_fileDeadline(services.fileDeadline)
    , m_onFolderAnswering(std::move(services.onFolderAnswering))
    , m_undoExpiry(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
    , m_feedbackToken(QUuid::createUuid())
    , m_thumbnailsInBackground(services.thumbnailsInBackground)
    , m_thumbnailCache(std::move(services.thumbnailCache))
    , m_inboxCleanupInBackground(services.inboxCleanupInBackground) {
    // Opened before the first step, so the batch spans the saves made inside these steps as well
    // as the last one.
    const SaveBatch batch(*this);
    restore();
    recognisePutBackFiles();
    prune();
    save();
}

// The copy and cleanup pools are waited for without a limit. The other two get a bounded wait
// each, and a pool that is still busy is then released and left allocated, because the destructor
// of QThreadPool would itself wait for the running thread.
Line::~Line() {
    if (m_copyPool)
        m_copyPool->waitForDone();
    if (m_cleanupPool)
        m_cleanupPool->waitForDone();
    if (m_cacheWrites) {
        // Entries not yet written are made again when needed; stale ones go at the next start.
        m_cacheWrites->clear();
        // The constant is in seconds and waitForDone takes milliseconds, so 0.5 would become 500.
        if (!m_cacheWrites->waitForDone(int(thumbnailTeardownWait * 1000)))
            (void)m_cacheWrites.release(); // a source on a share that stopped answering
    }
    if (m_thumbnailPool) {
        m_thumbnailPool->clear();
        // A picture being read from a share that stopped answering is not waited for: its result finds
        // nobody when it comes.
        if (!m_thumbnailPool->waitForDone(int(thumbnailTeardownWait * 1000)))
            (void)m_thumbnailPool.release();
    }
}

QDateTime Line::now() const {
    return m_clock.now();
}

// Emits even when the list is unchanged, unlike the setters below that compare first. Replacing
// the list also ends the life of pointers handed out by liveCard.
void Line::setItems(QList<Pegged> items) {
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void Line::setRecent(QList<Pegged> recent) {
    m_recent = std::move(recent);
    Q_EMIT recentChanged();
}

// The same text again sends no signal; notify still prolongs it, because there the token changes.
void Line::setMessage(std::optional<QString> message) {
    if (m_message == message)
        return;
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

// Like the setters that follow, returns early on an equal value, so listeners hear of real changes
// only.
void Line::setMultiSelectionMode(bool on) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_multiSelectionMode == on)
        return;
    m_multiSelectionMode = on;
    Q_EMIT multiSelectionModeChanged();
}

void Line::setDraggingID(std::optional<QUuid> id) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_draggingID == id)
        return;
    m_draggingID = id;
    Q_EMIT draggingIDChanged();
}

void Line::setPressedID(std::optional<QUuid> id) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_pressedID == id)
        return;
    m_pressedID = id;
    Q_EMIT pressedIDChanged();
}

void Line::setRevealed(bool revealed) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_revealed == revealed)
        return;
    m_revealed = revealed;
    Q_EMIT revealedChanged();
}

void Line::setWindWeather(std::optional<WindWeatherSnapshot> snapshot) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_windWeather == snapshot)
        return;
    m_windWeather = std::move(snapshot);
    Q_EMIT windWeatherChanged();
}

void Line::setPendingIncomingCount(int count) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_pendingIncomingCount == count)
        return;
    m_pendingIncomingCount = count;
    Q_EMIT pendingIncomingCountChanged();
}

void Line::setHitRects(const QHash<QUuid, QRectF> &rects) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_hitRects == rects)
        return;
    m_hitRects = rects;
    Q_EMIT hitRectsChanged();
}

// Returns a copy whose indices differ from those of m_items while a card falls: with A, falling B
// and C, the card C is at 1 here and at 2 in m_items.
QList<Pegged> Line::liveItems() const {
    VORMELIC_MAIN_THREAD_ONLY();
    QList<Pegged> live;
    live.reserve(m_items.size());
    for (const Pegged &card : m_items)
        if (!card.falling)
            live << card;
    return live;
}

// The pointer leads into m_items and holds only until that list is changed. Unknown and falling
// cards give null.
const Pegged *Line::liveCard(const QUuid &id) const {
    for (const Pegged &card : m_items)
        if (!card.falling && card.id == id)
            return &card;
    return nullptr;
}

// Refuses a file that already has a live or queued card; a falling card or a Recent entry does not
// stand in the way. An id returned during a drag is only a promise: the card is hung when the drag
// ends, and not if its file is known to be gone by then.
std::optional<QUuid> Line::hang(const QUrl &url, bool quietly, bool flying, QImage thumb) {
    VORMELIC_MAIN_THREAD_ONLY();
    for (const Pegged &card : m_items)
        if (!card.falling && card.url == url)
            return std::nullopt;
    for (const auto &[queued, queuedQuietly] : m_pendingHangs)
        if (queued.url == url)
            return std::nullopt;

    if (thumb.isNull())
        thumb = cardThumbnail(url);
    else
        keepThumbnail(url, thumb);
    // Without a picture no card is made.
    if (thumb.isNull())
        return std::nullopt;

    Pegged card(QUuid::createUuid(), url, std::move(thumb), false, now());
    card.flying = !m_dragSessionID && flying;
    // A card added during a drag would change the set of live cards, and commitShelfDrop refuses
    // an order whose set no longer matches. The card therefore waits for endShelfDrag.
    if (!m_dragSessionID)
        return hangPrepared(std::move(card), quietly);
    const QUuid id = card.id;
    m_pendingHangs.append({std::move(card), quietly});
    return id;
}

std::optional<QUuid> Line::hangPrepared(Pegged card, bool quietly) {
    const SaveBatch batch(*this);
    const QUuid id = card.id;
    // A file that returns to the shelf leaves Recent, so it is not listed in both.
    QList<Pegged> recent = m_recent;
    if (recent.removeIf([&](const Pegged &entry) { return entry.url == card.url; }) > 0)
        setRecent(std::move(recent));

    QList<Pegged> items = m_items;
    items.append(std::move(card));
    setItems(std::move(items));

    enforceCapacity();
    save();
    if (!quietly)
        play(hangSound, hangVolume);
    // The new card can itself be the one that had to go. With a limit of 3 and three pinned cards,
    // the fourth is the only unpinned one, so enforceCapacity has just archived it; the caller
    // then gets no id and the user a message.
    if (liveCard(id))
        return id;
    notify(localized(QStringLiteral("All places are pinned — screenshot saved in Recent"),
                     QStringLiteral("Todas las posiciones están fijadas — captura en Recientes"),
                     QStringLiteral("位置均已固定，新截图已存入最近收下")),
           noticeDuration);
    return std::nullopt;
}

// Ends the flight of a card, after which beginShelfDrag accepts it. An unknown id changes nothing.
void Line::land(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id != id)
            continue;
        if (m_items[i].flying) {
            QList<Pegged> items = m_items;
            items[i].flying = false;
            setItems(std::move(items));
        }
        return;
    }
}

void Line::reloadThumbnail(const QUrl &url, QImage thumb) {
    VORMELIC_MAIN_THREAD_ONLY();
    // One load is requested, under the id of the live card or, failing that, of the Recent entry.
    // The direct path below updates both lists itself.
    if (thumb.isNull() && m_thumbnailsInBackground) {
        for (const Pegged &card : std::as_const(m_items))
            if (!card.falling && card.url == url)
                return loadThumbnail(card.id, url);
        for (const Pegged &entry : std::as_const(m_recent))
            if (entry.url == url)
                return loadThumbnail(entry.id, url);
        return;
    }
    if (thumb.isNull())
        thumb = cardThumbnail(url);
    else
        keepThumbnail(url, thumb);
    // A failed reload leaves the old pictures in place.
    if (thumb.isNull())
        return;
    // Stopping at the first match is enough, since hang refuses a second live card for the same
    // file.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!m_items[i].falling && m_items[i].url == url) {
            QList<Pegged> items = m_items;
            items[i].thumb = thumb;
            setItems(std::move(items));
            break;
        }
    }
    for (qsizetype i = 0; i < m_recent.size(); ++i) {
        if (m_recent[i].url == url) {
            QList<Pegged> recent = m_recent;
            recent[i].thumb = thumb;
            setRecent(std::move(recent));
            break;
        }
    }
}

// Does nothing during a drag, so the cards being arranged stay put; endShelfDrag calls it again
// afterwards.
void Line::enforceCapacity() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_dragSessionID)
        return;
    // A limit of zero or less counts as one.
    const int limit = m_maxItems > 0 ? m_maxItems : 1;
    const QList<Pegged> live = liveItems();
    if (live.size() <= limit)
        return;
    // The unpinned cards by age, the earliest first and on equal times the one nearer the start; the excess
    // goes, oldest first. With every card pinned the shelf stays over the limit.
    QList<qsizetype> unpinned;
    for (qsizetype i = 0; i < live.size(); ++i)
        if (!live[i].pinned)
            unpinned << i;
    std::stable_sort(unpinned.begin(), unpinned.end(),
                     [&](qsizetype a, qsizetype b) { return live[a].collectedAt < live[b].collectedAt; });
    // With a limit of 2 and five live cards, four of them pinned, the excess is min(3, 1) = 1 and
    // four cards remain.
    const qsizetype excess = std::min<qsizetype>(live.size() - limit, unpinned.size());
    QList<QUuid> ids;
    ids.reserve(excess);
    for (qsizetype i = 0; i < excess; ++i)
        ids << live[unpinned[i]].id;
    archiveMany(ids, true);
}

void Line::archive(const QUuid &id, bool quietly) {
    VORMELIC_MAIN_THREAD_ONLY();
    archiveMany({id}, quietly);
}

void Line::archiveMany(const QList<QUuid> &ids, bool quietly) {
    // All at once, with one announcement of each change: a library of thousands of cards brought down to
    // the shelf's capacity at start costs one pass, not one per card.
    QHash<QUuid, const Pegged *> live;
    // These pointers stay valid through the loop below because it changes only the local copy of
    // Recent.
    for (const Pegged &card : m_items)
        if (!card.falling)
            live.insert(card.id, &card);
    QList<Pegged> recent = m_recent;
    QList<QUuid> archived;
    for (const QUuid &id : ids) {
        const Pegged *card = live.value(id);
        if (!card)
            continue;
        Pegged copy = *card;
        copy.pinned = false;
        copy.flying = false;
        // From here on the time is that of archiving, not of hanging.
        copy.collectedAt = now();
        recent.removeIf([&](const Pegged &entry) { return entry.url == copy.url; });
        // Each id goes to the front, so the last one given ends up first: archiving A then B
        // yields B, A. Should the list outgrow recentLimit, the entries at its end are dropped,
        // though their cards still leave the shelf.
        recent.prepend(std::move(copy));
        if (recent.size() > recentLimit)
            recent.resize(recentLimit);
        archived << id;
    }
    if (archived.isEmpty())
        return;
    const SaveBatch batch(*this);
    setRecent(std::move(recent));
    removeManyFromLine(archived, quietly);
    save();
}

// Pinned cards stay. The message appears even when there was nothing to move.
void Line::clear() {
    VORMELIC_MAIN_THREAD_ONLY();
    const SaveBatch batch(*this);
    QList<QUuid> ids;
    for (const Pegged &card : liveItems())
        if (!card.pinned)
            ids << card.id;
    archiveMany(ids, true);
    notify(localized(QStringLiteral("Unpinned screenshots moved to Recent"),
                     QStringLiteral("Las capturas sin fijar están en Recientes"),
                     QStringLiteral("未固定的截图已收下")),
           noticeDuration);
}

void Line::removeFromLine(const QUuid &id, bool quietly) {
    VORMELIC_MAIN_THREAD_ONLY();
    removeManyFromLine({id}, quietly);
}

// Marks the cards in place, so they keep their position while they fall, then clears what still
// refers to them: hit rectangles, hover, selection and focus. It does not save; archiveMany does
// that after the call.
void Line::removeManyFromLine(const QList<QUuid> &ids, bool quietly) {
    const QSet<QUuid> leaving(ids.cbegin(), ids.cend());
    QSet<QUuid> falling;
    for (Pegged &card : m_items) {
        if (card.falling || !leaving.contains(card.id))
            continue;
        // Called before the flag is set, so the callback still sees a live card.
        if (onFall)
            onFall(card);
        card.falling = true;
        falling.insert(card.id);
    }
    if (falling.isEmpty())
        return;
    Q_EMIT itemsChanged();

    QHash<QUuid, QRectF> rects = m_hitRects;
    if (rects.removeIf([&](const auto &entry) { return falling.contains(entry.key()); }) > 0)
        setHitRects(rects);
    if (m_hoveredID && falling.contains(*m_hoveredID)) {
        cancelHoverExit();
        setHoveredID(std::nullopt);
    }
    QList<QUuid> order;
    for (const QUuid &selected : m_selectionOrder)
        if (!falling.contains(selected) && !order.contains(selected))
            order << selected;
    setSelection(order);
    // Focus passes to the last live card, or to none when the shelf is empty.
    if (m_focusedID && falling.contains(*m_focusedID)) {
        const QList<Pegged> live = liveItems();
        setFocusedID(live.isEmpty() ? std::nullopt : std::optional<QUuid>(live.last().id));
    }
    if (!quietly)
        play(fallSound, fallVolume);

    // The ids are captured so that this timer erases only its own group; cards that began to fall
    // later keep their full time.
    m_scheduler.after(fallDuration, this, [this, falling] {
        if (m_items.removeIf([&](const Pegged &c) { return c.falling && falling.contains(c.id); }) > 0)
            Q_EMIT itemsChanged();
    });
}

// Each message gets a fresh token, and a timer clears the text only if its token is still current.
// With A shown at 0 s and B at 1 s, both for 3 s, the timer of A finds another token at 3 s and B
// stays until 4 s.
void Line::notify(const QString &text, double duration) {
    VORMELIC_MAIN_THREAD_ONLY();
    const QUuid token = QUuid::createUuid();
    m_feedbackToken = token;
    setMessage(text);
    m_scheduler.after(duration, this, [this, token] {
        if (m_feedbackToken == token)
            setMessage(std::nullopt);
    });
}

// The setting is read at each call, so a change applies from the next sound.
void Line::play(const QString &name, float volume) {
    if (m_defaults.boolValue(QString::fromLatin1(soundOffKey)) || !m_sounds)
        return;
    m_sounds->play(name, volume);
}
