/*
 * Pins the numbers behind the swaying of cards in the wind. An identifier gives a phase; time,
 * phase, speed and gust give a pose made of angle, fold and shear; and the pose becomes a
 * transform for a card of a given size, either exact or affine. Time is passed in as a plain
 * number, so the poses are checked without a clock. Further checks cover unusable wind values, the
 * upper limit and the age at which a weather snapshot stops counting.
 */
#include "ClothWind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {
// fromRfc4122 takes the bytes in order, so element i of the array is byte i of the identifier. The
// weighted sums below rely on that.
QUuid uuidOfBytes(const std::array<unsigned char, 16> &bytes) {
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), 16));
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(ClothWindTest, PhaseComesFromTheIdentifiersBytes) {
    std::array<unsigned char, 16> ascending{};
    // With byte i weighted by i + 1, the sum of i * (i + 1) for i from 0 to 15 is 1360.
    for (int i = 0; i < 16; ++i)
        ascending[i] = static_cast<unsigned char>(i);
    std::array<unsigned char, 16> full{};
    full.fill(0xFF);
    std::array<unsigned char, 16> zero{};
    std::array<unsigned char, 16> last{};
    last[15] = 1; // weight 16

    // The expected phases are the sum's remainder by 628, divided by 100: 1360 - 2 * 628 = 104
    // gives 1.04, and 34680 - 55 * 628 = 140 gives 1.40.
    EXPECT_NEAR(ClothWindMotion::phase(uuidOfBytes(ascending)), 1.04, 1e-12); // S = 1360
    EXPECT_NEAR(ClothWindMotion::phase(uuidOfBytes(full)), 1.40, 1e-12);      // S = 34680
    EXPECT_EQ(ClothWindMotion::phase(uuidOfBytes(zero)), 0);
    EXPECT_NEAR(ClothWindMotion::phase(uuidOfBytes(last)), 0.16, 1e-12);
    // Random identifiers can be checked for their range only. The largest remainder, 627, gives
    // 6.27, just under a full turn of 2π.
    for (int i = 0; i < 200; ++i) {
        const double phase = ClothWindMotion::phase(QUuid::createUuid());
        EXPECT_GE(phase, 0);
        EXPECT_LE(phase, 6.27);
    }
}

TEST(ClothWindTest, WorkedSamplesOfTheDefaultBreeze) {
    // The value fits 9 * (1 - exp(-s / 10)) with a strength s of 1.8 + 0.65 * (2.8 - 1.8) * 0.5 =
    // 2.125, the pulse standing halfway at time 0.
    EXPECT_NEAR(ClothWindMotion::amplitude(0, 1.8, 2.8), 1.72296, 1e-5);
    const ClothWindMotion atStart = ClothWindMotion::sample(0, 0, 1.8, 2.8);
    EXPECT_NEAR(atStart.angle, 0, 1e-12);
    EXPECT_NEAR(atStart.fold, -0.58537, 1e-5);
    EXPECT_NEAR(atStart.shear, -0.0020600, 1e-7);

    EXPECT_NEAR(ClothWindMotion::amplitude(1, 1.8, 2.8), 1.87550, 1e-5);
    const ClothWindMotion later = ClothWindMotion::sample(1, 1, 1.8, 2.8);
    EXPECT_NEAR(later.angle, 1.59287, 1e-5);
    EXPECT_NEAR(later.fold, 0.44528, 1e-5);
    EXPECT_NEAR(later.shear, 0.00071138, 1e-8);
}

TEST(ClothWindTest, TheDefaultBreezePulsesBetweenItsBounds) {
    double lowest = INFINITY, highest = 0;
    // One full cycle of the pulse, about 8.85 s. The 2000 steps come close enough to both extremes
    // for the tolerance of 1e-4.
    const double period = 2 * std::numbers::pi / 0.71;
    for (int i = 0; i <= 2000; ++i) {
        const double t = period * i / 2000;
        const double a = ClothWindMotion::amplitude(t, Wind::defaultSpeed, Wind::defaultGust);
        lowest = std::min(lowest, a), highest = std::max(highest, a);
        // The sums' weights bound each field by the amplitude.
        const ClothWindMotion pose = ClothWindMotion::sample(t, 2.5, Wind::defaultSpeed, Wind::defaultGust);
        EXPECT_LE(std::abs(pose.angle), a + 1e-12);
        EXPECT_LE(std::abs(pose.fold), 0.87 * a + 1e-12);
        EXPECT_LE(std::abs(pose.shear), a / 600 + 1e-12);
    }
    // The trough is the bare speed, 9 * (1 - exp(-0.18)) = 1.4826. The crest belongs to a strength
    // of 2.45, so 0.65 of the gust's excess over the speed is added at most.
    EXPECT_NEAR(lowest, 1.4826, 1e-4);
    EXPECT_NEAR(highest, 1.9557, 1e-4);
}

TEST(ClothWindTest, CalmAndUnusableWindGiveTheRestPose) {
    struct Case {
        double speed, gust;
    };
    for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{notANumber, -1}, Case{-infinity, 0.0},
                         Case{notANumber, notANumber}, Case{infinity, notANumber}}) {
        for (double t : {0.0, 1.3, 77.7}) {
            // Exact equality also catches a not-a-number that leaks into a field, because it would
            // not compare equal to the rest pose.
            EXPECT_EQ(ClothWindMotion::sample(t, 1, c.speed, c.gust), ClothWindMotion())
                << c.speed << " " << c.gust << " at " << t;
        }
    }
}

TEST(ClothWindTest, StrongWindIsClampedToTheStrongestBreeze) {
    // The strength stops at 22, so here the gust adds no pulse and the amplitude is the same at
    // each of the times.
    const double maximum = 9 * (1 - std::exp(-2.2));
    EXPECT_NEAR(maximum, 8.0028, 1e-4);
    for (double t : {0.0, 1.0, 2.2, 4.4, 6.6}) {
        EXPECT_NEAR(ClothWindMotion::amplitude(t, 30, 40), maximum, 1e-12);
        EXPECT_EQ(ClothWindMotion::sample(t, 0.7, 30, 40), ClothWindMotion::sample(t, 0.7, 22, 28));
    }
}

TEST(ClothWindTest, AGustBelowTheSpeedOrNotANumberMeansNoPulse) {
    for (double t : {0.0, 2.0, 5.0}) {
        // Without a usable gust the amplitude no longer depends on time: a speed of 5 gives about
        // 3.54 throughout.
        const double steady = 9 * (1 - std::exp(-0.5));
        EXPECT_NEAR(ClothWindMotion::amplitude(t, 5, 3), steady, 1e-12);
        EXPECT_NEAR(ClothWindMotion::amplitude(t, 5, notANumber), steady, 1e-12);
        EXPECT_EQ(ClothWindMotion::sample(t, 2, 5, 1), ClothWindMotion::sample(t, 2, 5, 5));
        // Speed beyond the clamp with a not-a-number gust: the gust follows the clamped speed.
        EXPECT_EQ(ClothWindMotion::sample(t, 2, 50, notANumber), ClothWindMotion::sample(t, 2, 22, 22));
    }
}

TEST(ClothWindTest, NeighbouringPhasesMoveOutOfStep) {
    double largestGap = 0;
    // The phases 0.5 and 3.5 are nearly half a turn apart. Their angles may meet now and then, so
    // the largest gap over ten seconds is what counts.
    for (int i = 0; i < 100; ++i) {
        const double t = i * 0.1;
        largestGap = std::max(largestGap, std::abs(ClothWindMotion::sample(t, 0.5, 1.8, 2.8).angle -
                                                   ClothWindMotion::sample(t, 3.5, 1.8, 2.8).angle));
    }
    EXPECT_GT(largestGap, 1.5);
}

TEST(ClothWindTest, ReferenceSecondsCountFrom2001) {
    EXPECT_EQ(Wind::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0);
    EXPECT_EQ(Wind::referenceSeconds(QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1), Qt::UTC)), 86401);
    // Instants before the start of 2001 are negative, and milliseconds are kept as fractions.
    EXPECT_EQ(Wind::referenceSeconds(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), Qt::UTC)), -0.5);
    // A local time of the same instant counts the same.
    const QDateTime utc(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(Wind::referenceSeconds(utc.toLocalTime()), Wind::referenceSeconds(utc));
}

TEST(ClothWindTest, SnapshotsAreUsedForAnHourAfterTheyArrive) {
    const QDateTime now(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    const auto snapshot = [](QDateTime received) {
        return std::optional<WindWeatherSnapshot>(WindWeatherSnapshot{6, 9, 14, 3, received});
    };
    EXPECT_TRUE(Wind::freshSnapshot(snapshot(now), now));
    // The hour is inclusive: a snapshot exactly 3600 s old still counts, one a millisecond older
    // does not.
    EXPECT_TRUE(Wind::freshSnapshot(snapshot(now.addSecs(-3600)), now));
    EXPECT_FALSE(Wind::freshSnapshot(snapshot(now.addMSecs(-3600001)), now));
    EXPECT_FALSE(Wind::freshSnapshot(snapshot(now.addMSecs(1)), now)); // dated after the frame
    EXPECT_FALSE(Wind::freshSnapshot(snapshot(QDateTime()), now));
    EXPECT_FALSE(Wind::freshSnapshot(std::nullopt, now));
    EXPECT_EQ(Wind::freshSnapshot(snapshot(now.addSecs(-60)), now)->speed, 6);
}

TEST(ClothWindTest, FlutterTransformKeepsTheTopCentreAndMovesLowerRows) {
    const QSizeF size(144, 100);
    const QPointF topCentre(72, 0);
    const QPointF bottomCentre(72, 100);
    EXPECT_TRUE(ClothWindMotion().transform(size).isIdentity());

    // Shear: the top edge stays, lower rows move sideways in proportion to their depth.
    const QTransform shear = ClothWindMotion{0, 0, 0.01}.transform(size);
    // A shear of 0.01 moves a point sideways by 0.01 times its depth: by 1 at depth 100 and by 0.5
    // at depth 50.
    EXPECT_EQ(shear.map(QPointF(10, 0)), QPointF(10, 0));
    EXPECT_NEAR(shear.map(bottomCentre).x(), 73, 1e-9);
    EXPECT_NEAR(shear.map(QPointF(0, 50)).x(), 0.5, 1e-9);

    // Angle: clockwise on screen about the top centre, so the bottom swings to the left for a positive angle.
    const QTransform turn = ClothWindMotion{10, 0, 0}.transform(size);
    const QPointF turned = turn.map(bottomCentre);
    EXPECT_NEAR(turn.map(topCentre).x(), 72, 1e-9);
    EXPECT_NEAR(turn.map(topCentre).y(), 0, 1e-9);
    // Ten degrees take the bottom centre from (72, 100) to about (54.6, 98.5).
    EXPECT_NEAR(turned.x(), 72 - 100 * std::sin(10 * std::numbers::pi / 180), 1e-9);
    EXPECT_NEAR(turned.y(), 100 * std::cos(10 * std::numbers::pi / 180), 1e-9);

    // Fold: anchored at the top centre; the lower edge moves, and only a little for a breeze-sized tilt.
    const QTransform fold = ClothWindMotion{0, 5, 0}.transform(size);
    EXPECT_NEAR(fold.map(topCentre).x(), 72, 1e-9);
    EXPECT_NEAR(fold.map(topCentre).y(), 0, 1e-9);
    const QPointF folded = fold.map(bottomCentre);
    EXPECT_GT(QLineF(folded, bottomCentre).length(), 0.1);
    EXPECT_LT(QLineF(folded, bottomCentre).length(), 10);
}

TEST(ClothWindTest, AffineFlutterStaysWithinAFractionOfAPixelOfThePerspectiveOne) {
    const QSizeF size(144, 112);
    // Maps a 9 by 9 grid over the card, edges included, through both transforms and returns the
    // largest distance between the two results for one point.
    const auto largestGap = [&](const ClothWindMotion &pose) {
        const QTransform exact = pose.transform(size), affine = pose.affineTransform(size);
        double gap = 0;
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const QPointF point(size.width() * i / 8, size.height() * j / 8);
                gap = std::max(gap, QLineF(exact.map(point), affine.map(point)).length());
            }
        return gap;
    };
    struct Case {
        ClothWindMotion pose;
        double within; // pixels
    };
    const Case cases[] = {
        {{0, 0, 0}, 1e-9},        {{3, 0, 0.002}, 1e-9},       // no fold: already affine, kept as it is
        {{1.9, 1.7, 0.003}, 0.3}, {{-1.9, -1.7, -0.003}, 0.3}, // the default breeze at its widest
        {{8, 7, 0.013}, 1.2},     {{-8, -7, -0.013}, 1.2},     // the strongest wind a snapshot can bring
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.pose.affineTransform(size).isAffine());
        EXPECT_LE(largestGap(c.pose), c.within) << c.pose.angle << " " << c.pose.fold;
    }
    // The fit keeps what the fold does on the whole: the lower edge still moves with it.
    const ClothWindMotion folded{0, 5, 0};
    EXPECT_GT(QLineF(folded.affineTransform(size).map(QPointF(72, 112)), QPointF(72, 112)).length(), 0.1);
}
