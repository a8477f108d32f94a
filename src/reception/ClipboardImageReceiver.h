#pragma once

#include "Clock.h"
#include "Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class Defaults;
class Pasteboard;
class PasteboardItem;

// Watches one pasteboard for newly copied images. While receiving it polls as soon as the event loop is free
// after the board says its contents changed: a board's change count rises only together with that signal,
// so a timer polling the count would find nothing new and only wake the program twice a second. When the
// change count has moved it reads the board's items once (a
// read from another program is an X round trip per type) and takes the images of up to 20 items, reports the
// outcome as an Observation and hands the images, with a check that tells whether the result is still wanted,
// to its owner. Contents the shelf wrote itself, or that other programs mark as concealed, transient or a
// password, are never taken. Main thread only.
class ClipboardImageReceiver : public QObject {
    Q_OBJECT
public:
    // The clipboard type that marks contents the shelf copied itself; such contents are never received.
    inline static const QString ownSource = QStringLiteral("app.vormelic.source");

    static constexpr int maxItems = 20;                                     // items examined per poll
    static constexpr qint64 maxPollBytes = PasteboardLimits::maxImageBytes; // image data per poll (100 MiB)

    // The outcome of one clipboard check.
    struct Observation {
        enum class Kind {
            images,   // this many images were found (for a poll: handed over)
            noImage,  // nothing receivable
            excluded, // the clipboard carries an excluded type
            tooLarge, // nothing was taken and at least one image was refused for size
            changed,  // the clipboard changed while it was being read
        };
        Kind kind = Kind::noImage;
        int count = 0; // images only

        static Observation images(int count) { return {Kind::images, count}; }
        static Observation noImage() { return {Kind::noImage, 0}; }
        static Observation excluded() { return {Kind::excluded, 0}; }
        static Observation tooLarge() { return {Kind::tooLarge, 0}; }
        static Observation changed() { return {Kind::changed, 0}; }

        // Equal when the kinds are equal and, for images, the counts.
        friend bool operator==(const Observation &a, const Observation &b) {
            return a.kind == b.kind && (a.kind != Kind::images || a.count == b.count);
        }
    };

    // One received image: encoded bytes read from the clipboard (PNG or TIFF), or an image file. The intake
    // also uses file payloads for watched files.
    struct Payload {
        enum class Kind { data, file };
        Kind kind = Kind::data;
        QByteArray bytes;
        QUrl url;

        static Payload fromData(QByteArray bytes) { return {Kind::data, std::move(bytes), {}}; }
        static Payload fromFile(QUrl url) { return {Kind::file, {}, std::move(url)}; }
        // What the payload weighs for admission: the byte count of data, 0 for a file.
        qint64 size() const { return kind == Kind::data ? bytes.size() : 0; }
    };

    // Whether the images of a poll are still wanted: receiving was not stopped or restarted since the read.
    using Accepting = std::function<bool()>;
    using OnImages = std::function<void(const QList<Payload> &payloads, const Accepting &accepting)>;

    ClipboardImageReceiver(Pasteboard &pasteboard, OnImages onImages, Scheduler &scheduler = timerScheduler(),
                           QObject *parent = nullptr);
    ~ClipboardImageReceiver() override;

    // Outcome of each poll that read the clipboard; set by the owner after construction.
    std::function<void(const Observation &)> onObservation;

    // Where the images last seen on the clipboard are remembered, so that what the clipboard held before a
    // start is never received, after any number of restarts: the first look of a run that finds the images
    // seen last gives nothing, and so does every look at a board that re-offers what it holds (XWayland's
    // bridge announces the clipboard again whenever one of its windows takes the focus). Without a store
    // only the change count at start keeps old contents out.
    inline static const QString seenKey = QStringLiteral("clipboardSeenImagesV1");
    void rememberSeenIn(Defaults &defaults) { m_seenStore = &defaults; }

    // What identifies the images of one look without reading all of a large one on the main thread: each
    // image's size with its first and last bytes, each file's URL.
    static QByteArray fingerprint(const QList<Payload> &payloads);

    // Begins a receiving run: what is on the clipboard now is never received; polls on every change of the
    // board when polling is set.
    void start(bool polling = true);
    // Ends the run: later polls do nothing and images of earlier polls still in the intake are refused.
    void stop();
    bool isReceiving() const { return m_session != 0; }
    // One look at the clipboard; the owner also calls it right after it put the setup test image there.
    void poll();

    // The side-effect-free check: excluded, or how many items carry a receivable image (all items).
    static Observation inspect(const Pasteboard &pasteboard);
    // Whether the contents carry the shelf's marker, a concealed or transient marker, or a password hint.
    static bool isExcluded(const Pasteboard &pasteboard);
    static bool isExcluded(const QList<PasteboardItem> &items);
    // The local image file an item names by its file URL, if any ("file:" URLs of this host only).
    static std::optional<QUrl> imageFileUrl(const PasteboardItem &item);
    // Whether a URL is a file of this host (no host, or "localhost").
    static bool isLocalFileUrl(const QUrl &url);

private:
    void contentsChanged();
    void contentsRead();
    void observe(const Observation &observation);
    // The images of the contents now (up to maxItems items and maxPollBytes); `refused`: one was too large.
    QList<Payload> imagesOf(const QList<PasteboardItem> &items, bool *refused) const;
    QByteArray seen() const;
    void setSeen(const QByteArray &fingerprint);

    Pasteboard &m_pasteboard;
    const OnImages m_onImages;
    Scheduler &m_scheduler;
    bool m_polling = false;
    ScheduledTask m_changePoll; // the poll due because the board said it changed
    int m_changeCount = 0;
    quint64 m_session = 0; // 0: stopped
    quint64 m_lastSession = 0;
    Defaults *m_seenStore = nullptr;
    bool m_firstLook = false; // no look of this run has read the board yet
    QByteArray m_seen;        // without a store
};
