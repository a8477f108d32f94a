#pragma once

#include "ClipboardImageReceiver.h"
#include "Clock.h"
#include "ImagePreparation.h"
#include "Result.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>

struct Failure;

// What the intake made of an accepted image while decoding it, so that nothing decodes it again: the card's
// thumbnail and, for watched files, the decoded image itself (for the capture flight), or a reduction of it
// whose longest side is at most imagePixels (a screenshot's flight never shows it larger).
struct ReceivedPixels {
    static constexpr int imagePixels = 3000;
    QImage thumb;
    QImage image;
};

// The one gate through which every received image reaches the shelf. Watched files (receiveFile) and the
// images of one clipboard poll (receiveClipboard) are admitted within limits, decoded and hashed off the main
// thread (watched files on the intake thread, clipboard images on a clipboard thread of their own, so a file
// never waits behind a large clipboard image), dropped when the same pixels were taken in the last 15
// seconds, and clipboard images are written into the folder as "Clipboard-<UUID>.png" on the writer thread.
// Watched files are used in place and never moved or deleted. Each image is decoded once; its thumbnail goes
// with it to the owner. Every result comes back to the main thread; state lives there only.
class ScreenshotIntake : public QObject {
    Q_OBJECT
public:
    static constexpr int maxQueued = 256;                     // images admitted at once
    static constexpr qint64 maxQueuedBytes = 134'217'728;     // clipboard data waiting for decoding (128 MiB)
    static constexpr qint64 maxPendingPngBytes = 134'217'728; // PNG data being written (128 MiB)
    static constexpr double defaultDuplicateWindow = 15.0;    // seconds

    using Payload = ClipboardImageReceiver::Payload;
    using Accepting = ClipboardImageReceiver::Accepting;
    using OnImage = std::function<void(const QUrl &, const ReceivedPixels &)>;
    // Decoding, hashing and (for clipboard images) PNG data of one payload; runs on the intake's threads.
    using Preparer = std::function<Result<ImagePreparation::Prepared>(const Payload &, bool encode,
                                                                      int thumbnailPixels, int imagePixels)>;

    ScreenshotIntake(const QUrl &folder, OnImage onImage, std::function<void(const QString &)> onError,
                     Clock &clock = systemClock(), QObject *parent = nullptr);
    ~ScreenshotIntake() override;

    // A file a folder watcher reported. Files the intake wrote itself are skipped.
    void receiveFile(const QUrl &url);
    // The images of one clipboard poll with the receiver's still-current check.
    void receiveClipboard(const QList<Payload> &payloads, const Accepting &accepting);

    double duplicateWindow = defaultDuplicateWindow;
    // ImagePreparation::prepare; tests put a gate in front of it. Set before the first image arrives.
    Preparer preparer = ImagePreparation::prepare;
    // After each accepted image: its file and whether it came from the clipboard.
    std::function<void(const QUrl &, bool clipboard)> onReceived;
    // Each time an image is dropped as a duplicate: the watched file, or an empty URL for a clipboard image.
    std::function<void(const QUrl &file, bool clipboard)> onDuplicate;

    // Work in flight, for the owner's diagnostics and the tests: all 0 once everything has finished.
    int queued() const { return m_queued; }
    qint64 queuedBytes() const { return m_queuedBytes; }
    qint64 pendingPngBytes() const { return m_pendingPngBytes; }

    // The texts the user sees, in the user's language.
    static QString busyText();
    static QString clipboardFailedText();
    static QString saveFailedText();

    // A file URL with symbolic links resolved and then standardised.
    static QString normalizedPath(const QUrl &url);

private:
    struct Recent {
        QDateTime taken;
        QString path;
    };

    void enqueue(const Payload &payload, bool copy, const Accepting &accepting);
    void prepared(const Payload &payload, bool copy, const Accepting &accepting, qint64 size,
                  const QString &hash, const QByteArray &png, const ReceivedPixels &pixels,
                  const Failure *failure);
    void finish(const QString &hash, const QByteArray &png, const ReceivedPixels &pixels,
                const Payload &payload, bool copy, const Accepting &accepting);
    void written(const QString &hash, const QString &path, qint64 size, const ReceivedPixels &pixels,
                 const Failure *failure, const Accepting &accepting);
    void deliver(const QUrl &url, const ReceivedPixels &pixels, bool clipboard);

    const QString m_folder;
    const OnImage m_onImage;
    const std::function<void(const QString &)> m_onError;
    Clock &m_clock;
    QThreadPool m_queue;          // watched files: decoding and hashing, one at a time in admission order
    QThreadPool m_clipboardQueue; // clipboard images: decoding, hashing and PNG data, in admission order
    QThreadPool m_writer;         // PNG writing, in order

    QHash<QString, Recent> m_recent; // by pixel hash
    QSet<QString> m_ownFiles;
    QSet<QString> m_pendingHashes;
    QSet<QString> m_pendingFiles;
    int m_queued = 0;
    qint64 m_queuedBytes = 0;
    qint64 m_pendingPngBytes = 0;
};
