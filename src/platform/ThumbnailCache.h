#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Card thumbnails kept on disk between runs, so that a start shows the shelf without decoding its pictures
// again. The entries follow the freedesktop thumbnail keys: a PNG named by the MD5 of the source's file URI,
// carrying the URI, the source's modification time (whole seconds) and size in its Thumb::URI, Thumb::MTime
// and Thumb::Size text chunks. An entry whose keys do not match the source as it is now, or that does not
// read as a picture of the right size, is ignored and made again.
//
// The entries live in a private folder of the program's cache, not in the desktop's shared thumbnail
// folders: the cards need 480 pixels (the shared sizes are 256 and 512, so every start would scale them
// again), the shelf's pictures are kept private to their user, and the program removes an entry as soon as
// its card leaves, which it may only do for entries nobody else relies on.
//
// Every call does file work: call it off the main thread. The object holds no state besides its settings
// and may be used from several threads at once; entries are written complete or not at all, 0600.
class ThumbnailCache {
public:
    using Decoder = std::function<QImage(const QUrl &source, int maxPixels)>;
    // The most entries kept: the shelf and Recent hold a few dozen cards.
    static constexpr int maxEntries = 256;

    // `decode` makes a thumbnail from the source itself (default: makeThumbnail).
    ThumbnailCache(QString folder, int maxPixels, Decoder decode = {});

    // <cache>/vormelic/thumbnails/<maxPixels>: the folder the program uses.
    static QString defaultFolder(int maxPixels);

    const QString &folder() const { return m_folder; }
    int maxPixels() const { return m_maxPixels; }

    // The thumbnail of a source: the stored one while it is current, else a new one decoded from the source
    // and stored (only when the source did not change while it was read). Null when the source yields none.
    QImage thumbnail(const QUrl &source) const;
    // The stored thumbnail, when it is current for the source as it is now.
    std::optional<QImage> find(const QUrl &source) const;
    // Keeps a thumbnail made elsewhere (from pixels just received) for the source as it is now.
    bool store(const QUrl &source, const QImage &thumb) const;
    // Removes the source's entry.
    void forget(const QUrl &source) const;
    // Removes every entry but those of `sources`, and of those the least recently written beyond
    // maxEntries. Files in the folder that are not entries (a write in progress) are left alone.
    void keepOnly(const QList<QUrl> &sources) const;

    // The entry's file for a source: <folder>/<md5 of the URI>.png.
    QString pathFor(const QUrl &source) const;
    // The URI that names a source in the keys: the file URL, percent-encoded.
    static QByteArray uriOf(const QUrl &source);

private:
    QString m_folder;
    int m_maxPixels;
    Decoder m_decode;
};
