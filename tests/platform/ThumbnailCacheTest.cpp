/*
 * Checks a thumbnail cache that keeps scaled-down pictures as PNG files in a folder, mostly
 * against real files in a temporary directory. The fixture writes source pictures and hands out
 * short-lived cache objects over one shared folder, so what survives from one lookup to the next
 * has to come from disk. A counter in the decode callback tells a lookup served from a stored
 * entry from one that decoded the source again. Two helpers, one for smooth pictures and one for
 * the largest channel difference, then compare pixels where scaling or storing could alter them.
 */
#include "ThumbnailCache.h"

#include "Thumbnail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

constexpr int pixels = 480;

// Fills the image with noise that depends on nothing but size and seed: the same pair gives the
// same pixels, another seed gives others. The unsigned arithmetic wraps, and the top 24 bits of
// the state become the colour under a fixed opaque alpha.
QImage picture(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 2654435761u * quint32(seed + 1);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xff000000u | (state >> 8));
        }
    return image;
}

class ThumbnailCacheTest : public ::testing::Test {
public: // the cases of a table use them too
    QString cacheFolder() const { return dir.path() + QStringLiteral("/cache/thumbnails"); }

    // A cache whose decoder counts what it decodes.
    ThumbnailCache cache() const {
        // The callback captures the fixture, so a cache must not outlive the test. The method is
        // const, which is why the counter is mutable. The hook runs after counting but before the
        // pixels are read, so a test can change the source in the middle of a lookup.
        return ThumbnailCache(cacheFolder(), pixels, [this](const QUrl &source, int maxPixels) {
            ++decodes;
            if (onDecode)
                onDecode(source);
            return makeThumbnail(source, maxPixels);
        });
    }

    // Writing the same name again replaces the picture. The save is checked with EXPECT because
    // ASSERT needs a function returning void, so a failed write is reported and the URL still
    // comes back.
    QUrl writeSource(const QString &name, int seed, QSize size = QSize(1000, 600)) {
        const QString path = dir.path() + QStringLiteral("/pictures/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(picture(size, seed).save(path, "PNG"));
        return QUrl::fromLocalFile(path);
    }

    static void setModified(const QUrl &source, const QDateTime &when) {
        QFile file(source.toLocalFile());
        // ReadWrite is needed: setFileTime works on an open file, and WriteOnly alone would
        // truncate the source.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    // GoogleTest builds a new fixture for each test, so a test starts with an empty folder, a zero
    // count and no hook. The folder is deleted with the fixture.
    QTemporaryDir dir;
    mutable int decodes = 0;
    std::function<void(const QUrl &)> onDecode;
};

TEST_F(ThumbnailCacheTest, EntryIsNamedByTheMd5OfTheFileUri) {
    // The example of the freedesktop Thumbnail Managing Standard.
    const ThumbnailCache named(QStringLiteral("/c"), pixels);
    // The hash is taken over the URI's bytes, so the encoding has to match exactly or other
    // programs would look for a different file name. The check on uriOf pins this down: a space
    // becomes %20, and ü becomes its two UTF-8 bytes, %C3%BC.
    EXPECT_EQ(named.pathFor(QUrl::fromLocalFile(QStringLiteral("/home/jens/photos/me.png"))),
              QStringLiteral("/c/c6ee772d9e49320e97ec29a7eb5b1697.png"));
    EXPECT_EQ(ThumbnailCache::uriOf(QUrl::fromLocalFile(QStringLiteral("/tmp/a b/ü.png"))),
              QByteArray("file:///tmp/a%20b/%C3%BC.png"));
}

TEST_F(ThumbnailCacheTest, SecondLookupReadsTheStoredEntryWithItsKeys) {
    const QUrl source = writeSource(QStringLiteral("shot one.png"), 1);
    const QImage first = cache().thumbnail(source);
    ASSERT_FALSE(first.isNull());
    // The longer side is brought to 480 and the ratio kept: 1000 x 600 times 0.48 is 480 x 288.
    EXPECT_EQ(first.size(), QSize(480, 288));
    EXPECT_EQ(decodes, 1);

    // A new cache object, as after a restart.
    const QImage again = cache().thumbnail(source);
    // The count is still 1, so the second picture was read from the entry and not decoded from the
    // source.
    EXPECT_EQ(decodes, 1);
    // Image comparison takes the pixel format into account, and a picture read from a PNG may have
    // another format than the one just made, so both are brought to one format first.
    EXPECT_EQ(again.convertToFormat(QImage::Format_RGB32), first.convertToFormat(QImage::Format_RGB32));

    // The keys as plain tEXt chunks (keyword, zero byte, text), before the image data.
    const QString entry = cache().pathFor(source);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QFileInfo sourceInfo(source.toLocalFile());
    // IDAT is the type of PNG chunk that holds the pixels. Its first position is the limit for the
    // keys, so that a reader can check them before it decodes the image.
    const qsizetype imageData = bytes.indexOf("IDAT");
    for (const QByteArray &chunk :
         {QByteArray("tEXtThumb::URI") + '\0' + ThumbnailCache::uriOf(source),
          QByteArray("tEXtThumb::MTime") + '\0' +
              QByteArray::number(sourceInfo.lastModified().toSecsSinceEpoch()),
          QByteArray("tEXtThumb::Size") + '\0' + QByteArray::number(sourceInfo.size())}) {
        // The search text starts with the chunk type directly followed by the keyword, so a
        // compressed or international text chunk would not match. The zero byte is appended
        // separately because a QByteArray made from a C string ends at the first zero.
        const qsizetype at = bytes.indexOf(chunk);
        // A missing chunk gives -1, which fails here too; without this check -1 would pass as
        // lying before the image data.
        EXPECT_GT(at, 0) << chunk.constData();
        EXPECT_LT(at, imageData) << chunk.constData();
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &info), 0);
    // The mask drops the file type bits. Entries show private pictures, so just the owner may read
    // and write them, and in the check below just the owner may enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(cacheFolder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Each way an entry can stop fitting its source: the picture is decoded again, and the entry rewritten so
// that the next lookup reads it.
TEST_F(ThumbnailCacheTest, EntryThatDoesNotFitItsSourceIsMadeAgain) {
    struct Case {
        const char *what;
        // Damages the entry or its source after the first lookup. The fixture is passed in because
        // the lambdas capture nothing. An ASSERT that fails inside one leaves the lambda alone,
        // and the checks of the case still run.
        std::function<void(ThumbnailCacheTest &, const QUrl &source, const QString &entry)> spoil;
        // True where the source's own picture changed, so the new thumbnail has to differ from the
        // first; otherwise it has to be equal to it.
        bool newPixels;
    };
    const Case cases[] = {
        {"source modified later",
         [](ThumbnailCacheTest &, const QUrl &source, const QString &) {
             // The shift is well over a second, since the time key counts whole seconds.
             setModified(source, QDateTime::currentDateTime().addSecs(90));
         },
         false},
        {"source rewritten, same time",
         [](ThumbnailCacheTest &, const QUrl &source, const QString &) {
             // With the old time put back, the time key still fits. The smaller noise picture
             // gives a file of another length, which the size key shows.
             const QDateTime was = QFileInfo(source.toLocalFile()).lastModified();
             ASSERT_TRUE(picture(QSize(900, 600), 7).save(source.toLocalFile(), "PNG"));
             setModified(source, was);
         },
         true},
        {"entry of another file",
         [](ThumbnailCacheTest &test, const QUrl &, const QString &entry) {
             // Puts a complete, readable entry with the wrong URI key under this source's name.
             // The old entry is removed first because QFile::copy does not overwrite. The lookup
             // of the other picture also raises the decode count, which the loop resets
             // afterwards.
             const QUrl other = test.writeSource(QStringLiteral("other.png"), 9);
             test.cache().thumbnail(other);
             QFile::remove(entry);
             ASSERT_TRUE(QFile::copy(test.cache().pathFor(other), entry));
         },
         false},
        {"truncated entry",
         [](ThumbnailCacheTest &, const QUrl &, const QString &entry) {
             QFile file(entry);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // The keys stand before the image data, so a cut at half the length leaves them
             // readable and breaks off within the pixels.
             ASSERT_TRUE(file.resize(file.size() / 2));
         },
         false},
        {"empty entry",
         [](ThumbnailCacheTest &, const QUrl &, const QString &entry) {
             QFile file(entry);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         },
         false},
        {"garbage entry",
         [](ThumbnailCacheTest &, const QUrl &, const QString &entry) {
             QFile file(entry);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // The eight bytes are the PNG signature, so the file passes for a PNG at first sight,
             // but no valid chunk follows.
             file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, '\x5a'));
         },
         false},
        {"entry larger than the cards",
         [](ThumbnailCacheTest &, const QUrl &source, const QString &entry) {
             // A second cache over the same folder gives this source the same entry name, but has
             // a limit of 800. Its entry carries fitting keys, and just the 800 x 480 picture is
             // too large for a cache of 480.
             const ThumbnailCache wide(QFileInfo(entry).absolutePath(), 800);
             QFile::remove(entry);
             ASSERT_TRUE(wide.store(source, picture(QSize(800, 480), 3)));
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        decodes = 0;
        // The file is named after the case, so no case meets the entry of an earlier one.
        const QUrl source = writeSource(QStringLiteral("%1.png").arg(QString::fromLatin1(c.what)), 2);
        const QImage before = cache().thumbnail(source);
        const QString entry = cache().pathFor(source);
        ASSERT_TRUE(QFile::exists(entry));
        c.spoil(*this, source, entry);
        // Reset after the damage, so that decodes made by the first lookup or by the case itself
        // do not count.
        decodes = 0;
        const QImage after = cache().thumbnail(source);
        EXPECT_EQ(decodes, 1);
        EXPECT_EQ(after.size(), makeThumbnail(source, pixels).size());
        if (c.newPixels)
            EXPECT_NE(after.convertToFormat(QImage::Format_RGB32),
                      before.convertToFormat(QImage::Format_RGB32));
        else
            EXPECT_EQ(after.convertToFormat(QImage::Format_RGB32),
                      before.convertToFormat(QImage::Format_RGB32));
        // find() is asked without a decode following, so a value shows that the entry was
        // rewritten and fits its source again.
        ASSERT_TRUE(cache().find(source).has_value());
        EXPECT_EQ(decodes, 1);
    }
}

TEST_F(ThumbnailCacheTest, SourceChangedWhileDecodedIsNotKept) {
    const QUrl source = writeSource(QStringLiteral("busy.png"), 4);
    // The hook moves the source's time five minutes back during the lookup. The caller still gets
    // its picture, but keeping it could tie pixels of one state of the file to the keys of
    // another.
    onDecode = [](const QUrl &url) { setModified(url, QDateTime::currentDateTime().addSecs(-300)); };
    EXPECT_FALSE(cache().thumbnail(source).isNull());
    EXPECT_FALSE(QFile::exists(cache().pathFor(source)));
}

TEST_F(ThumbnailCacheTest, MissingOrUnreadableSourceStoresNothing) {
    const QUrl missing = QUrl::fromLocalFile(dir.path() + QStringLiteral("/pictures/none.png"));
    EXPECT_TRUE(cache().thumbnail(missing).isNull());
    const QString text = dir.path() + QStringLiteral("/notes.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_TRUE(cache().thumbnail(QUrl::fromLocalFile(text)).isNull());
    // Listing a folder that does not exist gives an empty list as well, so the check holds whether
    // or not the cache created its folder.
    EXPECT_TRUE(QDir(cacheFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(ThumbnailCacheTest, ForgetAndKeepOnlyRemoveJustTheOtherEntries) {
    const QUrl a = writeSource(QStringLiteral("a.png"), 1, QSize(60, 40));
    const QUrl b = writeSource(QStringLiteral("b.png"), 2, QSize(60, 40));
    const QUrl c = writeSource(QStringLiteral("c.png"), 3, QSize(60, 40));
    for (const QUrl &source : {a, b, c})
        cache().thumbnail(source);
    // Not an entry: a write in progress, or a file someone else put here.
    const QString stranger = cacheFolder() + QStringLiteral("/.c6ee772d9e49320e97ec29a7eb5b1697.png.XyZ");
    QFile file(stranger);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    cache().forget(a);
    EXPECT_FALSE(QFile::exists(cache().pathFor(a)));
    EXPECT_TRUE(QFile::exists(cache().pathFor(b)));

    cache().keepOnly({c});
    EXPECT_FALSE(QFile::exists(cache().pathFor(b)));
    EXPECT_TRUE(QFile::exists(cache().pathFor(c)));
    EXPECT_TRUE(QFile::exists(stranger));
}

TEST_F(ThumbnailCacheTest, KeepOnlyHoldsAtMostTheNewestEntries) {
    QList<QUrl> sources;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-10000);
    const QImage thumb = picture(QSize(8, 8), 5);
    // Twenty more than the limit, and all of them are named as wanted below, so just the limit can
    // be a reason to remove an entry.
    for (int i = 0; i < ThumbnailCache::maxEntries + 20; ++i) {
        const QUrl source = QUrl::fromLocalFile(dir.path() + QStringLiteral("/many/%1.png").arg(i));
        QDir().mkpath(dir.path() + QStringLiteral("/many"));
        QFile file(source.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // store() takes a finished image, so one byte is enough as a source and nothing has to be
        // decoded.
        ASSERT_TRUE(cache().store(source, thumb));
        QFile entry(cache().pathFor(source));
        ASSERT_TRUE(entry.open(QIODevice::ReadWrite));
        // Entry i gets the start time plus i seconds. Without this, entries written in quick
        // succession could share a time and their order would be open. The first source is thus
        // the oldest and has to go, the last is the newest and has to stay.
        ASSERT_TRUE(entry.setFileTime(start.addSecs(i), QFileDevice::FileModificationTime));
        sources << source;
    }
    cache().keepOnly(sources);
    EXPECT_EQ(QDir(cacheFolder()).entryList(QDir::Files).size(), ThumbnailCache::maxEntries);
    EXPECT_FALSE(QFile::exists(cache().pathFor(sources.first())));
    EXPECT_TRUE(QFile::exists(cache().pathFor(sources.last())));
}

} // namespace

namespace {
// The largest difference of a channel between two images of the same size, both as premultiplied ARGB.
int largestDifference(const QImage &a, const QImage &b) {
    // Premultiplied, a colour counts as much as it shows: 200 at alpha 128 becomes about 100. The
    // loops take their bounds from the first image, so callers check first that the sizes are
    // equal.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// Smooth colour fields, which a small shift of sampling barely changes (sharp edges would be averaged a
// little differently by a reduction first).
QImage smoothPicture(QSize size, bool translucent) {
    // Red rises to the right, green downwards and blue along the diagonal. A translucent picture
    // goes from alpha 128 at the top to 254 at the bottom: in a height of 270, row 135 gets 128 +
    // 135 * 127 / 270 = 191. No pixel of it is fully opaque.
    QImage image(size, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgba(x * 255 / size.width(), y * 255 / size.height(),
                                 (x + y) * 255 / (size.width() + size.height()),
                                 translucent ? 128 + y * 127 / size.height() : 255));
    return image;
}
} // namespace

// A picture's thumbnail is the one Qt's reader gives when scaled smoothly (within rounding of a reduction
// first), for each kind of PNG a card holds; of a picture within the size, every pixel as it is.
TEST_F(ThumbnailCacheTest, ThumbnailsOfEachKindOfPngMatchQtsDecoding) {
    const struct {
        const char *what;
        QSize size;
        bool translucent;
        // The largest channel difference allowed: 3 where the picture is scaled, 0 where it has to
        // come through unchanged.
        int tolerance;
    } cases[] = {
        {"5K screenshot", QSize(5120, 2880), false, 3},
        {"odd size", QSize(1001, 603), false, 3},
        {"translucent", QSize(1600, 900), true, 3},
        {"within the size", QSize(400, 300), false, 0},
        {"translucent within the size", QSize(300, 200), true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.path() + QStringLiteral("/%1.png").arg(QString::fromLatin1(c.what));
        const QImage original = smoothPicture(c.size, c.translucent);
        ASSERT_TRUE(original.save(path, "PNG"));
        const QImage thumb = makeThumbnail(QUrl::fromLocalFile(path), pixels);
        const QImage reference =
            QImage(path).scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // scaled() would also enlarge: 400 x 300 would become 480 x 360. A picture whose longer
        // side is at most 480 is therefore compared with its own pixels.
        const QImage expected =
            std::max(c.size.width(), c.size.height()) <= pixels ? QImage(path) : reference;
        ASSERT_EQ(thumb.size(), expected.size());
        EXPECT_LE(largestDifference(thumb, expected), c.tolerance);
    }
}

// An entry reads back with the pixels it was stored with, opaque or translucent.
TEST_F(ThumbnailCacheTest, EntriesReadBackTheirPixels) {
    for (const bool translucent : {false, true}) {
        SCOPED_TRACE(translucent ? "translucent" : "opaque");
        const QUrl source = writeSource(QStringLiteral("kept-%1.png").arg(translucent), 4);
        const QImage stored =
            smoothPicture(QSize(480, 270), translucent)
                .convertToFormat(translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        // The source holds noise while the stored image is smooth, so the pixels found can come
        // from the entry and not from a new decode.
        ASSERT_TRUE(cache().store(source, stored));
        const std::optional<QImage> found = cache().find(source);
        ASSERT_TRUE(found.has_value());
        ASSERT_EQ(found->size(), stored.size());
        EXPECT_EQ(found->hasAlphaChannel(), translucent);
        EXPECT_EQ(largestDifference(*found, stored), 0);
    }
}
