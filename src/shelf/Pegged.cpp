#include "Pegged.h"

#include <QRandomGenerator>

Pegged::Pegged(QUuid id, QUrl url, QImage thumb, bool pinned, QDateTime collectedAt,
               std::optional<QDateTime> receivedAt)
    : id(id)
    , url(std::move(url))
    , thumb(std::move(thumb))
    , pinned(pinned)
    , collectedAt(collectedAt)
    , receivedAt(receivedAt.value_or(collectedAt))
    , tilt(QRandomGenerator::global()->bounded(2 * maxTilt) - maxTilt) {}

bool operator==(const Pegged &a, const Pegged &b) {
    return a.id == b.id && a.pinned == b.pinned && a.falling == b.falling && a.flying == b.flying &&
           a.thumb.cacheKey() == b.thumb.cacheKey();
}
