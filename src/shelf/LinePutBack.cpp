#include "Line.h"

#include "Defaults.h"
#include "Log.h"
#include "MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

// A card or Recent entry whose file the system moved to the Trash is remembered beyond its undo: when another
// program puts the file back (rename back and remove the .trashinfo, as trash-restore and file managers do),
// the file is that card again, not a new arrival, and the inbox cleanup leaves it alone.

namespace {
const QString trashedCardsKey = QStringLiteral("trashedCards");
// Records of files still in the Trash; the oldest are forgotten beyond this.
constexpr qsizetype maxTrashedCards = 1000;

struct FileStamp {
    qint64 size = -1;
    qint64 modifiedMs = -1;
};

// Size and modification time of a regular file (not following a symbolic link); none when there is none.
std::optional<FileStamp> stampOf(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{qint64(info.st_size),
                     qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000};
}

bool entryExists(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The same file, also through a symbolic link; the file system is asked only about paths of one name.
bool samePlace(const QString &a, const QString &b) {
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    if (QFileInfo(a).fileName() != QFileInfo(b).fileName())
        return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}
} // namespace

void Line::rememberTrashed(const Pegged &card, int index, bool fromRecent, const QUrl &trashedURL) {
    TrashedCard record{UndoEntry{storedShot(card), index, fromRecent, trashedURL, {}}, -1, -1};
    if (const std::optional<FileStamp> stamp = stampOf(trashedURL.toLocalFile())) {
        record.size = stamp->size;
        record.modifiedMs = stamp->modifiedMs;
    }
    const QString path = card.url.toLocalFile();
    m_trashedCards.removeIf([&](const TrashedCard &known) {
        return known.entry.shot.id == card.id || samePlace(known.entry.shot.url.toLocalFile(), path);
    });
    m_trashedCards << record;
    while (m_trashedCards.size() > maxTrashedCards)
        m_trashedCards.removeFirst();
    storeTrashedCards();
}

void Line::storeTrashedCards() {
    if (m_trashedCards.isEmpty()) {
        m_defaults.remove(trashedCardsKey);
        return;
    }
    QJsonArray list;
    for (const TrashedCard &record : std::as_const(m_trashedCards)) {
        QJsonObject object = record.entry.toJson();
        object.insert(QStringLiteral("size"), double(record.size));
        object.insert(QStringLiteral("modifiedMs"), double(record.modifiedMs));
        list.append(object);
    }
    m_defaults.set(trashedCardsKey, QJsonDocument(list).toJson(QJsonDocument::Compact));
}

bool Line::recognisePutBack(const QUrl &url) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!url.isLocalFile() || m_trashedCards.isEmpty() || !m_canReadFile(url))
        return false;
    const QString path = url.toLocalFile();
    const auto found =
        std::find_if(m_trashedCards.cbegin(), m_trashedCards.cend(),
                     [&](const TrashedCard &r) { return samePlace(r.entry.shot.url.toLocalFile(), path); });
    if (found == m_trashedCards.cend())
        return false;
    const TrashedCard record = *found;
    // Put back means: gone from where it went, here again, and the same file (a move keeps size and time).
    // Anything else of that name is another file.
    if (record.entry.trashedURL && entryExists(record.entry.trashedURL->toLocalFile()))
        return false;
    const std::optional<FileStamp> stamp = stampOf(path);
    if (!stamp ||
        (record.size >= 0 && (stamp->size != record.size || stamp->modifiedMs != record.modifiedMs)))
        return false;

    const SaveBatch batch(*this);
    m_trashedCards.removeAt(found - m_trashedCards.cbegin());
    storeTrashedCards();
    const QUuid id = record.entry.shot.id;
    // Its undo would now find the place taken: the card is back already.
    const auto named = [&](const UndoEntry &entry) { return entry.shot.id == id; };
    bool undoChanged = m_undoEntries.removeIf(named) > 0;
    for (UndoJournal &journal : m_previousRemovalUndos)
        undoChanged = journal.entries.removeIf(named) > 0 || undoChanged;
    m_previousRemovalUndos.removeIf([](const UndoJournal &journal) { return journal.entries.isEmpty(); });
    if (undoChanged)
        scheduleUndoExpiry();

    const auto has = [&](const QList<Pegged> &cards) {
        return std::any_of(cards.cbegin(), cards.cend(),
                           [&](const Pegged &card) { return card.id == id && !card.falling; });
    };
    if (has(m_items) || has(m_recent))
        return true; // an undo brought it back already

    StoredShot shot = record.entry.shot;
    shot.collectedAt = now(); // back on the shelf or in Recent from now on, as it was taken down once
    auto [restored, deferred] = restoreShots({shot});
    if (restored.isEmpty()) {
        qCWarning(lcLine).noquote() << "Put back from the Trash:" << path << "gives no picture; taken as new";
        return false;
    }
    QList<Pegged> items = m_items;
    items.removeIf([&](const Pegged &card) { return card.id == id; });
    QList<Pegged> recent = m_recent;
    recent.removeIf([&](const Pegged &card) { return card.id == id; });
    QList<Pegged> &target = record.entry.wasRecent ? recent : items;
    target.insert(std::min<qsizetype>(record.entry.index, target.size()), restored.takeFirst());
    setItems(std::move(items));
    setRecent(std::move(recent));
    qCInfo(lcLine).noquote() << "Put back from the Trash by another program:" << path
                             << (record.entry.wasRecent ? "back in Recent" : "back on the shelf");
    enforceCapacity();
    save();
    return true;
}

void Line::recognisePutBackFiles() {
    if (const std::optional<QByteArray> data = m_defaults.dataValue(trashedCardsKey)) {
        const QJsonArray list = QJsonDocument::fromJson(*data).array();
        for (const QJsonValue &value : list) {
            const std::optional<UndoEntry> entry = UndoEntry::fromJson(value);
            if (!entry || !entry->trashedURL)
                continue;
            const QJsonObject object = value.toObject();
            m_trashedCards << TrashedCard{*entry, qint64(object.value(QStringLiteral("size")).toDouble(-1)),
                                          qint64(object.value(QStringLiteral("modifiedMs")).toDouble(-1))};
        }
    }
    const QList<TrashedCard> records = m_trashedCards;
    for (const TrashedCard &record : records) {
        const QUrl url = record.entry.shot.url;
        if (entryExists(record.entry.trashedURL->toLocalFile()))
            continue; // still in the Trash
        if (!entryExists(url.toLocalFile())) {
            // Emptied from the Trash, or put back and gone again: nothing to recognise any more.
            m_trashedCards.removeIf(
                [&](const TrashedCard &r) { return r.entry.shot.id == record.entry.shot.id; });
            continue;
        }
        recognisePutBack(url);
    }
    storeTrashedCards();
}
