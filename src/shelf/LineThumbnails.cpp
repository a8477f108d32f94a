#include "Line.h"

#include "BackgroundThread.h"
#include "Log.h"
#include "MainThread.h"
#include "Thumbnail.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {
// Decoding threads for thumbnails: enough to fill a shelf quickly, few enough to leave the desktop its cores.
constexpr int maxThumbnailThreads = 2;
} // namespace

void Line::loadThumbnail(const QUuid &id, const QUrl &url) {
    if (!m_thumbnailPool) {
        m_thumbnailPool = std::make_unique<QThreadPool>();
        m_thumbnailPool->setObjectName(QStringLiteral("thumbnails"));
        m_thumbnailPool->setMaxThreadCount(
            std::clamp(QThread::idealThreadCount() / 2, 1, maxThumbnailThreads));
        m_thumbnailPool->setThreadPriority(QThread::LowPriority);
    }
    // A folder that stopped answering would hold a reading thread for as long as it stays so: its cards keep
    // their placeholder until a prune finds the folder answering again.
    if (SlowFolders::isStuck(SlowFolders::folderOf(url.toLocalFile()))) {
        m_unexaminedThumbnails.insert(id);
        return;
    }
    // The model waits only a little for the pool when it goes: a result that comes later finds nobody.
    QPointer<Line> self(this);
    m_thumbnailPool->start([self, id, url] {
        BackgroundThread::yieldToInterface();
        const QImage thumb = makeThumbnail(url, thumbnailPixels);
        MainThread::post(self, [id, url, thumb](Line &line) { line.thumbnailLoaded(id, url, thumb); });
    });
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
