#include "LineFixture.h"

#include "Thumbnail.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <functional>

namespace {

// The shelf keeps its cards' thumbnails on disk: a restart reads them instead of decoding the files.
class LineThumbnailCache : public LineFixture, public ::testing::WithParamInterface<bool> {
protected:
    LineThumbnailCache() {
        thumbnailsInBackground = GetParam();
        thumbnailCache = makeCache();
    }

    QString cacheFolder() const { return folder.path() + QStringLiteral("/cache/thumbnails"); }

    // A cache like the program's, whose decoder counts the files it decodes (from any thread).
    std::shared_ptr<ThumbnailCache> makeCache() {
        return std::make_shared<ThumbnailCache>(cacheFolder(), Line::thumbnailPixels,
                                                [this](const QUrl &url, int maxPixels) {
                                                    ++decodes;
                                                    return makeThumbnail(url, maxPixels);
                                                });
    }

    // The model as after a restart: a new one on the same store and cache folder.
    Line &restart() {
        line.reset();
        thumbnailCache = makeCache();
        return makeLine();
    }

    static bool waitUntil(const std::function<bool()> &condition) {
        const QDeadlineTimer deadline(30000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    bool allPictured(const Line &l) const {
        for (const QList<Pegged> *cards : {&l.items(), &l.recent()})
            for (const Pegged &card : *cards)
                if (card.thumb.isNull())
                    return false;
        return true;
    }

    bool hasEntry(const QUrl &url) const { return QFile::exists(thumbnailCache->pathFor(url)); }

    static QImage rgb(const QImage &image) { return image.convertToFormat(QImage::Format_RGB32); }

    std::atomic<int> decodes{0};
};

TEST_P(LineThumbnailCache, RestartDecodesNothingItDecodedBefore) {
    const QUrl a = makeImage(QStringLiteral("a.png"), QSize(900, 500));
    const QUrl b = makeImage(QStringLiteral("b.png"), QSize(500, 900));
    const QUrl c = makeImage(QStringLiteral("c.png"), QSize(64, 40));
    const QUrl old = makeImage(QStringLiteral("old.png"));
    storeLibrary({shot(a), shot(b)}, {shot(c), shot(old)});

    Line &first = makeLine();
    ASSERT_TRUE(waitUntil([&] { return allPictured(first); }));
    EXPECT_EQ(decodes, 4);
    QHash<QUrl, QImage> shown;
    for (const QList<Pegged> *cards : {&first.items(), &first.recent()})
        for (const Pegged &card : *cards)
            shown.insert(card.url, rgb(card.thumb));

    decodes = 0;
    Line &second = restart();
    ASSERT_TRUE(waitUntil([&] { return allPictured(second); }));
    EXPECT_EQ(decodes, 0);
    ASSERT_EQ(second.items().size() + second.recent().size(), 4);
    for (const QList<Pegged> *cards : {&second.items(), &second.recent()})
        for (const Pegged &card : *cards)
            EXPECT_EQ(rgb(card.thumb), shown.value(card.url)) << card.url.toLocalFile().toStdString();
}

TEST_P(LineThumbnailCache, FileChangedSinceIsDecodedAgain) {
    const QUrl a = makeImage(QStringLiteral("a.png"), QSize(300, 200));
    const QUrl b = makeImage(QStringLiteral("b.png"), QSize(300, 200));
    storeLibrary({shot(a), shot(b)});
    Line &first = makeLine();
    ASSERT_TRUE(waitUntil([&] { return allPictured(first); }));

    // Edited elsewhere while the program was not running: other pixels, a later modification time.
    QImage edited(QSize(300, 200), QImage::Format_RGB32);
    edited.fill(Qt::black);
    ASSERT_TRUE(edited.save(a.toLocalFile(), "PNG"));
    QFile file(a.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
    file.close();

    decodes = 0;
    Line &l = restart();
    ASSERT_TRUE(waitUntil([&] { return allPictured(l); }));
    EXPECT_EQ(decodes, 1);
    for (const Pegged &card : l.items())
        if (card.url == a)
            EXPECT_EQ(rgb(card.thumb).pixel(10, 10), qRgb(0, 0, 0));
}

TEST_P(LineThumbnailCache, RemovedCardTakesItsThumbnailAlong) {
    const QUrl a = makeImage(QStringLiteral("a.png"));
    const QUrl b = makeImage(QStringLiteral("b.png"));
    storeLibrary({shot(a), shot(b)});
    Line &l = makeLine();
    ASSERT_TRUE(waitUntil([&] { return allPictured(l) && hasEntry(a) && hasEntry(b); }));

    l.removeWithUndo(l.items()[0].url == a ? l.items()[0].id : l.items()[1].id, false, false);
    EXPECT_TRUE(waitUntil([&] { return !hasEntry(a); }));
    EXPECT_TRUE(hasEntry(b));
}

TEST_P(LineThumbnailCache, CardTakenDownKeepsItsThumbnailForRecent) {
    const QUrl a = makeImage(QStringLiteral("a.png"));
    storeLibrary({shot(a)});
    Line &l = makeLine();
    ASSERT_TRUE(waitUntil([&] { return allPictured(l) && hasEntry(a); }));
    l.archive(l.items()[0].id, true);
    time.advance(Line::fallDuration);
    ASSERT_EQ(l.recent().size(), 1);
    // Work queued after the take-down is done once this card's picture is on disk.
    const QUrl later = makeImage(QStringLiteral("later.png"));
    ASSERT_TRUE(l.hang(later, true, false, makeThumbnail(later, Line::thumbnailPixels)).has_value());
    ASSERT_TRUE(waitUntil([&] { return hasEntry(later); }));
    EXPECT_TRUE(hasEntry(a));
    decodes = 0;
    Line &again = restart();
    ASSERT_TRUE(waitUntil([&] { return allPictured(again); }));
    EXPECT_EQ(decodes, 0);
}

TEST_P(LineThumbnailCache, StartRemovesEntriesOfFilesNoLongerHeld) {
    const QUrl kept = makeImage(QStringLiteral("kept.png"));
    const QUrl gone = makeImage(QStringLiteral("gone.png"));
    // Left by a card that went while its removal could not reach the disk.
    ASSERT_TRUE(thumbnailCache->store(gone, QImage(QSize(8, 8), QImage::Format_RGB32)));
    storeLibrary({shot(kept)});
    Line &l = makeLine();
    EXPECT_TRUE(waitUntil([&] { return allPictured(l) && !hasEntry(gone) && hasEntry(kept); }));
}

// A card hung with the picture the intake made while decoding is kept too: the next start reads it.
TEST_P(LineThumbnailCache, PictureGivenAtHangingServesTheNextStart) {
    const QUrl a = makeImage(QStringLiteral("a.png"), QSize(640, 400));
    Line &l = makeLine();
    const QImage given = makeThumbnail(a, Line::thumbnailPixels);
    ASSERT_TRUE(l.hang(a, true, false, given).has_value());
    ASSERT_TRUE(waitUntil([&] { return hasEntry(a); }));
    EXPECT_EQ(decodes, 0);
    Line &again = restart();
    ASSERT_TRUE(waitUntil([&] { return allPictured(again); }));
    EXPECT_EQ(decodes, 0);
    ASSERT_EQ(again.items().size(), 1);
    EXPECT_EQ(rgb(again.items()[0].thumb), rgb(given));
}

// A start reads the pictures of the newest cards first (they are the ones a short shelf shows), on a
// thread a core side by side: the newest card's picture is begun in the first round of the threads, the
// oldest card's in the last, and several are read at once.
using LineThumbnailOrder = LineThumbnailCache;
TEST_P(LineThumbnailOrder, NewestCardsArePicturedFirstOnEveryCore) {
    const int threads = std::max(1, QThread::idealThreadCount());
    const int cards = 3 * threads;
    QList<StoredShot> hanging;
    QList<QUrl> urls;
    for (int i = 0; i < cards; ++i) {
        urls << makeImage(QStringLiteral("card-%1.png").arg(i), QSize(400, 300));
        hanging << shot(urls.last(), false, 100 - i);
    }
    storeLibrary(hanging);
    QMutex mutex;
    QList<QUrl> order;
    int reading = 0;
    int mostAtOnce = 0;
    thumbnailCache = std::make_shared<ThumbnailCache>(cacheFolder(), Line::thumbnailPixels,
                                                      [&](const QUrl &url, int maxPixels) {
                                                          {
                                                              QMutexLocker lock(&mutex);
                                                              order << url;
                                                              mostAtOnce = std::max(mostAtOnce, ++reading);
                                                          }
                                                          // Long enough for the others to come in.
                                                          QThread::msleep(20);
                                                          QImage thumb = makeThumbnail(url, maxPixels);
                                                          QMutexLocker lock(&mutex);
                                                          --reading;
                                                          return thumb;
                                                      });
    Line &l = makeLine();
    ASSERT_TRUE(waitUntil([&] { return allPictured(l); }));
    QMutexLocker lock(&mutex);
    ASSERT_EQ(order.size(), urls.size());
    EXPECT_LT(order.indexOf(urls.last()), threads);
    EXPECT_GE(order.indexOf(urls.first()), cards - threads);
    EXPECT_GE(mostAtOnce, std::min(threads, 3)) << "more than two threads read where the machine has them";
}

INSTANTIATE_TEST_SUITE_P(Threads, LineThumbnailCache, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("InBackground") : std::string("OnCaller");
                         });

INSTANTIATE_TEST_SUITE_P(Threads, LineThumbnailOrder, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return std::string("InBackground"); });

} // namespace
