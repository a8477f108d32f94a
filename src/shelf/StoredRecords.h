#pragma once

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// Stored forms of the shelf and of the removal-undo journal. JSON conventions: dates are seconds since
// 2001-01-01 00:00:00 UTC (a double), UUIDs upper-case strings, URLs absolute strings, absent optionals
// left out. A missing required key or a value of the wrong type makes a record undecodable. A library is read
// record by record: a record that cannot be read, or repeats an id already read, is skipped alone (and named
// in `problems`), so one damaged record never costs the rest of the shelf, its pins or Recent.

double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);
QString uuidString(const QUuid &id);

struct StoredShot {
    QUuid id;
    QUrl url;
    bool pinned = false;
    QDateTime collectedAt;
    std::optional<QDateTime> receivedAt;

    QJsonObject toJson() const;
    static std::optional<StoredShot> fromJson(const QJsonValue &value);
};

struct Library {
    QList<StoredShot> hanging;
    QList<StoredShot> recent;

    QByteArray encode() const;
    // Nothing only when the data is not a JSON object or holds neither list; a list that is missing or not an
    // array reads as empty. Skipped records and lists are described in `problems`.
    static std::optional<Library> decode(const QByteArray &data, QStringList *problems = nullptr);
};

struct UndoEntry {
    StoredShot shot;
    int index = 0;
    bool wasRecent = false;
    std::optional<QUrl> trashedURL;
    // Kept in memory only: the picture the card showed, so putting it back needs no decode. Empty for an
    // entry read back from the journal after a restart.
    QImage thumb{};

    QJsonObject toJson() const;
    static std::optional<UndoEntry> fromJson(const QJsonValue &value);
};

struct UndoJournal {
    QList<UndoEntry> entries;
    QDateTime expires;

    QJsonObject toJson() const;
    static std::optional<UndoJournal> fromJson(const QJsonValue &value);
    QByteArray encode() const;
    static std::optional<UndoJournal> decode(const QByteArray &data);
    static QByteArray encodeList(const QList<UndoJournal> &journals);
    static std::optional<QList<UndoJournal>> decodeList(const QByteArray &data);
};
