/*
 * Carries out what the user asks of cards on the line or in Recent: copying images or their text,
 * pinning, opening, moving to the Desktop and restoring. Entry points run on the main thread and
 * look cards up by id, or take copies of them, so an id that has gone is ignored. An image copy
 * goes from copyItems to a one-thread pool, where pngData reads the files, and back to copyRead,
 * which writes the pasteboard. Changes to the cards are made on a copy of the list and handed to
 * setItems, then followed by enforceCapacity and save. Outcomes the user must know about are shown
 * through notify.
 */
#include "Line.h"

#include "BackgroundThread.h"
#include "ImageFile.h"
#include "Languages.h"
#include "Log.h"
#include "MainThread.h"
#include "MarkupEditing.h"
#include "Pasteboard.h"
#include "PrivateStorage.h"
#include "TextRecognizer.h"
#include "Thumbnail.h"
#include "Workspace.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>

namespace {
// Written under the ownSource type on every item copyRead builds, so those items can be told from
// other pasteboard content.
const QByteArray ownSourceValue = QByteArrayLiteral("Vormelic");

// zlib level of the PNG made when a card that is not a PNG is copied: the fastest, since the copy waits for
// it.
constexpr int copyPngCompression = pngWriterCompression(1);

// PNG bytes of a card's image: a PNG file as it is, anything else decoded and encoded as PNG. Runs on the
// copy thread.
std::optional<QByteArray> pngData(const QUrl &url) {
    const QString path = url.toLocalFile();
    // The name decides, not the content: "a.PNG" is passed through byte for byte, while "a.jpg" is
    // decoded and encoded again.
    if (QFileInfo(path).suffix().toLower() == QStringLiteral("png")) {
        Result<QByteArray> bytes =
            readImageFileBytes(path); // never waits on a FIFO, never reads without limit
        if (!bytes)
            return std::nullopt;
        return std::move(bytes.value());
    }
    const Result<QImage> image = readImageFile(path);
    if (!image)
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(copyPngCompression);
    if (!writer.write(image.value()))
        return std::nullopt;
    return bytes;
}

QString folderUnavailableText(const QUrl &url) {
    // Only the last folder is named: for /home/u/Shots/a.png the text ends in "Shots".
    const QString folder = QFileInfo(url.toLocalFile()).dir().dirName();
    return localized(QStringLiteral("Folder unavailable: ") + folder,
                     QStringLiteral("Carpeta no disponible: ") + folder,
                     QStringLiteral("文件夹暂不可用：") + folder);
}
} // namespace

// Returns a URL in the folder that nothing occupies at the time of the check, numbering from 2
// when the name is taken. Nothing is created, so the name is not reserved. With "shot.png" and
// "shot 2.png" present, the result is "shot 3.png".
QUrl uniqueURL(const QUrl &folder, const QString &name) {
    const QDir dir(folder.toLocalFile());
    const QString first = dir.filePath(name);
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // as well; otherwise a dangling link would count as a free name.
    if (!QFileInfo::exists(first) && !QFileInfo(first).isSymLink())
        return QUrl::fromLocalFile(first);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 starts a hidden file's name, not an extension: ".notes" becomes ".notes
    // 2". Only the last dot splits, so "a.tar.gz" becomes "a.tar 2.gz".
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = dir.filePath(base + u' ' + QString::number(n) + extension);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return QUrl::fromLocalFile(candidate);
    }
}

// Looks among the live cards first, then in Recent. The result is a copy, so it stays valid when
// either list changes afterwards.
std::optional<Pegged> Line::findCard(const QUuid &id) const {
    if (const Pegged *card = liveCard(id))
        return *card;
    for (const Pegged &entry : m_recent)
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

void Line::setCopiedID(std::optional<QUuid> id) {
    // Setting the same value again emits nothing, so listeners hear only of real changes.
    if (m_copiedID == id)
        return;
    m_copiedID = id;
    Q_EMIT copiedIDChanged();
}

void Line::setRecognizing(QSet<QUuid> ids) {
    if (m_recognizing == ids)
        return;
    m_recognizing = std::move(ids);
    Q_EMIT recognizingChanged();
}

void Line::copy(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (const Pegged *card = liveCard(id))
        copyItems({*card});
}

// Starts a copy and returns before it is finished. A null pasteboard means m_outputPasteboard.
// With no cards, done is called with false before this returns; otherwise copyRead calls it later
// on.
void Line::copyItems(const QList<Pegged> &cards, Pasteboard *pasteboard, CopyDone done) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (cards.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    if (!m_copyPool) {
        m_copyPool = std::make_unique<QThreadPool>();
        m_copyPool->setObjectName(QStringLiteral("copy"));
        // One thread makes copies read their files in the order they were asked for, so an
        // earlier, slower copy cannot finish reading after a later one and replace it.
        m_copyPool->setMaxThreadCount(1);
    }
    // A QPointer, because the pasteboard may be destroyed while the files are being read; copyRead
    // then finds it null and reports failure.
    const QPointer<Pasteboard> target(pasteboard ? pasteboard : &m_outputPasteboard);
    QList<QUrl> urls;
    QStringList inboxFiles; // pasted as files, they become ordinary files of the user's
    for (const Pegged &card : cards) {
        urls << card.url;
        if (isInsideInbox(card.url))
            inboxFiles << card.url.toLocalFile();
    }
    // The pool is waited for before the model goes; a result for a model that is gone is dropped.
    ++m_copiesInFlight;
    BackgroundThread::run(
        *m_copyPool, this,
        [urls, inboxFiles] {
            QList<std::optional<QByteArray>> pngs;
            // Adds one entry per URL, nullopt included, because copyRead matches results to cards
            // by index.
            for (const QUrl &url : urls)
                pngs << pngData(url);
            // Done before the result is delivered, so the files have been through shareFile by the
            // time their URLs reach the pasteboard.
            for (const QString &file : inboxFiles)
                PrivateStorage::shareFile(file);
            return pngs;
        },
        [cards, target, done = std::move(done)](Line &line, const QList<std::optional<QByteArray>> &pngs) {
            line.copyRead(cards, pngs, target, done);
        });
}

void Line::copyRead(const QList<Pegged> &cards, const QList<std::optional<QByteArray>> &pngs,
                    const QPointer<Pasteboard> &pasteboard, const CopyDone &done) {
    --m_copiesInFlight;
    const auto finish = [&](bool copied) {
        if (done)
            done(copied);
    };
    QList<PasteboardItem> items;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const Pegged &card = cards.at(i);
        // value(i) gives nullopt for an index past the end, so a missing result is treated like an
        // unreadable image.
        if (!pngs.value(i)) {
            qCInfo(lcLine).noquote() << "Copy skipped an unreadable image:" << card.url.toLocalFile();
            continue;
        }
        PasteboardItem item;
        item.set(PasteboardType::png, *pngs.at(i));
        // Full encoding keeps the URL plain ASCII: "shot 2.png" is written as "shot%202.png".
        item.set(PasteboardType::fileUrl, card.url.toString(QUrl::FullyEncoded).toUtf8());
        item.set(PasteboardType::ownSource, ownSourceValue);
        items << item;
    }
    if (items.isEmpty()) { // asked for with a click or a key: never a silent nothing
        notify(localized(QStringLiteral("Could not read the screenshot"),
                         QStringLiteral("No se pudo leer la captura"),
                         QStringLiteral("截图无法读取，请重新截图")),
               noticeDuration);
        return finish(false);
    }
    if (!pasteboard || !pasteboard->writeItems(items)) {
        qCWarning(lcLine) << "Copy: the pasteboard did not take the images";
        return finish(false);
    }
    setCopiedID(cards.first().id);
    notify(localized(QStringLiteral("Copied"), QStringLiteral("Copiado"), QStringLiteral("已复制")),
           noticeDuration);
    m_scheduler.after(copiedBadgeDuration, this, [this] { setCopiedID(std::nullopt); });
    finish(true);
}

// Copies the card with the newest receivedAt among the live cards and Recent.
void Line::copyLatestScreenshot(CopyDone done) {
    VORMELIC_MAIN_THREAD_ONLY();
    std::optional<Pegged> latest;
    QList<Pegged> candidates = liveItems();
    candidates << m_recent;
    QList<QUrl> files;
    for (const Pegged &card : candidates)
        files << card.url;
    // A file in a folder that does not answer cannot be copied now: the latest one that can be is.
    const QList<SlowFolders::FileState> states = examineFiles(files);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Pegged &card = candidates[i];
        // states runs parallel to candidates. The comparison is strict, so on equal times the
        // earlier candidate stays, and live cards come before Recent ones.
        if (states[i] == SlowFolders::FileState::present && (!latest || card.receivedAt > latest->receivedAt))
            latest = card;
    }
    if (!latest) {
        notify(localized(QStringLiteral("No screenshot to copy"),
                         QStringLiteral("No hay captura para copiar"), QStringLiteral("暂无可复制的截图")),
               noticeDuration);
        if (done)
            done(false);
        return;
    }
    copyItems({*latest}, nullptr, std::move(done)); // an unreadable file says "Could not read the screenshot"
}

void Line::copyText(const QList<Pegged> &cards) {
    VORMELIC_MAIN_THREAD_ONLY();
    // A non-empty m_recognizing also serves as the busy flag: a second request is ignored until
    // finish empties the set.
    if (cards.isEmpty() || !m_recognizing.isEmpty())
        return;
    QSet<QUuid> ids;
    QList<QUrl> files;
    for (const Pegged &card : cards) {
        ids.insert(card.id);
        files << card.url;
    }
    setRecognizing(ids);
    notify(localized(QStringLiteral("Recognizing text…"), QStringLiteral("Reconociendo texto…"),
                     QStringLiteral("正在识别文字…")),
           progressNoticeDuration);

    // Every path after setRecognizing must end here, since a set left filled would block all later
    // text requests. Empty text is a success with its own notice, and leaves the pasteboard as it
    // was.
    const auto finish = [this](const Result<QString> &result) {
        setRecognizing({});
        if (!result) {
            qCWarning(lcLine).noquote() << "Text recognition failed:" << result.failure().describe();
            notify(result.failure().message, noticeDuration);
        } else if (!result.value().isEmpty()) {
            m_outputPasteboard.writeString(result.value());
            notify(localized(QStringLiteral("Text copied"), QStringLiteral("Texto copiado"),
                             QStringLiteral("文字已复制")),
                   noticeDuration);
        } else {
            notify(localized(QStringLiteral("No text found"), QStringLiteral("No se encontró texto"),
                             QStringLiteral("未识别到文字")),
                   noticeDuration);
        }
    };
    if (!m_textRecognizer) {
        finish(Failure{QStringLiteral("recognize text"),
                       0,
                       localized(QStringLiteral("Text recognition is not available"),
                                 QStringLiteral("El reconocimiento de texto no está disponible"),
                                 QStringLiteral("文字识别不可用")),
                       {}});
        return;
    }
    m_textRecognizer->recognize(files, this, finish);
}

// Gives all chosen cards the same state: if at least one is unpinned, all become pinned, otherwise
// all become unpinned. With two pinned and one unpinned, the first call pins the third and a
// second call unpins all three. Falling cards are left out.
void Line::togglePin(const QList<QUuid> &ids) {
    VORMELIC_MAIN_THREAD_ONLY();
    bool anyUnpinned = false;
    for (const Pegged &card : m_items)
        if (!card.falling && ids.contains(card.id) && !card.pinned)
            anyUnpinned = true;
    QList<Pegged> items = m_items;
    bool changed = false;
    for (Pegged &card : items) {
        // anyUnpinned is also the target state, so a card already in it is skipped and does not
        // count as a change.
        if (card.falling || !ids.contains(card.id) || card.pinned == anyUnpinned)
            continue;
        card.pinned = anyUnpinned;
        changed = true;
    }
    if (changed)
        setItems(std::move(items));
    enforceCapacity();
    save();
}

void Line::preview(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (const std::optional<Pegged> card = findCard(id); card && onPreview)
        onPreview({*card});
}

void Line::open(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    const std::optional<Pegged> card = findCard(id);
    if (!card)
        return;
    // A handler set in onOpenExternally takes the place of the workspace; with neither, nothing
    // happens. markup follows the same pattern.
    if (onOpenExternally)
        onOpenExternally(card->url);
    else if (m_workspace)
        m_workspace->open(card->url);
}

void Line::markup(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    const std::optional<Pegged> card = findCard(id);
    if (!card)
        return;
    if (onMarkup)
        onMarkup(card->url);
    else if (m_markup)
        m_markup->edit(card->url);
}

void Line::reveal(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (const std::optional<Pegged> card = findCard(id); card && m_workspace)
        m_workspace->reveal(card->url);
}

void Line::saveToDesktop(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    const Pegged *card = liveCard(id);
    if (!card)
        return;
    // Copied out of the card, because the pointer from liveCard refers to the line's own storage
    // and should not be relied on once the line changes.
    const QUrl url = card->url;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(desktop);
    const QUrl destination = uniqueURL(QUrl::fromLocalFile(desktop), url.fileName());
    noteOwnWrite(destination); // a watched Desktop must not take it for a new screenshot
    // QFile::rename does not overwrite: if the destination has been taken since uniqueURL looked,
    // it fails, and the card stays on the line with its file.
    if (!QFile::rename(url.toLocalFile(), destination.toLocalFile())) {
        qCWarning(lcLine).noquote() << "Move to the Desktop failed:" << url.toLocalFile() << "->"
                                    << destination.toLocalFile();
        notify(localized(QStringLiteral("Could not move “%1” to the Desktop").arg(url.fileName()),
                         QStringLiteral("No se pudo mover “%1” al Escritorio").arg(url.fileName()),
                         QStringLiteral("无法将“%1”移到桌面").arg(url.fileName())),
               noticeDuration);
        return;
    }
    // It is the user's file now, no longer the store's private one.
    if (!PrivateStorage::giveToUser(destination.toLocalFile()))
        qCWarning(lcLine).noquote() << "Could not give ordinary permissions to" << destination.toLocalFile();
    removeFromLine(id, true);
    save();
}

// Moves an entry from Recent back to the end of the line and selects it. Returns true only if it
// hangs there again. A full line or a silent folder leaves the entry in Recent; a missing file or
// a failed thumbnail drops it for good.
bool Line::restoreRecent(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    const auto entry =
        std::find_if(m_recent.cbegin(), m_recent.cend(), [&](const Pegged &e) { return e.id == id; });
    if (entry == m_recent.cend())
        return false;
    const QList<Pegged> live = liveItems();
    const bool allPinned = std::all_of(live.cbegin(), live.cend(), [](const Pegged &c) { return c.pinned; });
    // A full line refuses only when every live card is pinned. With a limit of 5 and five cards,
    // one of them unpinned, the restore goes on and enforceCapacity deals with the sixth.
    if (live.size() >= m_maxItems && allPinned) {
        notify(localized(QStringLiteral("Unpin a screenshot to make room"),
                         QStringLiteral("Desfija una captura para hacer espacio"),
                         QStringLiteral("请先取消固定一张截图，腾出位置")),
               noticeDuration);
        return false;
    }
    // A copy, since the iterator points into m_recent, which setRecent replaces below.
    Pegged card = *entry;
    const SlowFolders::FileState state = examineFiles({card.url}).constFirst();
    if (state == SlowFolders::FileState::unanswered) {
        // Kept in Recent: its folder may answer again.
        notify(folderUnavailableText(card.url), noticeDuration);
        return false;
    }
    QList<Pegged> recent = m_recent;
    recent.removeIf([&](const Pegged &e) { return e.id == id; });
    setRecent(std::move(recent));

    // An entry that still waits for its picture gets it from the decoding threads once it hangs.
    const bool loadLater = card.thumb.isNull() && m_thumbnailsInBackground;
    if (card.thumb.isNull() && !loadLater)
        card.thumb = cardThumbnail(card.url);
    // The entry has already left Recent, so this save records its removal.
    if ((card.thumb.isNull() && !loadLater) || state == SlowFolders::FileState::absent) {
        save();
        return false;
    }
    card.falling = false;
    card.flying = false;
    card.collectedAt = now();
    QList<Pegged> items = m_items;
    // m_items may still hold a card with this id, for instance one that is falling; removing it
    // first keeps ids unique.
    items.removeIf([&](const Pegged &c) { return c.id == id; });
    // Taken before the card is moved into the list, because loadThumbnail needs it afterwards.
    const QUrl url = card.url;
    items.append(std::move(card));
    setItems(std::move(items));
    if (loadLater)
        loadThumbnail(id, url);
    enforceCapacity();
    select(id, false, false);
    save();
    return true;
}
