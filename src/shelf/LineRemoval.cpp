#include "Line.h"

#include "Languages.h"
#include "Log.h"
#include "MainThread.h"
#include "Thumbnail.h"
#include "Trash.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {
QString fileName(const QUrl &url) {
    return url.fileName();
}

QString trashFailureText(const QUrl &url) {
    return localized(QStringLiteral("Could not move “%1” to the Trash").arg(fileName(url)),
                     QStringLiteral("No se pudo mover “%1” a la Papelera").arg(fileName(url)),
                     QStringLiteral("无法将“%1”移到回收站").arg(fileName(url)));
}

QString fileExistsText(const QUrl &url) {
    return localized(
        QStringLiteral("“%1” could not be put back because a file with the same name already exists.")
            .arg(fileName(url)),
        QStringLiteral("No se pudo devolver “%1” porque ya existe un archivo con el mismo nombre.")
            .arg(fileName(url)),
        QStringLiteral("无法放回“%1”，因为已存在同名文件。").arg(fileName(url)));
}

QString putBackFailureText(const QUrl &url) {
    return localized(QStringLiteral("“%1” could not be put back from the Trash.").arg(fileName(url)),
                     QStringLiteral("No se pudo recuperar “%1” de la Papelera.").arg(fileName(url)),
                     QStringLiteral("无法从回收站放回“%1”。").arg(fileName(url)));
}

QString unreadableText(const QUrl &url) {
    return localized(
        QStringLiteral("“%1” could not be opened because it is not a readable image.").arg(fileName(url)),
        QStringLiteral("No se pudo abrir “%1” porque no es una imagen legible.").arg(fileName(url)),
        QStringLiteral("无法打开“%1”，因为它不是可读取的图片。").arg(fileName(url)));
}
} // namespace

bool Line::isInsideInbox(const QUrl &url) const {
    const QString inbox = QDir::cleanPath(m_inboxFolder.toLocalFile());
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (inbox.isEmpty() || !path.startsWith(inbox + u'/'))
        return false;
    // Reached through a symbolic link to a folder elsewhere, the file lies outside the inbox whatever its
    // path says: the folder it is really in decides (a link that is itself the card's file stays inside).
    const QString realInbox = QFileInfo(inbox).canonicalFilePath();
    const QString realFolder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !realInbox.isEmpty() && !realFolder.isEmpty() &&
           (realFolder == realInbox || realFolder.startsWith(realInbox + u'/'));
}

bool Line::isInInbox(const QUuid &id) const {
    VORMELIC_MAIN_THREAD_ONLY();
    if (const Pegged *card = liveCard(id))
        return isInsideInbox(card->url);
    for (const Pegged &entry : m_recent)
        if (entry.id == id)
            return isInsideInbox(entry.url);
    return false;
}

void Line::removeWithUndo(const QUuid &id, bool deletingFile, bool fromRecent) {
    VORMELIC_MAIN_THREAD_ONLY();
    std::optional<Pegged> card;
    int index = 0;
    const QList<Pegged> list = fromRecent ? m_recent : liveItems();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == id) {
            card = list[i];
            index = int(i);
            break;
        }
    }
    if (!card)
        return;

    std::optional<QUrl> trashedURL;
    if (deletingFile) {
        const Result<QUrl> trashed = trashWithDefault(card->url);
        if (!trashed) {
            qCWarning(lcLine).noquote() << "Move to Trash failed:" << trashed.failure().describe();
            notify(trashFailureText(card->url), noticeDuration);
            return;
        }
        trashedURL = trashed.value();
    }
    recordRemoval(*card, index, fromRecent, trashedURL);
}

void Line::recordRemoval(const Pegged &card, int index, bool fromRecent,
                         const std::optional<QUrl> &trashedURL) {
    const QUuid id = card.id;
    if (trashedURL)
        rememberTrashed(card, index, fromRecent, *trashedURL);
    m_undoEntries << UndoEntry{storedShot(card), index, fromRecent, trashedURL, card.thumb};
    if (fromRecent) {
        QList<Pegged> recent = m_recent;
        recent.removeIf([&](const Pegged &entry) { return entry.id == id; });
        setRecent(std::move(recent));
    } else {
        removeFromLine(id, false);
    }
    m_undoExpiry = now().addMSecs(qint64(undoWindow * 1000));
    scheduleUndoExpiry();
    save();
    notify(localized(QStringLiteral("Removed — Undo available for 10 seconds"),
                     QStringLiteral("Quitada — Deshacer durante 10 segundos"),
                     QStringLiteral("已移除，10 秒内可撤销")),
           removalNoticeDuration);
}

void Line::discardMany(const QList<QUuid> &ids) {
    VORMELIC_MAIN_THREAD_ONLY();
    const SaveBatch batch(*this);
    for (const QUuid &id : ids) {
        bool deletingFile = false;
        if (const Pegged *card = liveCard(id))
            deletingFile = isInsideInbox(card->url);
        else
            for (const Pegged &entry : m_recent)
                if (entry.id == id) {
                    deletingFile = isInsideInbox(entry.url);
                    break;
                }
        removeWithUndo(id, deletingFile, false);
    }
}

Status Line::putBack(const UndoEntry &entry) {
    if (!entry.trashedURL)
        return {};
    const QString original = entry.shot.url.toLocalFile();
    if (QFileInfo::exists(original) || QFileInfo(original).isSymLink())
        return Failure::fromErrno(QStringLiteral("put back from Trash"), EEXIST,
                                  fileExistsText(entry.shot.url));
    const Status moved = putBackFromTrash(entry.trashedURL->toLocalFile(), original);
    if (!moved) {
        const bool taken = moved.failure().errorNumber == EEXIST;
        Failure failure = moved.failure();
        failure.message = taken ? fileExistsText(entry.shot.url) : putBackFailureText(entry.shot.url);
        return failure;
    }
    return {};
}

void Line::undo() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_dragSessionID)
        return;
    pruneExpiredUndo();

    QDateTime newestRemoval = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const qint64 windowMs = qint64(undoWindow * 1000);
    if (!m_undoEntries.isEmpty())
        newestRemoval = m_undoExpiry.addMSecs(-windowMs);
    else if (!m_previousRemovalUndos.isEmpty())
        newestRemoval = m_previousRemovalUndos.last().expires.addMSecs(-windowMs);

    if (!m_reorderUndos.isEmpty() && m_reorderUndos.last().date > newestRemoval) {
        const ReorderUndo record = m_reorderUndos.takeLast();
        applyOrder(record.ids);
        scheduleUndoExpiry();
        save();
        notify(localized(QStringLiteral("Order restored"), QStringLiteral("Orden restaurado"),
                         QStringLiteral("排列已恢复")),
               noticeDuration);
        return;
    }

    if (m_undoEntries.isEmpty() && !m_previousRemovalUndos.isEmpty()) {
        const UndoJournal journal = m_previousRemovalUndos.takeLast();
        m_undoEntries = journal.entries;
        m_undoExpiry = journal.expires;
    }
    if (m_undoEntries.isEmpty() || now() >= m_undoExpiry) {
        m_undoEntries.clear();
        pruneExpiredUndo();
        scheduleUndoExpiry();
        return;
    }

    const SaveBatch batch(*this);
    QList<UndoEntry> failed;
    for (auto it = m_undoEntries.crbegin(); it != m_undoEntries.crend(); ++it) {
        const UndoEntry &entry = *it;
        Status status = putBack(entry);
        QImage thumb = entry.thumb;
        // Without the picture in memory the card comes back first and gets it from the decoding threads.
        const bool loadLater = thumb.isNull() && m_thumbnailsInBackground;
        if (status) {
            if (thumb.isNull() && !loadLater)
                thumb = cardThumbnail(entry.shot.url);
            const bool readable =
                (loadLater || !thumb.isNull()) && !knownAbsent({entry.shot.url}).constFirst();
            if (!readable)
                status = Failure{QStringLiteral("rebuild thumbnail"), 0, unreadableText(entry.shot.url), {}};
        }
        if (!status) {
            qCWarning(lcLine).noquote() << "Undo failed:" << status.failure().describe();
            UndoEntry kept = entry;
            // A file that did go back no longer lies in the Trash.
            if (status.failure().step == QStringLiteral("rebuild thumbnail"))
                kept.trashedURL.reset();
            failed << kept;
            notify(status.failure().message, noticeDuration);
            continue;
        }
        Pegged card(entry.shot.id, entry.shot.url, std::move(thumb), entry.shot.pinned,
                    entry.shot.collectedAt, entry.shot.receivedAt);
        QList<Pegged> items = m_items;
        items.removeIf([&](const Pegged &c) { return c.id == card.id; });
        QList<Pegged> recent = m_recent;
        recent.removeIf([&](const Pegged &c) { return c.id == card.id; });
        QList<Pegged> &target = entry.wasRecent ? recent : items;
        target.insert(std::min<qsizetype>(entry.index, target.size()), std::move(card));
        setItems(std::move(items));
        setRecent(std::move(recent));
        if (loadLater)
            loadThumbnail(entry.shot.id, entry.shot.url);
    }

    m_undoEntries = failed;
    if (!failed.isEmpty()) {
        scheduleUndoExpiry();
    } else {
        m_undoEntries.clear();
        pruneExpiredUndo();
        scheduleUndoExpiry();
        notify(localized(QStringLiteral("Restored"), QStringLiteral("Restaurada"), QStringLiteral("已恢复")),
               noticeDuration);
    }
    enforceCapacity();
    save();
}

void Line::removeTrashedWithUndo() {
    VORMELIC_MAIN_THREAD_ONLY();
    const SaveBatch batch(*this);
    const QList<Pegged> live = liveItems();
    QList<QUrl> files;
    for (const Pegged &card : live)
        files << card.url;
    const QList<bool> gone = knownAbsent(files);
    for (qsizetype i = 0, index = 0; i < live.size(); ++i, ++index) {
        const Pegged &card = live[i];
        if (!gone[i] || !m_canReadFile(card.url))
            continue;
        const std::optional<QUrl> trashed = m_findTrashed ? m_findTrashed(card.url) : std::nullopt;
        if (!trashed)
            continue;
        // Its position among the cards still on the shelf, as for any removal.
        recordRemoval(card, int(index), false, trashed);
        --index;
    }
}
