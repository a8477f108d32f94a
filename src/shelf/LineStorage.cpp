#include "Line.h"

#include "BackgroundThread.h"
#include "Defaults.h"
#include "FileErrors.h"
#include "Log.h"
#include "MainThread.h"
#include "Thumbnail.h"
#include "Trash.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <sys/stat.h>

namespace {
const QString libraryKey = QStringLiteral("libraryV2");
const QString legacyKey = QStringLiteral("pegged");
const QString undoJournalKey = QStringLiteral("undoJournal");
const QString previousUndosKey = QStringLiteral("previousRemovalUndos");
const QString handledInboxKey = QStringLiteral("inboxHandled");

// The path with symbolic links resolved where the file exists, else just made absolute and clean.
QString standardizedPath(const QString &path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool isOwnClipboardFileName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral(
        "^Clipboard-[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.png$"));
    return pattern.match(name).hasMatch();
}
} // namespace

QList<bool> Line::knownAbsent(const QList<QUrl> &urls) {
    QList<bool> absent;
    absent.reserve(urls.size());
    for (const SlowFolders::FileState state : examineFiles(urls))
        absent << (state == SlowFolders::FileState::absent);
    return absent;
}

bool Line::insideInbox(const QString &path) const {
    const QString inbox = QDir::cleanPath(m_inboxFolder.toLocalFile());
    const QString clean = QDir::cleanPath(path);
    return !inbox.isEmpty() && clean.startsWith(inbox) &&
           (clean.size() == inbox.size() || clean.at(inbox.size()) == u'/');
}

QString Line::resolvedPath(const QString &path) const {
    if (insideInbox(path))
        return standardizedPath(path);
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return SlowFolders::call<QString>(SlowFolders::folderOf(clean),
                                      [clean] { return standardizedPath(clean); })
        .value_or(clean);
}

// The same file, also when one of the paths goes through a symbolic link.
bool Line::samePath(const QString &a, const QString &b) const {
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    if (QFileInfo(a).fileName() != QFileInfo(b).fileName())
        return false;
    return resolvedPath(a) == resolvedPath(b);
}

QList<SlowFolders::FileState> Line::examineFiles(const QList<QUrl> &urls) {
    using SlowFolders::FileState;
    QList<FileState> states(urls.size(), FileState::unanswered);
    QStringList outside;
    QList<qsizetype> outsideIndex;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QString path = urls[i].toLocalFile();
        if (insideInbox(path)) {
            states[i] = m_examineFile(path); // the program's own folder
        } else {
            outside << path;
            outsideIndex << i;
        }
    }
    if (outside.isEmpty())
        return states;
    const QList<FileState> found = SlowFolders::examineAll(outside, m_examineFile, m_fileDeadline);
    QHash<QString, bool> answering;
    for (qsizetype k = 0; k < outside.size(); ++k) {
        states[outsideIndex[k]] = found[k];
        bool &folderAnswers = answering[SlowFolders::folderOf(outside[k])];
        folderAnswers = folderAnswers || found[k] != FileState::unanswered;
    }
    for (auto it = answering.cbegin(); it != answering.cend(); ++it) {
        const QString &folder = it.key();
        const bool answers = it.value();
        if (answers != m_unansweringFolders.contains(folder))
            continue; // as it was
        if (answers) {
            m_unansweringFolders.remove(folder);
        } else {
            m_unansweringFolders.insert(folder);
            qCWarning(lcLine).noquote() << "Shelf files in" << folder << "cannot be checked: no answer";
        }
        if (m_onFolderAnswering)
            m_onFolderAnswering(folder, answers);
    }
    return states;
}

StoredShot Line::storedShot(const Pegged &card) {
    return StoredShot{card.id, card.url, card.pinned, card.collectedAt, card.receivedAt};
}

Result<QUrl> Line::trashWithDefault(const QUrl &url) {
    if (m_trashFile)
        return m_trashFile(url);
    const Result<QString> trashed = moveToTrash(url.toLocalFile());
    if (!trashed)
        return trashed.failure();
    return QUrl::fromLocalFile(trashed.value());
}

Line::SaveBatch::SaveBatch(Line &line)
    : m_line(line)
    , m_writes(line.m_defaults) {
    ++m_line.m_saveBatchDepth;
}

Line::SaveBatch::~SaveBatch() {
    if (--m_line.m_saveBatchDepth > 0 || !m_line.m_saveDeferred)
        return;
    m_line.m_saveDeferred = false;
    m_line.writeLibrary();
}

void Line::restore() {
    QList<StoredShot> hanging;
    QList<StoredShot> recent;
    std::optional<Library> library;
    if (const std::optional<QByteArray> data = m_defaults.dataValue(libraryKey)) {
        QStringList problems;
        library = Library::decode(*data, &problems);
        for (const QString &problem : std::as_const(problems))
            qCWarning(lcLine).noquote() << "Stored library:" << problem << "- skipped";
        if (!library)
            qCWarning(lcLine) << "Stored library: not readable, the shelf comes from the path list";
    }
    const bool stored = library || m_defaults.contains(legacyKey);
    if (library) {
        hanging = library->hanging;
        recent = library->recent;
    } else {
        const QDateTime at = now();
        for (const QString &path : m_defaults.stringListValue(legacyKey).value_or(QStringList{}))
            hanging << StoredShot{QUuid::createUuid(), QUrl::fromLocalFile(path), false, at, at};
    }
    m_restorationOrder.clear();
    m_restorationOrder.reserve(hanging.size());
    for (qsizetype i = 0; i < hanging.size(); ++i)
        m_restorationOrder.insert(hanging[i].id, int(i));

    if (const std::optional<QStringList> names = m_defaults.stringListValue(handledInboxKey)) {
        m_handledInbox = HandledNames(*names);
    } else if (stored) {
        // A store from before the inbox's handled files were kept: what is older than the newest stored card
        // was seen then.
        QDateTime newest = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        for (const QList<StoredShot> *list : {&hanging, &recent})
            for (const StoredShot &shot : *list)
                newest = std::max({newest, shot.collectedAt, shot.receivedAt.value_or(shot.collectedAt)});
        seedHandledInbox(newest);
    }

    readHandledFolders();
    readPassedOverInbox();

    auto [items, deferredHanging] = restoreShots(hanging, true);
    auto [recentCards, deferredRecent] = restoreShots(recent);
    m_deferredHanging = deferredHanging;
    m_deferredRecent = deferredRecent;
    setItems(std::move(items));
    setRecent(std::move(recentCards));

    // An undo entry never names a card that is on the shelf or in Recent, nor one named before it: undoing it
    // would take that card away.
    QSet<QUuid> taken;
    for (const QList<StoredShot> *list : {&hanging, &recent})
        for (const StoredShot &shot : *list)
            taken.insert(shot.id);
    const auto settle = [&](QList<UndoEntry> &entries) {
        entries.removeIf([&](const UndoEntry &entry) {
            if (!taken.contains(entry.shot.id)) {
                taken.insert(entry.shot.id);
                return false;
            }
            qCWarning(lcLine).noquote()
                << "Stored undo journal: the id" << uuidString(entry.shot.id) << "is already taken - skipped";
            return true;
        });
    };

    const QDateTime current = now();
    if (const std::optional<QByteArray> data = m_defaults.dataValue(undoJournalKey)) {
        if (const auto journal = UndoJournal::decode(*data); journal && journal->expires > current) {
            m_undoEntries = journal->entries;
            m_undoExpiry = journal->expires;
            settle(m_undoEntries);
        }
    }
    if (const std::optional<QByteArray> data = m_defaults.dataValue(previousUndosKey)) {
        if (const auto journals = UndoJournal::decodeList(*data)) {
            for (auto it = journals->crbegin(); it != journals->crend(); ++it) {
                if (it->expires <= current)
                    continue;
                UndoJournal journal = *it;
                settle(journal.entries);
                if (!journal.entries.isEmpty())
                    m_previousRemovalUndos.prepend(journal);
            }
        }
    }
    scheduleUndoExpiry();
}

void Line::seedHandledInbox(const QDateTime &through) {
    const QDir inbox(m_inboxFolder.toLocalFile());
    const QFileInfoList files = inbox.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    QStringList names = m_handledInbox.list();
    for (const QFileInfo &file : files)
        if (file.lastModified() <= through)
            names << file.fileName();
    m_handledInbox = HandledNames(std::move(names));
}

std::optional<QString> Line::inboxName(const QUrl &url) const {
    if (!url.isLocalFile() || m_inboxFolder.isEmpty())
        return std::nullopt;
    const QFileInfo file(url.toLocalFile());
    const QString parent = QDir::cleanPath(file.absolutePath());
    const QString inbox = QDir::cleanPath(m_inboxFolder.toLocalFile());
    if (parent == inbox || resolvedPath(parent) == standardizedPath(inbox))
        return file.fileName();
    return std::nullopt;
}

bool Line::holdsFile(const QUrl &url) const {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    const auto shows = [&](const QUrl &held) {
        return held.isLocalFile() && samePath(held.toLocalFile(), path);
    };
    for (const Pegged &card : m_items)
        if (!card.falling && shows(card.url))
            return true;
    for (const auto &[card, quietly] : m_pendingHangs)
        if (shows(card.url))
            return true;
    for (const Pegged &entry : m_recent)
        if (shows(entry.url))
            return true;
    for (const QList<StoredShot> *list : {&m_deferredHanging, &m_deferredRecent})
        for (const StoredShot &shot : *list)
            if (shows(shot.url))
                return true;
    return m_ownWrites.contains(resolvedPath(path));
}

void Line::reloadHeldThumbnail(const QUrl &url) {
    VORMELIC_MAIN_THREAD_ONLY();
    const QString path = url.toLocalFile();
    const auto shown = [&](const QList<Pegged> &cards) -> std::optional<QUrl> {
        for (const Pegged &card : cards)
            if (!card.falling && card.url.isLocalFile() && samePath(card.url.toLocalFile(), path))
                return card.url;
        return std::nullopt;
    };
    QSet<QUrl> urls;
    for (const std::optional<QUrl> &held : {shown(m_items), shown(m_recent)})
        if (held)
            urls.insert(*held);
    for (const QUrl &held : std::as_const(urls))
        reloadThumbnail(held);
}

bool Line::hasHandled(const QUrl &url) const {
    VORMELIC_MAIN_THREAD_ONLY();
    // At start the inbox's owner asks about every file in it, and nearly all of them were handled before: one
    // look in the set of names answers those before the slower searches below.
    const std::optional<QString> name = inboxName(url);
    if (name && m_handledInbox.contains(*name))
        return true;
    if (url.isLocalFile()) {
        const QString path = QDir::cleanPath(url.toLocalFile());
        const auto folder = m_handledFolders.constFind(SlowFolders::folderOf(path));
        if (folder != m_handledFolders.cend() && folder->contains(path.mid(path.lastIndexOf(u'/') + 1)))
            return true;
    }
    if (holdsFile(url))
        return true;
    const QString path = url.toLocalFile();
    for (const UndoEntry &entry : m_undoEntries)
        if (samePath(entry.shot.url.toLocalFile(), path))
            return true;
    for (const UndoJournal &journal : m_previousRemovalUndos)
        for (const UndoEntry &entry : journal.entries)
            if (samePath(entry.shot.url.toLocalFile(), path))
                return true;
    return false;
}

void Line::noteOwnWrite(const QUrl &url) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!url.isLocalFile())
        return;
    m_ownWrites.insert(resolvedPath(url.toLocalFile()));
    if (const std::optional<QString> name = inboxName(url); name && m_handledInbox.insert(*name))
        m_defaults.set(handledInboxKey, m_handledInbox.list());
}

std::pair<QList<Pegged>, QList<StoredShot>> Line::restoreShots(const QList<StoredShot> &shots,
                                                               bool loadNewestFirst) {
    using SlowFolders::FileState;
    QList<std::pair<QUuid, QUrl>> loads;
    QList<Pegged> restored;
    QList<StoredShot> deferred;
    QList<bool> readable;
    QList<QUrl> examined;
    for (const StoredShot &shot : shots) {
        readable << m_canReadFile(shot.url);
        if (readable.last())
            examined << shot.url;
    }
    const QList<FileState> states = examineFiles(examined);
    qsizetype next = 0;
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const StoredShot &shot = shots[i];
        if (!readable[i]) {
            deferred << shot;
            continue;
        }
        const FileState state = states[next++];
        if (state == FileState::denied) {
            m_onReadDenied(shot.url);
            deferred << shot;
            continue;
        }
        if (state == FileState::absent)
            continue;
        if (state == FileState::unanswered) {
            // Kept as it is: a folder that does not answer says nothing about the file. Its picture comes
            // once a prune finds the folder answering.
            restored << Pegged(shot.id, shot.url, QImage(), shot.pinned, shot.collectedAt, shot.receivedAt);
            m_unexaminedThumbnails.insert(shot.id);
            continue;
        }
        if (m_thumbnailsInBackground) {
            restored << Pegged(shot.id, shot.url, QImage(), shot.pinned, shot.collectedAt, shot.receivedAt);
            loads.append({shot.id, shot.url}); // arrives once the card is in place
            continue;
        }
        QImage thumb = cardThumbnail(shot.url);
        if (thumb.isNull())
            continue;
        restored << Pegged(shot.id, shot.url, std::move(thumb), shot.pinned, shot.collectedAt,
                           shot.receivedAt);
    }
    // The pictures are read in the order asked for: the newest cards, which stay on a shelf too short for
    // all of them, are shown first.
    if (loadNewestFirst)
        std::reverse(loads.begin(), loads.end());
    for (const auto &[id, url] : std::as_const(loads))
        loadThumbnail(id, url);
    return {restored, deferred};
}

void Line::save() {
    if (m_saveBatchDepth > 0) {
        m_saveDeferred = true; // written once, when the batch ends
        return;
    }
    writeLibrary();
}

void Line::writeLibrary() {
    QList<StoredShot> hanging;
    hanging.reserve(m_items.size() + m_deferredHanging.size());
    for (const Pegged &card : m_items)
        if (!card.falling)
            hanging << storedShot(card);

    QList<StoredShot> deferred = m_deferredHanging;
    const auto orderOf = [this](const StoredShot &shot) {
        return m_restorationOrder.value(shot.id, std::numeric_limits<int>::max());
    };
    std::stable_sort(deferred.begin(), deferred.end(),
                     [&](const StoredShot &a, const StoredShot &b) { return orderOf(a) < orderOf(b); });
    for (const StoredShot &shot : deferred) {
        const auto known = m_restorationOrder.constFind(shot.id);
        if (known == m_restorationOrder.cend())
            hanging.append(shot);
        else
            hanging.insert(std::min<qsizetype>(*known, hanging.size()), shot);
    }

    QList<StoredShot> recent;
    recent.reserve(m_recent.size() + m_deferredRecent.size());
    for (const Pegged &entry : m_recent)
        recent << storedShot(entry);
    recent << m_deferredRecent;

    m_restorationOrder.clear();
    m_restorationOrder.reserve(hanging.size());
    QStringList paths;
    paths.reserve(hanging.size());
    for (qsizetype i = 0; i < hanging.size(); ++i) {
        m_restorationOrder.insert(hanging[i].id, int(i));
        paths << hanging[i].url.toLocalFile();
    }

    // Every inbox file on the shelf or in Recent counts as handled from now on.
    const QString inbox = QDir::cleanPath(m_inboxFolder.toLocalFile());
    const QString inboxResolved = standardizedPath(inbox);
    for (const QList<StoredShot> *list : {&hanging, &recent}) {
        for (const StoredShot &shot : *list) {
            const QString path = shot.url.toLocalFile();
            const qsizetype slash = path.lastIndexOf(u'/');
            if (slash <= 0)
                continue;
            const QString parent = QDir::cleanPath(path.left(slash));
            if (parent == inbox || parent == inboxResolved)
                m_handledInbox.insert(path.mid(slash + 1));
        }
    }
    tidyThumbnailCache(hanging, recent);
    const Defaults::Batch writes(m_defaults); // one write for the three keys
    m_defaults.set(libraryKey, Library{hanging, recent}.encode());
    m_defaults.set(legacyKey, paths);
    m_defaults.set(handledInboxKey, m_handledInbox.list()); // sorted as it is kept
}

void Line::restoreDeferredFiles() {
    VORMELIC_MAIN_THREAD_ONLY();
    const SaveBatch batch(*this);
    auto [cards, stillHanging] = restoreShots(m_deferredHanging);
    m_deferredHanging = stillHanging;
    auto [entries, stillRecent] = restoreShots(m_deferredRecent);
    m_deferredRecent = stillRecent;

    QSet<QUuid> present;
    for (const Pegged &card : m_items)
        present.insert(card.id);
    for (const Pegged &entry : m_recent)
        present.insert(entry.id);

    QList<Pegged> items = m_items;
    for (Pegged &card : cards)
        if (!present.contains(card.id))
            items << std::move(card);
    const auto orderOf = [this](const Pegged &card) {
        return m_restorationOrder.value(card.id, std::numeric_limits<int>::max());
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](const Pegged &a, const Pegged &b) { return orderOf(a) < orderOf(b); });
    setItems(std::move(items));

    QList<Pegged> recent = m_recent;
    for (Pegged &entry : entries)
        if (!present.contains(entry.id))
            recent << std::move(entry);
    setRecent(std::move(recent));

    enforceCapacity();
    save();
}

void Line::prune() {
    VORMELIC_MAIN_THREAD_ONLY();
    using SlowFolders::FileState;
    // Only an answer that the file is absent takes a card away: a folder that does not answer in time, or
    // one that refuses to be looked at, keeps its cards.
    QList<QUuid> ids;
    QList<QUrl> urls;
    QSet<QUuid> recentIDs;
    for (const Pegged &card : liveItems())
        if (m_canReadFile(card.url)) {
            ids << card.id;
            urls << card.url;
        }
    for (const Pegged &entry : m_recent)
        if (m_canReadFile(entry.url)) {
            ids << entry.id;
            urls << entry.url;
            recentIDs.insert(entry.id);
        }
    const QList<FileState> states = examineFiles(urls);
    QList<QUuid> goneCards;
    QSet<QUuid> goneRecent;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (states[i] == FileState::absent) {
            if (recentIDs.contains(ids[i]))
                goneRecent.insert(ids[i]);
            else
                goneCards << ids[i];
        } else if (states[i] == FileState::present && m_unexaminedThumbnails.remove(ids[i])) {
            reloadUnexamined(ids[i], urls[i]);
        }
    }
    if (goneCards.isEmpty() && goneRecent.isEmpty())
        return;
    const SaveBatch batch(*this);
    for (const QUuid &id : goneCards)
        removeFromLine(id, true);
    if (!goneRecent.isEmpty()) {
        QList<Pegged> recent = m_recent;
        recent.removeIf([&](const Pegged &entry) { return goneRecent.contains(entry.id); });
        setRecent(std::move(recent));
    }
    save();
}

void Line::reloadUnexamined(const QUuid &id, const QUrl &url) {
    if (m_thumbnailsInBackground) {
        loadThumbnail(id, url);
        return;
    }
    thumbnailLoaded(id, url, cardThumbnail(url));
}

namespace {

// What one inbox cleanup needs to know, copied out of the model so that its file work runs anywhere.
struct InboxSweep {
    QString folder;
    QStringList referenced; // paths of every card, entry, record and undo entry, as the model holds them
    QStringList handled;    // names of inbox files that were ever on the shelf or in Recent
    bool onlyOwnFiles = false;
    QDateTime now;
    qint64 retentionMs = 0;
    std::function<Result<QUrl>(const QUrl &)> trash;
};

// The names of every entry of a folder but "." and "..", read without a look at each entry (an inbox may
// hold thousands); nothing when the folder cannot be read to its end.
std::optional<QStringList> entryNames(const QString &folder) {
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        qCInfo(lcLine).noquote() << "Inbox cleanup: cannot list" << folder << "-" << std::strerror(errno);
        return std::nullopt;
    }
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QFile::decodeName(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        qCInfo(lcLine).noquote() << "Inbox cleanup: listing" << folder << "failed -" << std::strerror(error);
        return std::nullopt;
    }
    return names;
}

// Lists the inbox and moves to the Trash every file that was handled, is referenced by nothing and was last
// modified longer ago than the retention. Returns the handled names whose files are gone, or nothing when
// the inbox could not be listed.
std::optional<QStringList> sweepInbox(const InboxSweep &sweep) {
    const QDir inbox(sweep.folder);
    const std::optional<QStringList> listed = entryNames(sweep.folder);
    if (!listed)
        return std::nullopt;
    const QStringList &names = *listed;
    QSet<QString> referenced;
    for (const QString &path : sweep.referenced)
        referenced.insert(standardizedPath(path));
    const QSet<QString> present(names.cbegin(), names.cend());
    const QSet<QString> handled(sweep.handled.cbegin(), sweep.handled.cend());
    QStringList gone;
    for (const QString &name : sweep.handled)
        if (!present.contains(name))
            gone << name;
    for (const QString &name : names) {
        if (name.startsWith(u'.'))
            continue;
        if (!handled.contains(name))
            continue; // never on the shelf or in Recent: never trashed unseen
        if (sweep.onlyOwnFiles && !isOwnClipboardFileName(name))
            continue;
        const QString path = inbox.absoluteFilePath(name);
        if (referenced.contains(standardizedPath(path)))
            continue;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue; // symbolic links, folders and unreadable entries stay
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC)
                                       .addMSecs(info.st_mtim.tv_nsec / 1000000);
        if (modified.msecsTo(sweep.now) <= sweep.retentionMs)
            continue;
        const Result<QUrl> trashed = sweep.trash(QUrl::fromLocalFile(path));
        if (!trashed)
            qCCritical(lcLine).noquote() << "Inbox cleanup failed:" << trashed.failure().describe();
    }
    return gone;
}

} // namespace

void Line::cleanupInbox(const QDateTime &now) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_canReadFile(m_inboxFolder))
        return;
    const qint64 retentionMs = qint64(inboxRetentionSeconds * 1000);
    {
        const SaveBatch batch(*this);
        QList<Pegged> recent = m_recent;
        if (recent.removeIf(
                [&](const Pegged &entry) { return entry.collectedAt.msecsTo(now) > retentionMs; }) > 0) {
            setRecent(std::move(recent));
            save();
        }
    }

    // What is referenced at this moment stays referenced until the sweep is done: a file can only come to
    // be referenced anew by arriving, and an arrival is never an old handled file.
    InboxSweep sweep;
    sweep.folder = m_inboxFolder.toLocalFile();
    const auto reference = [&](const QUrl &url) { sweep.referenced << url.toLocalFile(); };
    for (const Pegged &card : liveItems())
        reference(card.url);
    for (const Pegged &entry : m_recent)
        reference(entry.url);
    for (const StoredShot &shot : m_deferredHanging)
        reference(shot.url);
    for (const StoredShot &shot : m_deferredRecent)
        reference(shot.url);
    for (const auto &[card, quietly] : m_pendingHangs)
        reference(card.url);
    for (const UndoEntry &entry : m_undoEntries)
        reference(entry.shot.url);
    for (const UndoJournal &journal : m_previousRemovalUndos)
        for (const UndoEntry &entry : journal.entries)
            reference(entry.shot.url);
    sweep.handled = m_handledInbox.list();
    sweep.onlyOwnFiles = m_onlyOwnInboxFiles;
    sweep.now = now;
    sweep.retentionMs = retentionMs;
    sweep.trash = m_trashFile ? m_trashFile : [](const QUrl &url) -> Result<QUrl> {
        const Result<QString> trashed = moveToTrash(url.toLocalFile());
        if (!trashed)
            return trashed.failure();
        return QUrl::fromLocalFile(trashed.value());
    };

    ++m_cleanupsInFlight;
    if (!m_inboxCleanupInBackground) {
        finishInboxCleanup(sweepInbox(sweep).value_or(QStringList()));
        return;
    }
    if (!m_cleanupPool) {
        m_cleanupPool = std::make_unique<QThreadPool>();
        m_cleanupPool->setObjectName(QStringLiteral("inbox-cleanup"));
        m_cleanupPool->setMaxThreadCount(1);
    }
    // The pool is waited for before the model goes; an outcome for a model that is gone is dropped.
    BackgroundThread::run(
        *m_cleanupPool, this,
        [sweep = std::move(sweep)] { return sweepInbox(sweep).value_or(QStringList()); },
        [](Line &line, const QStringList &gone) { line.finishInboxCleanup(gone); });
}

void Line::finishInboxCleanup(const QStringList &goneNames) {
    --m_cleanupsInFlight;
    {
        const SaveBatch batch(*this);
        // Handled names whose files have gone are forgotten, so that a new file of that name is a new
        // arrival.
        if (m_handledInbox.removeAll(QSet<QString>(goneNames.cbegin(), goneNames.cend())))
            m_defaults.set(handledInboxKey, m_handledInbox.list());
        save();
    }
    Q_EMIT inboxCleanupFinished();
}

void Line::setCanUndo(bool canUndo) {
    if (m_canUndo == canUndo)
        return;
    m_canUndo = canUndo;
    Q_EMIT canUndoChanged();
}

void Line::pruneExpiredUndo() {
    const QDateTime current = now();
    m_previousRemovalUndos.removeIf([&](const UndoJournal &journal) { return journal.expires <= current; });
    if (current >= m_undoExpiry)
        m_undoEntries.clear();
}

void Line::scheduleUndoExpiry() {
    m_undoTask.cancel();
    m_undoTask = {};
    setCanUndo(!m_undoEntries.isEmpty() || !m_previousRemovalUndos.isEmpty() || !m_reorderUndos.isEmpty());

    if (m_undoEntries.isEmpty())
        m_defaults.remove(undoJournalKey);
    else
        m_defaults.set(undoJournalKey, UndoJournal{m_undoEntries, m_undoExpiry}.encode());
    if (m_previousRemovalUndos.isEmpty())
        m_defaults.remove(previousUndosKey);
    else
        m_defaults.set(previousUndosKey, UndoJournal::encodeList(m_previousRemovalUndos));

    std::optional<QDateTime> earliest;
    for (const UndoJournal &journal : m_previousRemovalUndos)
        if (!earliest || journal.expires < *earliest)
            earliest = journal.expires;
    if (!m_undoEntries.isEmpty() && (!earliest || m_undoExpiry < *earliest))
        earliest = m_undoExpiry;
    if (!earliest)
        return;
    const double wait = std::max<qint64>(0, now().msecsTo(*earliest)) / 1000.0;
    m_undoTask = m_scheduler.after(wait, this, [this] {
        pruneExpiredUndo();
        scheduleUndoExpiry();
    });
}
