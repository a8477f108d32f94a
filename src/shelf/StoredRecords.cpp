#include "StoredRecords.h"

#include "Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <limits>

namespace {
constexpr qint64 referenceDateOffsetSeconds = 978307200; // 2001-01-01T00:00:00Z in Unix time

std::optional<QUrl> urlFromJson(const QJsonValue &value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

std::optional<QDateTime> dateFromJson(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    return dateFromReferenceSeconds(value.toDouble());
}

QByteArray compact(const QJsonValue &value) {
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

std::optional<QJsonValue> parse(const QByteArray &data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

template <typename T> std::optional<QList<T>> listFromJson(const QJsonValue &value) {
    if (!value.isArray())
        return std::nullopt;
    QList<T> list;
    for (const QJsonValue &element : value.toArray()) {
        const std::optional<T> item = T::fromJson(element);
        if (!item)
            return std::nullopt;
        list << *item;
    }
    return list;
}

template <typename T> QJsonArray listToJson(const QList<T> &list) {
    QJsonArray array;
    for (const T &item : list)
        array.append(item.toJson());
    return array;
}
} // namespace

double secondsSinceReferenceDate(const QDateTime &date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateOffsetSeconds);
}

QDateTime dateFromReferenceSeconds(double seconds) {
    const double ms = (seconds + double(referenceDateOffsetSeconds)) * 1000.0;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
}

QString uuidString(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject StoredShot::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidString(id));
    object.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    object.insert(QStringLiteral("pinned"), pinned);
    object.insert(QStringLiteral("collectedAt"), secondsSinceReferenceDate(collectedAt));
    if (receivedAt)
        object.insert(QStringLiteral("receivedAt"), secondsSinceReferenceDate(*receivedAt));
    return object;
}

std::optional<StoredShot> StoredShot::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    // A Boolean another tool or an older file wrote as a word or a number still reads as one.
    const std::optional<bool> pinned = Defaults::boolean(object.value(QStringLiteral("pinned")).toVariant());
    if (!id.isString() || !pinned)
        return std::nullopt;
    StoredShot shot;
    shot.id = QUuid::fromString(id.toString());
    if (shot.id.isNull())
        return std::nullopt;
    const std::optional<QUrl> url = urlFromJson(object.value(QStringLiteral("url")));
    const std::optional<QDateTime> collected = dateFromJson(object.value(QStringLiteral("collectedAt")));
    if (!url || !collected)
        return std::nullopt;
    shot.url = *url;
    shot.pinned = *pinned;
    shot.collectedAt = *collected;
    if (object.contains(QStringLiteral("receivedAt"))) {
        const std::optional<QDateTime> received = dateFromJson(object.value(QStringLiteral("receivedAt")));
        if (!received)
            return std::nullopt;
        shot.receivedAt = received;
    }
    return shot;
}

QByteArray Library::encode() const {
    QJsonObject object;
    object.insert(QStringLiteral("hanging"), listToJson(hanging));
    object.insert(QStringLiteral("recent"), listToJson(recent));
    return compact(object);
}

std::optional<Library> Library::decode(const QByteArray &data, QStringList *problems) {
    const std::optional<QJsonValue> root = parse(data);
    if (!root || !root->isObject())
        return std::nullopt;
    const QJsonObject object = root->toObject();
    const QJsonValue hanging = object.value(QStringLiteral("hanging"));
    const QJsonValue recent = object.value(QStringLiteral("recent"));
    if (!hanging.isArray() && !recent.isArray())
        return std::nullopt;

    QStringList found;
    QSet<QUuid> seen;
    const auto read = [&](const QJsonValue &value, const QString &name) {
        QList<StoredShot> shots;
        if (!value.isArray()) {
            found << QStringLiteral("\"%1\" is missing or not a list").arg(name);
            return shots;
        }
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const std::optional<StoredShot> shot = StoredShot::fromJson(array.at(i));
            if (!shot) {
                found << QStringLiteral("\"%1\"[%2] cannot be read").arg(name).arg(i);
                continue;
            }
            if (seen.contains(shot->id)) {
                found << QStringLiteral("\"%1\"[%2] repeats the id %3")
                             .arg(name)
                             .arg(i)
                             .arg(uuidString(shot->id));
                continue;
            }
            seen.insert(shot->id);
            shots << *shot;
        }
        return shots;
    };
    Library library;
    library.hanging = read(hanging, QStringLiteral("hanging"));
    library.recent = read(recent, QStringLiteral("recent"));
    if (problems)
        *problems << found;
    return library;
}

QJsonObject UndoEntry::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("shot"), shot.toJson());
    object.insert(QStringLiteral("index"), index);
    object.insert(QStringLiteral("wasRecent"), wasRecent);
    if (trashedURL)
        object.insert(QStringLiteral("trashedURL"), trashedURL->toString(QUrl::FullyEncoded));
    return object;
}

std::optional<UndoEntry> UndoEntry::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<StoredShot> shot = StoredShot::fromJson(object.value(QStringLiteral("shot")));
    const QJsonValue index = object.value(QStringLiteral("index"));
    const std::optional<bool> wasRecent =
        Defaults::boolean(object.value(QStringLiteral("wasRecent")).toVariant());
    if (!shot || !index.isDouble() || !wasRecent)
        return std::nullopt;
    const double position = index.toDouble();
    if (position != std::floor(position) || position < 0 ||
        position > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    UndoEntry entry;
    entry.shot = *shot;
    entry.index = int(position);
    entry.wasRecent = *wasRecent;
    if (object.contains(QStringLiteral("trashedURL"))) {
        const std::optional<QUrl> trashed = urlFromJson(object.value(QStringLiteral("trashedURL")));
        if (!trashed)
            return std::nullopt;
        entry.trashedURL = trashed;
    }
    return entry;
}

QJsonObject UndoJournal::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("entries"), listToJson(entries));
    object.insert(QStringLiteral("expires"), secondsSinceReferenceDate(expires));
    return object;
}

std::optional<UndoJournal> UndoJournal::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    auto entries = listFromJson<UndoEntry>(object.value(QStringLiteral("entries")));
    const std::optional<QDateTime> expires = dateFromJson(object.value(QStringLiteral("expires")));
    if (!entries || !expires)
        return std::nullopt;
    return UndoJournal{*entries, *expires};
}

QByteArray UndoJournal::encode() const {
    return compact(toJson());
}

std::optional<UndoJournal> UndoJournal::decode(const QByteArray &data) {
    const std::optional<QJsonValue> root = parse(data);
    if (!root)
        return std::nullopt;
    return fromJson(*root);
}

QByteArray UndoJournal::encodeList(const QList<UndoJournal> &journals) {
    return compact(listToJson(journals));
}

std::optional<QList<UndoJournal>> UndoJournal::decodeList(const QByteArray &data) {
    const std::optional<QJsonValue> root = parse(data);
    if (!root)
        return std::nullopt;
    return listFromJson<UndoJournal>(*root);
}
