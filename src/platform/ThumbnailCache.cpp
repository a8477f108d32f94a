#include "ThumbnailCache.h"

#include "AtomicWrite.h"
#include "Log.h"
#include "PngRows.h"
#include "PngText.h"
#include "PrivateStorage.h"
#include "Thumbnail.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr char uriKey[] = "Thumb::URI";
constexpr char mtimeKey[] = "Thumb::MTime";
constexpr char sizeKey[] = "Thumb::Size";
// An entry of the cards' size is a few hundred kilobytes; anything much larger is not one.
constexpr qint64 maxEntryBytes = 8 * 1024 * 1024;
constexpr int maxEntrySide = 65535; // the decoder's own limit for entries; Begin checks the cache's size

// zlib's level for the entries: small files, quickly written (they are rewritten whenever a source changes).
constexpr int pngQuality = 50; // Qt maps quality to compression: 50 → level 5

// What the keys record of a source: its modification time in whole seconds and its size.
struct SourceStamp {
    qint64 mtime = 0;
    qint64 size = 0;
    friend bool operator==(const SourceStamp &, const SourceStamp &) = default;
};

// The stamp of a regular file (following symbolic links, as the decoder does); none when there is none.
std::optional<SourceStamp> stampOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return SourceStamp{qint64(info.st_mtim.tv_sec), qint64(info.st_size)};
}

// An entry's pixels through the streaming PNG decoder (PngRows.h), several times faster than Qt's reader on
// these files, as the 32-bit image Qt's reader gives (translucent pixels premultiplied). The outer optional
// is empty when the entry is not a PNG that decoder takes (Qt's reader decides then); the inner one when the
// entry is to be ignored: not of the cache's size, or broken.
std::optional<std::optional<QImage>> decodeStreamed(const QByteArray &bytes, int maxPixels,
                                                    const QUrl &source) {
    QImage image;
    uchar *bits = nullptr; // taken on the calling thread: the sink only writes rows
    bool wrongSize = false;
    const auto begin = [&](const PngRows::Header &header) -> Status {
        if (header.size.isEmpty() || std::max(header.size.width(), header.size.height()) > maxPixels) {
            wrongSize = true;
            return fail(QStringLiteral("check thumbnail size"), QStringLiteral("Not of the cache's size"));
        }
        image =
            QImage(header.size, header.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (image.isNull())
            return fail(QStringLiteral("read thumbnail entry"), QStringLiteral("Out of memory"));
        bits = image.bits();
        return {};
    };
    const std::vector<PngRows::Sink> sinks{[&](int firstRow, int count, const uchar *rgba, qsizetype stride) {
        const int width = image.width();
        for (int row = 0; row < count; ++row) {
            const uchar *in = rgba + row * stride;
            auto *out = reinterpret_cast<QRgb *>(bits + (firstRow + row) * image.bytesPerLine());
            for (int x = 0; x < width; ++x, in += 4)
                out[x] = qRgba(in[0], in[1], in[2], in[3]);
        }
    }};
    // The size is checked when the header is read, not by the decoder: an entry of another size is ignored
    // without a word.
    const std::optional<Status> decoded = PngRows::decode(bytes, maxEntrySide, begin, sinks);
    if (!decoded)
        return std::nullopt;
    if (!*decoded) {
        if (!wrongSize)
            qCInfo(lcLine).noquote() << "Thumbnail cache: unreadable entry for" << source.toLocalFile() << "-"
                                     << decoded->failure().describe();
        return std::optional<QImage>();
    }
    return std::optional<QImage>(std::move(image));
}

bool isEntryName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.png$"));
    return pattern.match(name).hasMatch();
}

} // namespace

ThumbnailCache::ThumbnailCache(QString folder, int maxPixels, Decoder decode)
    : m_folder(std::move(folder))
    , m_maxPixels(maxPixels)
    , m_decode(decode ? std::move(decode) : Decoder(&makeThumbnail)) {}

QString ThumbnailCache::defaultFolder(int maxPixels) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/vormelic/thumbnails/") + QString::number(maxPixels);
}

QByteArray ThumbnailCache::uriOf(const QUrl &source) {
    return QUrl::fromLocalFile(QDir::cleanPath(source.toLocalFile())).toEncoded();
}

QString ThumbnailCache::pathFor(const QUrl &source) const {
    const QByteArray md5 = QCryptographicHash::hash(uriOf(source), QCryptographicHash::Md5).toHex();
    return m_folder + u'/' + QString::fromLatin1(md5) + QStringLiteral(".png");
}

std::optional<QImage> ThumbnailCache::find(const QUrl &source) const {
    if (!source.isLocalFile())
        return std::nullopt;
    const std::optional<SourceStamp> stamp = stampOf(source.toLocalFile());
    if (!stamp)
        return std::nullopt;
    QFile entry(pathFor(source));
    if (!entry.open(QIODevice::ReadOnly) || entry.size() > maxEntryBytes)
        return std::nullopt;
    const QByteArray bytes = entry.readAll();
    // The keys come before the pixels: an entry for another source or another version of this one is
    // turned away without being decoded.
    const std::optional<PngText::Entries> keys = PngText::read(bytes);
    if (!keys)
        return std::nullopt;
    const auto keyed = [&](const char *key) -> std::optional<QByteArray> {
        for (const auto &[keyword, text] : *keys)
            if (keyword == key)
                return text;
        return std::nullopt;
    };
    const std::optional<QByteArray> uri = keyed(uriKey);
    const std::optional<QByteArray> mtimeText = keyed(mtimeKey);
    const std::optional<QByteArray> sizeText = keyed(sizeKey);
    bool mtimeRead = false;
    bool sizeRead = true;
    const qint64 mtime = mtimeText ? mtimeText->toLongLong(&mtimeRead) : 0;
    const qint64 size = sizeText ? sizeText->toLongLong(&sizeRead) : stamp->size;
    if (uri != uriOf(source) || !mtimeRead || !sizeRead || SourceStamp{mtime, size} != *stamp)
        return std::nullopt;
    if (std::optional<std::optional<QImage>> streamed = decodeStreamed(bytes, m_maxPixels, source))
        return std::move(*streamed);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize pixels = reader.size();
    if (pixels.isEmpty() || std::max(pixels.width(), pixels.height()) > m_maxPixels)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.size() != pixels) {
        qCInfo(lcLine).noquote() << "Thumbnail cache: unreadable entry for" << source.toLocalFile() << "-"
                                 << reader.errorString();
        return std::nullopt;
    }
    return image;
}

QImage ThumbnailCache::thumbnail(const QUrl &source) const {
    if (std::optional<QImage> stored = find(source))
        return std::move(*stored);
    if (!source.isLocalFile())
        return {};
    const std::optional<SourceStamp> before = stampOf(source.toLocalFile());
    QImage thumb = m_decode(source, m_maxPixels);
    if (thumb.isNull() || !before)
        return thumb;
    // A source that changed while it was read may have given pixels of neither version: not kept.
    if (stampOf(source.toLocalFile()) == before)
        store(source, thumb);
    return thumb;
}

bool ThumbnailCache::store(const QUrl &source, const QImage &thumb) const {
    if (!source.isLocalFile() || thumb.isNull() || std::max(thumb.width(), thumb.height()) > m_maxPixels)
        return false;
    const std::optional<SourceStamp> stamp = stampOf(source.toLocalFile());
    if (!stamp)
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(pngQuality);
    if (!writer.write(thumb)) {
        qCWarning(lcLine).noquote() << "Thumbnail cache: encoding failed for" << source.toLocalFile() << "-"
                                    << writer.errorString();
        return false;
    }
    // Plain tEXt chunks, as the keys are read everywhere (Qt would compress a long URI).
    const QByteArray keyed = PngText::withEntries(bytes, {{uriKey, uriOf(source)},
                                                          {mtimeKey, QByteArray::number(stamp->mtime)},
                                                          {sizeKey, QByteArray::number(stamp->size)},
                                                          {"Software", "Vormelic"}});
    if (keyed.isEmpty())
        return false;
    if (!PrivateStorage::makeFolder(m_folder)) {
        qCWarning(lcLine).noquote() << "Thumbnail cache: cannot make the folder" << m_folder;
        return false;
    }
    return bool(writeFileAtomically(pathFor(source), keyed, FileAccess::Private));
}

void ThumbnailCache::forget(const QUrl &source) const {
    if (!source.isLocalFile())
        return;
    QFile entry(pathFor(source));
    if (entry.exists() && !entry.remove())
        qCWarning(lcLine).noquote() << "Thumbnail cache: cannot remove" << entry.fileName() << "-"
                                    << entry.errorString();
}

void ThumbnailCache::keepOnly(const QList<QUrl> &sources) const {
    QSet<QString> kept;
    for (const QUrl &source : sources)
        if (source.isLocalFile())
            kept.insert(QFileInfo(pathFor(source)).fileName());
    const QDir folder(m_folder);
    // Newest first: what lies beyond maxEntries is the least recently written.
    const QFileInfoList files =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
    int entries = 0;
    int removed = 0;
    for (const QFileInfo &file : files) {
        if (!isEntryName(file.fileName()))
            continue;
        if (kept.contains(file.fileName()) && ++entries <= maxEntries)
            continue;
        if (QFile::remove(file.filePath()))
            ++removed;
        else
            qCWarning(lcLine).noquote() << "Thumbnail cache: cannot remove" << file.filePath();
    }
    if (removed > 0)
        qCInfo(lcLine) << "Thumbnail cache:" << removed << "entries no card needs removed";
}
