#include "Line.h"

#include "BackgroundThread.h"
#include "Log.h"
#include "MainThread.h"
#include "Thumbnail.h"
#include "ThumbnailCache.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

QThreadPool &Line::thumbnailPool() {
    if (!m_thumbnailPool) {
        m_thumbnailPool = std::make_unique<QThreadPool>();
        m_thumbnailPool->setObjectName(QStringLiteral("thumbnails"));
        // One decoding thread a core: a start fills its shelf as fast as the machine allows. The threads
        // yield to the interface (and to the rest of the desktop) as they begin (BackgroundThread.h).
        m_thumbnailPool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        m_thumbnailPool->setThreadPriority(QThread::LowPriority);
    }
    return *m_thumbnailPool;
}

QThreadPool &Line::cacheWrites() {
    if (!m_cacheWrites) {
        m_cacheWrites = std::make_unique<QThreadPool>();
        m_cacheWrites->setObjectName(QStringLiteral("thumbnail-cache"));
        m_cacheWrites->setMaxThreadCount(1); // in order: a removal never overtakes a later write
        m_cacheWrites->setThreadPriority(QThread::LowPriority);
    }
    return *m_cacheWrites;
}

QImage Line::cardThumbnail(const std::shared_ptr<ThumbnailCache> &cache, const QUrl &url) {
    return cache ? cache->thumbnail(url) : makeThumbnail(url, thumbnailPixels);
}

void Line::keepThumbnail(const QUrl &url, const QImage &thumb) {
    if (!m_thumbnailCache || thumb.isNull())
        return;
    cacheWrites().start([cache = m_thumbnailCache, url, thumb] { cache->store(url, thumb); });
}

void Line::tidyThumbnailCache(const QList<StoredShot> &hanging, const QList<StoredShot> &recent) {
    if (!m_thumbnailCache)
        return;
    QSet<QUrl> held;
    for (const QList<StoredShot> *list : {&hanging, &recent})
        for (const StoredShot &shot : *list)
            held.insert(shot.url);
    for (const auto &[card, quietly] : std::as_const(m_pendingHangs))
        held.insert(card.url);
    if (!m_cachedFiles) {
        // The first save of a run: entries left from cards that went while the program was not running
        // (or whose removal was not finished) go now.
        cacheWrites().start([cache = m_thumbnailCache, files = held.values()] { cache->keepOnly(files); });
    } else {
        QList<QUrl> gone;
        for (const QUrl &url : std::as_const(*m_cachedFiles))
            if (!held.contains(url))
                gone << url;
        if (!gone.isEmpty())
            cacheWrites().start([cache = m_thumbnailCache, gone] {
                for (const QUrl &url : gone)
                    cache->forget(url);
            });
    }
    m_cachedFiles = std::move(held);
}

void Line::loadThumbnail(const QUuid &id, const QUrl &url) {
    // A folder that stopped answering would hold a reading thread for as long as it stays so: its cards keep
    // their placeholder until a prune finds the folder answering again.
    if (SlowFolders::isStuck(SlowFolders::folderOf(url.toLocalFile()))) {
        m_unexaminedThumbnails.insert(id);
        return;
    }
    // The model waits only a little for the pool when it goes: a result that comes later finds nobody.
    BackgroundThread::run(
        thumbnailPool(), this,
        [url, cache = m_thumbnailCache] {
            BackgroundThread::yieldToInterface();
            return cardThumbnail(cache, url);
        },
        [id, url](Line &line, const QImage &thumb) { line.thumbnailLoaded(id, url, thumb); });
}

void Line::thumbnailLoaded(const QUuid &id, const QUrl &url, const QImage &thumb) {
    const auto matches = [&](const Pegged &card) { return card.id == id && card.url == url; };
    if (thumb.isNull()) {
        // The file no longer reads as an image: a card still waiting for its first picture leaves quietly (a
        // card that has one keeps it).
        qCInfo(lcLine) << "Thumbnail: no image in" << url.toLocalFile();
        bool changed = false;
        for (const Pegged &card : std::as_const(m_items))
            if (!card.falling && matches(card) && card.thumb.isNull()) {
                removeFromLine(card.id, true);
                changed = true;
                break;
            }
        QList<Pegged> recent = m_recent;
        if (recent.removeIf([&](const Pegged &entry) { return matches(entry) && entry.thumb.isNull(); }) >
            0) {
            setRecent(std::move(recent));
            changed = true;
        }
        if (changed)
            save();
        return;
    }
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (!m_items[i].falling && matches(m_items[i])) {
            QList<Pegged> items = m_items;
            items[i].thumb = thumb;
            setItems(std::move(items));
            break;
        }
    for (qsizetype i = 0; i < m_recent.size(); ++i)
        if (matches(m_recent[i])) {
            QList<Pegged> recent = m_recent;
            recent[i].thumb = thumb;
            setRecent(std::move(recent));
            break;
        }
}

QImage Line::thumbnailOf(const QUrl &url) const {
    VORMELIC_MAIN_THREAD_ONLY();
    for (const Pegged &card : m_items)
        if (!card.falling && card.url == url && !card.thumb.isNull())
            return card.thumb;
    for (const Pegged &entry : m_recent)
        if (entry.url == url && !entry.thumb.isNull())
            return entry.thumb;
    return {};
}
