/*
 * Takes images in, prepares them on worker pools, drops repeats and passes the rest to the owner.
 * An image goes from enqueue to a worker, back to prepared and on to finish; a watched file is
 * delivered there, while a clipboard image first passes through the writer pool and written. The
 * counters, the recent hashes and the sets of own and pending files are touched only in the
 * callbacks and public calls, not in the worker lambdas, so they need no lock. Whatever enqueue or
 * finish adds to a counter has to be given back by the matching callback.
 */
#include "ScreenshotIntake.h"

#include "AtomicWrite.h"
#include "BackgroundThread.h"
#include "FolderAccess.h"
#include "ImagePreparation.h"
#include "Languages.h"
#include "Line.h"
#include "Log.h"
#include "PrivateStorage.h"
#include "SlowFolders.h"
#include "Thumbnail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <optional>

namespace {

// What the preparation of one image hands back to the main thread.
struct PreparedImage {
    QString hash;
    QByteArray png;
    ReceivedPixels pixels;
    // When this is set, the other members keep their empty defaults.
    std::optional<Failure> failure;
};

// Runs on the writer thread. The folder is made before every write, so one that was deleted in the
// meantime is created again.
Status writePng(const QString &path, const QByteArray &png) {
    if (!PrivateStorage::makeFolder(QFileInfo(path).absolutePath()))
        return Failure{QStringLiteral("create inbox folder"), 0, QFileInfo(path).absolutePath(), {}};
    return writeFileAtomically(path, png, FileAccess::Private);
}

} // namespace

QString ScreenshotIntake::busyText() {
    return localized(QStringLiteral("Image receiving is busy; copy the image again shortly"),
                     QStringLiteral("Recepción ocupada; copia de nuevo en un momento"),
                     QStringLiteral("图片接收繁忙，请稍后重新复制"));
}

QString ScreenshotIntake::clipboardFailedText() {
    return localized(QStringLiteral("Could not receive this clipboard image"),
                     QStringLiteral("No se pudo recibir esta imagen"),
                     QStringLiteral("无法接收这张剪贴板图片，格式不支持或图片过大"));
}

QString ScreenshotIntake::saveFailedText() {
    return localized(QStringLiteral("Could not save the received image"),
                     QStringLiteral("No se pudo guardar la imagen"), QStringLiteral("无法保存接收的图片"));
}

QString ScreenshotIntake::normalizedPath(const QUrl &url) {
    // The same normal form is used for reported files and for the entries of m_ownFiles; without
    // it, a file reached through a symbolic link would not be recognised as the intake's own.
    return FolderAccess::resolvedPath(FolderAccess::standardizedPath(url));
}

ScreenshotIntake::ScreenshotIntake(const QUrl &folder, OnImage onImage,
                                   std::function<void(const QString &)> onError, Clock &clock,
                                   QObject *parent)
    : QObject(parent)
    , m_folder(FolderAccess::standardizedPath(folder))
    , m_onImage(std::move(onImage))
    , m_onError(std::move(onError))
    , m_clock(clock) {
    raiseImageAllocationLimit();
    // One thread per pool makes each pool work strictly in the order of submission, while the
    // three pools still run beside one another.
    m_queue.setMaxThreadCount(1);
    m_queue.setObjectName(QStringLiteral("image-intake"));
    m_clipboardQueue.setMaxThreadCount(1);
    m_clipboardQueue.setObjectName(QStringLiteral("clipboard-intake"));
    m_writer.setMaxThreadCount(1);
    m_writer.setObjectName(QStringLiteral("image-writer"));
}

ScreenshotIntake::~ScreenshotIntake() {
    // Blocks until queued tasks have finished as well as running ones, so a PNG already handed to
    // the writer still reaches the disk.
    m_queue.waitForDone();
    m_clipboardQueue.waitForDone();
    m_writer.waitForDone();
}

void ScreenshotIntake::receiveFile(const QUrl &url) {
    const QString path = normalizedPath(url);
    if (path.isEmpty()) {
        qCInfo(lcIntake) << "Intake: not a local file" << url;
        return;
    }
    if (m_ownFiles.contains(path))
        return; // a clipboard image this intake wrote into a watched folder
    // Watched files carry a check that always holds, so stopping clipboard reception does not
    // discard them.
    enqueue(Payload::fromFile(QUrl::fromLocalFile(path)), false, [] { return true; });
}

void ScreenshotIntake::receiveClipboard(const QList<Payload> &payloads, const Accepting &accepting) {
    // Each image is admitted on its own: the first ones of a poll can get in while later ones are
    // refused, with one busy message per refusal.
    for (const Payload &payload : payloads)
        enqueue(payload, true, accepting);
}

void ScreenshotIntake::enqueue(const Payload &payload, bool copy, const Accepting &accepting) {
    const qint64 size = payload.size();
    // Reaching the byte limit exactly is allowed. With 100,000,000 bytes waiting, a payload of
    // 34,217,728 still fits and one byte more is refused. A payload above the limit is refused
    // even when nothing is waiting.
    if (m_queued >= maxQueued || m_queuedBytes + size > maxQueuedBytes) {
        qCInfo(lcIntake) << "Intake: busy," << m_queued << "images and" << m_queuedBytes << "bytes waiting";
        m_onError(busyText());
        return;
    }
    ++m_queued;
    m_queuedBytes += size;
    // The worker gets copies of the payload and the preparer and does not capture the intake, so
    // it shares none of the main thread's state.
    BackgroundThread::run(
        copy ? m_clipboardQueue : m_queue, this,
        [payload, copy, prepare = preparer] {
            // A clipboard image is encoded to PNG and asks for an image size of 0; a watched file
            // skips the encoding and asks for up to 3000 pixels.
            Result<ImagePreparation::Prepared> result =
                prepare(payload, copy, Line::thumbnailPixels, copy ? 0 : ReceivedPixels::imagePixels);
            PreparedImage prepared;
            if (result) {
                prepared.hash = result.value().hash;
                prepared.png = std::move(result.value().png);
                prepared.pixels.thumb = std::move(result.value().thumb);
                if (!copy) // a clipboard image never flies: its pixels are not kept while it is written
                    prepared.pixels.image = std::move(result.value().image);
            } else {
                prepared.failure = result.failure();
            }
            return prepared;
        },
        [payload, copy, accepting, size](ScreenshotIntake &intake, const PreparedImage &prepared) {
            intake.prepared(payload, copy, accepting, size, prepared.hash, prepared.png, prepared.pixels,
                            prepared.failure ? &*prepared.failure : nullptr);
        });
}

void ScreenshotIntake::prepared(const Payload &payload, bool copy, const Accepting &accepting, qint64 size,
                                const QString &hash, const QByteArray &png, const ReceivedPixels &pixels,
                                const Failure *failure) {
    // Given back before any early return, so failed and cancelled images free their place too. The
    // size is the one captured at admission, which keeps the sum exact.
    --m_queued;
    m_queuedBytes -= size;
    if (!accepting())
        return; // receiving was stopped or restarted meanwhile
    if (failure) {
        qCInfo(lcIntake) << "Intake:" << (copy ? "clipboard image" : payload.url.toLocalFile())
                         << (failure->step + QStringLiteral(": ") + failure->describe());
        // Only a clipboard failure reaches the user; a watched file that cannot be prepared is
        // just logged.
        if (copy)
            m_onError(clipboardFailedText());
        return;
    }
    finish(hash, png, pixels, payload, copy, accepting);
}

void ScreenshotIntake::finish(const QString &hash, const QByteArray &png, const ReceivedPixels &pixels,
                              const Payload &payload, bool copy, const Accepting &accepting) {
    const bool watched = !copy && payload.kind == Payload::Kind::file;
    const QString watchedPath = watched ? payload.url.toLocalFile() : QString();
    // If a file held pixels A and now holds B, the entry for A goes, so A arriving from elsewhere
    // within the window counts as new.
    if (watched) // the same file with other pixels now: its old entry no longer names these
        m_recent.removeIf([&](const auto &it) { return it.value().path == watchedPath && it.key() != hash; });

    const QDateTime now = m_clock.now();
    // 15 seconds give 15000 ms: an entry aged 14999 ms still blocks a repeat, one aged 15000 ms is
    // dropped.
    const qint64 windowMs = qint64(duplicateWindow * 1000);
    m_recent.removeIf([&](const auto &it) {
        // An image still being written may have no file yet, so the existence check below would
        // drop its entry and let the same pixels be written twice.
        if (m_pendingHashes.contains(it.key()))
            return false;
        if (it.value().taken.msecsTo(now) >= windowMs)
            return true;
        // A file on a share that does not answer is taken to be there still.
        const QString path = it.value().path;
        // Once the file is gone, the same pixels are accepted again even inside the window.
        return !SlowFolders::call<bool>(SlowFolders::folderOf(path), [path] {
                    return QFileInfo::exists(path);
                }).value_or(true);
    });
    // A repeat leaves the stored time alone: pixels taken at 0 s and repeated at 10 s are dropped
    // then, but accepted at 16 s.
    if (m_recent.contains(hash)) {
        if (onDuplicate)
            onDuplicate(watched ? payload.url : QUrl(), copy);
        return; // the window runs from the first arrival of these pixels
    }

    if (!copy) {
        m_recent.insert(hash, {now, watchedPath});
        deliver(payload.url, pixels, false);
        return;
    }

    // Refused before anything is recorded, so copying the image again later is not mistaken for a
    // duplicate.
    if (png.size() > maxPendingPngBytes - m_pendingPngBytes) {
        m_onError(busyText());
        return;
    }
    const QString path = m_folder + QStringLiteral("/Clipboard-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".png");
    const QString key = normalizedPath(QUrl::fromLocalFile(path));
    // Forgets own files that no longer exist, so the set does not grow for good. Pending ones are
    // kept, since they may not be on disk yet.
    m_ownFiles.removeIf(
        [&](const QString &own) { return !m_pendingFiles.contains(own) && !QFile::exists(own); });
    // Registered before the write starts, because a folder watcher may report the new file before
    // written runs.
    m_ownFiles.insert(key);
    m_pendingFiles.insert(key);
    m_pendingHashes.insert(hash);
    m_recent.insert(hash, {now, path});
    // Counted a second time after prepared released the first count, so an image being written
    // still takes one of the 256 places.
    ++m_queued;
    m_pendingPngBytes += png.size();

    BackgroundThread::run(
        m_writer, this, [path, png] { return writePng(path, png); },
        [path, size = png.size(), hash, key, pixels, accepting](ScreenshotIntake &intake,
                                                                const Status &status) {
            intake.m_pendingFiles.remove(key);
            intake.written(hash, path, size, pixels, status ? nullptr : &status.failure(), accepting);
        });
}

void ScreenshotIntake::written(const QString &hash, const QString &path, qint64 size,
                               const ReceivedPixels &pixels, const Failure *failure,
                               const Accepting &accepting) {
    --m_queued;
    m_pendingPngBytes -= size;
    // From here the entry in m_recent ages and is checked for its file like the others; its time
    // still dates from before the write.
    m_pendingHashes.remove(hash);
    const QString key = normalizedPath(QUrl::fromLocalFile(path));
    if (failure) {
        qCWarning(lcIntake) << "Intake: saving" << path << failure->describe();
        // Forgetting the hash lets the user copy the same image again at once instead of having it
        // dropped as a duplicate.
        m_recent.remove(hash);
        m_ownFiles.remove(key);
        m_onError(saveFailedText());
        return;
    }
    // Checked again because reception may have stopped during the write, after the check in
    // prepared had passed.
    if (!accepting()) {
        QFile::remove(path); // written for a run that has ended: nothing is hung
        m_recent.remove(hash);
        m_ownFiles.remove(key);
        return;
    }
    deliver(QUrl::fromLocalFile(path), pixels, true);
}

void ScreenshotIntake::deliver(const QUrl &url, const ReceivedPixels &pixels, bool clipboard) {
    // The owner gets the image before onReceived is told, so that callback can rely on the
    // handover having been made.
    m_onImage(url, pixels);
    if (onReceived)
        onReceived(url, clipboard);
}
