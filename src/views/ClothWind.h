#pragma once

#include "ShotTypes.h"

#include <QDateTime>
#include <QSizeF>
#include <QTransform>
#include <QUuid>

#include <optional>

// The pose of a card swaying like cloth in a breeze. Pure and deterministic: the same card at the same moment
// always has the same pose, and cards with different identifiers move out of step.
struct ClothWindMotion {
    double angle = 0; // degrees about the card's top centre, clockwise on screen
    double fold = 0;  // degrees of a 3-D tilt about an axis along the top edge
    double shear = 0; // sideways shift per unit of distance below the top edge

    // The card's phase in radians, 0.00 ... 6.27, from its identifier's 16 bytes.
    static double phase(const QUuid &id);
    // The pose at `time` seconds for a card's phase, a sustained wind speed and a gust speed (metres per
    // second). Out-of-range, infinite or not-a-number winds are clamped to a calm or the strongest breeze.
    static ClothWindMotion sample(double time, double phase, double speed, double gust);
    // The sway's amplitude in degrees at `time`: it grows with the wind and pulses with the gusts.
    static double amplitude(double time, double speed, double gust);

    // Maps card coordinates (origin at the card's top-left, size `cardSize`) to the fluttering card: the
    // shear about the top edge, then the 3-D fold about the axis (1, 0.25, 0) seen with perspective 0.25,
    // then the rotation by `angle`, the last two anchored at the top centre.
    QTransform transform(QSizeF cardSize) const;
    // The affine map nearest to transform(cardSize) at the card's four corners (least squares). For a breeze
    // the fold's perspective bends the card by less than a pixel, and a bitmap is drawn through an affine map
    // many times faster than through a perspective one: the shelf paints the flutter with this.
    QTransform affineTransform(QSizeF cardSize) const;

    friend bool operator==(const ClothWindMotion &, const ClothWindMotion &) = default;
};

namespace Wind {

inline constexpr double defaultSpeed = 1.8; // the breeze without a fresh snapshot, metres per second
inline constexpr double defaultGust = 2.8;
inline constexpr double snapshotLifetime = 3600; // seconds a snapshot is used after it was received

// Seconds from 1 January 2001 00:00 UTC to `date`: the wind clock's epoch.
double referenceSeconds(const QDateTime &date);

// The snapshot when it was received from 0 to snapshotLifetime seconds (both inclusive) before `at`.
std::optional<WindWeatherSnapshot> freshSnapshot(const std::optional<WindWeatherSnapshot> &snapshot,
                                                 const QDateTime &at);

} // namespace Wind
