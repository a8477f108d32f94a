#include "ClothWind.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double strongestSpeed = 22;
constexpr double strongestGust = 28;
constexpr double gustPulseRate = 0.71; // radians per second
constexpr double gustShare = 0.65;
constexpr double maximumAmplitudeScale = 9;
constexpr double waveRate = 1.55;
constexpr double phaseLag = 0.42;
constexpr double shearPerDegree = 1.0 / 600;
constexpr double foldPerspective = 0.25;
} // namespace

double ClothWindMotion::phase(const QUuid &id) {
    const QByteArray bytes = id.toRfc4122();
    int sum = 0;
    for (int i = 0; i < bytes.size(); ++i)
        sum += (i + 1) * static_cast<unsigned char>(bytes[i]);
    return (sum % 628) / 100.0;
}

double ClothWindMotion::amplitude(double t, double speed, double gust) {
    const double s = std::isfinite(speed) && speed > 0 ? std::min(speed, strongestSpeed) : 0;
    const double g = std::min(std::max(std::isfinite(gust) ? gust : s, s), strongestGust);
    const double pulse = 0.5 * std::sin(gustPulseRate * t) + 0.5;
    const double effective = s + (g - s) * pulse * gustShare;
    return maximumAmplitudeScale * (1 - std::exp(-std::min(effective, strongestSpeed) / 10));
}

ClothWindMotion ClothWindMotion::sample(double t, double p, double speed, double gust) {
    const double amplitude = ClothWindMotion::amplitude(t, speed, gust);
    const double u = waveRate * t - phaseLag * p;
    ClothWindMotion pose;
    pose.angle =
        amplitude * (0.72 * std::sin(u) + 0.2 * std::sin(0.57 * u + p) + 0.08 * std::sin(1.91 * u + p));
    pose.fold = amplitude * (0.65 * std::sin(u - 0.55) + 0.22 * std::sin(2.4 * u + p));
    pose.shear = amplitude * shearPerDegree * std::sin(2.4 * u + p - 0.8);
    return pose;
}

QTransform ClothWindMotion::transform(QSizeF size) const {
    const double anchorX = size.width() / 2;
    const QTransform shearing(1, 0, 0, shear, 1, 0, 0, 0, 1); // x' = x + shear * y

    // Rodrigues rotation about the unit axis; a point of the flat card (z = 0) comes out at depth z', seen
    // through a perspective that enlarges what comes towards the viewer.
    const double length = std::hypot(1.0, 0.25);
    const double ux = 1 / length, uy = 0.25 / length;
    const double theta = fold * std::numbers::pi / 180;
    const double c = std::cos(theta), s = std::sin(theta), k = 1 - c;
    const double r00 = c + ux * ux * k, r01 = ux * uy * k, r10 = uy * ux * k, r11 = c + uy * uy * k;
    const double r20 = -uy * s, r21 = ux * s;
    const double depth = foldPerspective / std::max({size.width(), size.height(), 1.0});
    const QTransform folding(r00, r10, -depth * r20, r01, r11, -depth * r21, 0, 0, 1);

    QTransform turning;
    turning.rotate(angle);

    const QTransform toAnchor = QTransform::fromTranslate(-anchorX, 0);
    const QTransform back = QTransform::fromTranslate(anchorX, 0);
    return shearing * toAnchor * folding * turning * back;
}

QTransform ClothWindMotion::affineTransform(QSizeF size) const {
    const QTransform exact = transform(size);
    if (exact.type() <= QTransform::TxShear)
        return exact;
    const double w = std::max(size.width(), 1.0), h = std::max(size.height(), 1.0);
    const QPointF topLeft = exact.map(QPointF(0, 0)), topRight = exact.map(QPointF(w, 0));
    const QPointF bottomLeft = exact.map(QPointF(0, h)), bottomRight = exact.map(QPointF(w, h));
    // Over a rectangle's corners the least-squares fit has a closed form: the columns are the mean
    // differences across the rectangle, and the centre goes to the corners' mean.
    const QPointF across = (topRight + bottomRight - topLeft - bottomLeft) / (2 * w);
    const QPointF down = (bottomLeft + bottomRight - topLeft - topRight) / (2 * h);
    const QPointF centre = (topLeft + topRight + bottomLeft + bottomRight) / 4;
    const QPointF origin = centre - across * (w / 2) - down * (h / 2);
    return QTransform(across.x(), across.y(), down.x(), down.y(), origin.x(), origin.y());
}

namespace Wind {

double referenceSeconds(const QDateTime &date) {
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch.msecsTo(date) / 1000.0;
}

std::optional<WindWeatherSnapshot> freshSnapshot(const std::optional<WindWeatherSnapshot> &snapshot,
                                                 const QDateTime &at) {
    if (!snapshot || !snapshot->receivedAt.isValid())
        return std::nullopt;
    const qint64 age = snapshot->receivedAt.msecsTo(at);
    if (age < 0 || age > qint64(snapshotLifetime * 1000))
        return std::nullopt;
    return snapshot;
}

} // namespace Wind
