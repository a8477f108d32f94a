#pragma once

#include <QDateTime>
#include <QImage>
#include <QUrl>
#include <QUuid>

#include <optional>

// One card on the shelf or one entry of Recent.
struct Pegged {
    QUuid id;
    QUrl url;
    QImage thumb; // at most 480 pixels on its longest side; each rebuild is a new image
    bool pinned = false;
    QDateTime collectedAt; // when it last came onto the shelf or into Recent
    QDateTime receivedAt;  // when the image was received
    bool falling = false;  // playing its fall off the shelf; no longer counts as on the shelf
    bool flying = false;   // the capture flight towards it is still running
    double tilt = 0;       // resting tilt in degrees, -2.5 ... 2.5

    Pegged() = default;
    // Every card built here gets a fresh random tilt; copies keep theirs.
    Pegged(QUuid id, QUrl url, QImage thumb, bool pinned, QDateTime collectedAt,
           std::optional<QDateTime> receivedAt = std::nullopt);

    static constexpr double maxTilt = 2.5;

    // Cards compare by id, pinned, falling, flying and the identity of their thumbnail image.
    friend bool operator==(const Pegged &a, const Pegged &b);
};
