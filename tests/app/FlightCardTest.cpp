// The flying card drawn from its prepared copies looks like the card drawn straight from the screenshot
// through a rounded clip, frame after frame of a flight, in a transparent window and in a shaped one, at
// pixel densities 1 and 2; and a frame repaints no more than where the card was and is.
#include "FlightCard.h"
#include "CaptureFlight.h"
#include "StripedPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// A gradient under stripes and blocks: edges everywhere, so a blurred, shifted or stale card shows.
QImage detailedPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(40, 70, 140));
    gradient.setColorAt(1, QColor(230, 190, 150));
    QPainter(&image).fillRect(image.rect(), gradient);
    return withStripesAndBlocks(std::move(image), QColor(20, 20, 30), 48);
}

// The card drawn straight from the screenshot: the screenshot scaled well to the photo's size on every frame,
// drawn through an antialiased rounded clip over a face that fills the card (in a window without
// transparency, over the window's background).
void paintReference(QPainter &painter, const FlightPose &pose, const QImage &shot, QPointF topCentre,
                    double ratio) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(topCentre);
    painter.rotate(pose.angle);
    const QRectF card(-pose.size.width() / 2, 0, pose.size.width(), pose.size.height());
    QPainterPath outline;
    outline.addRoundedRect(card, pose.radius, pose.radius);
    painter.fillPath(outline, QColor::fromRgbF(0.97f, 0.97f, 0.97f, float(0.72 * pose.frame)));
    const QRectF photo = card.adjusted(pose.inset, pose.inset, -pose.inset, -pose.inset);
    QPainterPath photoPath;
    const double photoRadius = std::max(pose.radius - pose.inset, 0.0);
    photoPath.addRoundedRect(photo, photoRadius, photoRadius);
    painter.save();
    painter.setClipPath(photoPath);
    const QSizeF fill = QSizeF(shot.size()).scaled(photo.size(), Qt::KeepAspectRatioByExpanding);
    const QImage image =
        shot.scaled((fill * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(QRectF(photo.center() - QPointF(fill.width() / 2, fill.height() / 2), fill), image);
    painter.restore();
    painter.setOpacity(pose.frame);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5));
    painter.drawPath(outline);
    const QRectF clip(-FlightCard::clipWidth / 2, -FlightCard::clipAbove, FlightCard::clipWidth,
                      FlightCard::clipHeight);
    QLinearGradient metal(clip.topLeft(), clip.topRight());
    metal.setColorAt(0, QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    metal.setColorAt(0.35, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    metal.setColorAt(0.65, QColor::fromRgbF(0.82f, 0.82f, 0.82f));
    metal.setColorAt(1, QColor::fromRgbF(0.62f, 0.62f, 0.62f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.7f), 0.6));
    painter.setBrush(metal);
    painter.drawRoundedRect(clip, 3.5, 3.5);
    painter.restore();
}

// The picture seen a little out of focus (a 3 x 3 box blur): what stays of it when the sharpness of its
// edges is set aside, but not their place.
QImage softened(const QImage &image) {
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            int sum[4] = {}, n = 0;
            for (int dy = std::max(y - 1, 0); dy <= std::min(y + 1, source.height() - 1); ++dy) {
                const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(dy));
                for (int dx = std::max(x - 1, 0); dx <= std::min(x + 1, source.width() - 1); ++dx) {
                    const QRgb p = line[dx];
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p), ++n;
                }
            }
            out[x] = qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
        }
    }
    return result;
}

// How far two renderings are apart inside `where` (device pixels): the share of its pixels whose largest
// channel difference, out of focus, exceeds `threshold`, and the mean difference.
struct Difference {
    double shareOver = 0;
    double mean = 0;
};
Difference compare(const QImage &a, const QImage &b, const QRegion &where, int threshold = 40) {
    EXPECT_EQ(a.size(), b.size());
    // Only the part around `where` is looked at, so only that part is softened.
    const QRect around = where.boundingRect().adjusted(-1, -1, 1, 1).intersected(a.rect());
    const QImage x = softened(a.copy(around)), y = softened(b.copy(around));
    qint64 over = 0, pixels = 0;
    double sum = 0;
    for (const QRect &rect : where.translated(-around.topLeft()).intersected(x.rect()))
        for (int row = rect.top(); row <= rect.bottom(); ++row) {
            const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
            const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
            for (int column = rect.left(); column <= rect.right(); ++column) {
                const int d = std::max({std::abs(qRed(p[column]) - qRed(q[column])),
                                        std::abs(qGreen(p[column]) - qGreen(q[column])),
                                        std::abs(qBlue(p[column]) - qBlue(q[column])),
                                        std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
                over += d > threshold;
                sum += d;
                ++pixels;
            }
        }
    return {pixels ? double(over) / pixels : 0, pixels ? sum / pixels : 0};
}

struct Flight {
    QRectF from{40, 260, 1200, 675};
    QRectF to{600, 30, 144, 81};
    double tilt = 2.5;
};

class FlightCardPainting : public ::testing::TestWithParam<double> {
protected:
    // A window's backing store: `fill` where nothing has been painted yet.
    static QImage canvas(QSize logical, double ratio, const QColor &fill) {
        QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(fill);
        return image;
    }
    // Where a shaped window shows the card (device pixels), as the window's shape is made.
    static QRegion shape(const FlightPose &pose, QPointF topCentre, double ratio) {
        return QRegion(QTransform::fromScale(ratio, ratio)
                           .map(FlightCard::outline(pose))
                           .translated(topCentre * ratio)
                           .toFillPolygon()
                           .toPolygon());
    }

    // A flight's pictures look the same (the prepared copies are filtered twice and large frames take the
    // nearest pixel with hard edges): out of focus, hardly a pixel in a hundred differs clearly, where a card
    // two pixels off differs in several.
    static constexpr double sameShare = 0.015, sameMean = 6;

    // The frame of `pose` drawn from the prepared card looks like the card drawn straight from the
    // screenshot, in a transparent window and in a shaped one; in a shaped one it covers every pixel of an
    // older frame within the window's shape; and a card two pixels off is told apart.
    static void expectFrameLikeReference(const FlightCard &card, const QImage &shot, const Flight &flight,
                                         const FlightPose &pose, double ratio) {
        const QRect window = CaptureFlight::windowFor(flight.from, flight.to, flight.tilt, false);
        const QColor background(236, 236, 240);
        const QPointF at = pose.topCentre - QPointF(window.topLeft());
        const QRegion shown = shape(pose, at, ratio);
        for (const bool transparent : {true, false}) {
            SCOPED_TRACE(transparent ? "transparent" : "shaped");
            // The reference over a cleared window, or over the window's background.
            QImage expected = canvas(window.size(), ratio, transparent ? Qt::transparent : background);
            QPainter reference(&expected);
            paintReference(reference, pose, shot, at, ratio);
            reference.end();
            // The prepared card over a cleared window, or over stale pixels it must cover wherever the shape
            // shows the window.
            QImage painted =
                canvas(window.size(), ratio, transparent ? QColor(Qt::transparent) : Qt::magenta);
            QPainter painter(&painted);
            card.paint(painter, pose, at, ratio, transparent ? QColor() : background);
            painter.end();
            // A transparent window shows everything it holds: the card and a little around it.
            const QRegion where = transparent ? QRegion(shown.boundingRect().adjusted(-3, -3, 3, 3)) : shown;
            const Difference d = compare(painted, expected, where);
            EXPECT_LT(d.shareOver, sameShare);
            EXPECT_LT(d.mean, sameMean);
            if (!transparent) {
                int stale = 0;
                for (const QRect &rect : shown)
                    for (int y = rect.top(); y <= rect.bottom(); ++y)
                        for (int x = rect.left(); x <= rect.right(); ++x)
                            stale += painted.pixel(x, y) == QColor(Qt::magenta).rgb();
                EXPECT_EQ(stale, 0) << "pixels of an older frame show within the window's shape";
            }
            // A card two pixels off is told apart.
            FlightPose moved = pose;
            moved.topCentre += QPointF(2, 0);
            QImage off = canvas(window.size(), ratio, transparent ? Qt::transparent : background);
            QPainter offPainter(&off);
            card.paint(offPainter, moved, at + QPointF(2, 0), ratio, transparent ? QColor() : background);
            offPainter.end();
            EXPECT_GT(compare(off, expected, where).shareOver, sameShare);
        }
    }
};

} // namespace

TEST_P(FlightCardPainting, FramesOfAFlightLookLikeTheCardDrawnStraightFromTheScreenshot) {
    const double ratio = GetParam();
    const Flight flight;
    // What the program flies: the capture in the screen's pixels.
    const QImage shot = detailedPicture((flight.from.size() * ratio).toSize());
    const FlightCard card = FlightCard::prepare(shot, (flight.to.size() - QSizeF(8, 8)) * ratio);
    int largeFrames = 0;
    for (const double t : {0.0, 0.2, 0.35, 0.45, 0.55, 0.7, 0.85, 1.0}) {
        const FlightPose pose = CaptureFlight::flightPose(t, flight.from, flight.to, flight.tilt);
        largeFrames += pose.size.width() * pose.size.height() * ratio * ratio > FlightCard::fineArea;
        SCOPED_TRACE(testing::Message() << "t " << t);
        expectFrameLikeReference(card, shot, flight, pose, ratio);
    }
    // Both kinds of frame were looked at.
    EXPECT_GT(largeFrames, 0);
    EXPECT_LT(largeFrames, 8);
}

TEST_P(FlightCardPainting, FramesOfAFlightFromTheWholeScreenLookLikeTheCardDrawnStraightFromTheScreenshot) {
    // The largest frames there are: the whole screen captured and flown at the program's largest image, the
    // first of them far larger than the copy drawn from (at density 2, several times the pixels the other
    // frames have, sampled once for each square of 2 x 2 device pixels).
    const double ratio = GetParam();
    const Flight flight{QRectF(0, 0, 1920, 1080), QRectF(888, 40, 144, 81), 2.5};
    const QImage shot = detailedPicture(QSizeF(flight.from.size() * ratio)
                                            .scaled(3000, 3000, Qt::KeepAspectRatio)
                                            .toSize()
                                            .boundedTo((flight.from.size() * ratio).toSize()));
    const FlightCard card = FlightCard::prepare(shot, (flight.to.size() - QSizeF(8, 8)) * ratio);
    int coarseFrames = 0;
    for (const double t : {0.0, 0.2, 0.35, 0.5}) {
        const FlightPose pose = CaptureFlight::flightPose(t, flight.from, flight.to, flight.tilt);
        const QSizeF photo = pose.size - QSizeF(2 * pose.inset, 2 * pose.inset);
        coarseFrames += photo.width() * photo.height() * ratio * ratio > FlightCard::coarseArea;
        SCOPED_TRACE(testing::Message() << "t " << t);
        expectFrameLikeReference(card, shot, flight, pose, ratio);
    }
    // At density 2 the first frames are sampled coarsely, the later ones at every device pixel.
    if (ratio == 2) {
        EXPECT_GT(coarseFrames, 0);
        EXPECT_LT(coarseFrames, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(PixelDensities, FlightCardPainting, ::testing::Values(1.0, 2.0));

TEST(FlightCard, CopiesHalveDownToTheCardAndEndAtItsSize) {
    const QImage shot = detailedPicture(QSize(2400, 1350));
    const FlightCard card = FlightCard::prepare(shot, QSizeF(272, 146));
    const QList<QImage> &levels = card.levels();
    ASSERT_GE(levels.size(), 3);
    EXPECT_EQ(levels.front().size(), shot.size());
    for (qsizetype i = 1; i + 1 < levels.size(); ++i)
        EXPECT_EQ(levels[i].width(), levels[i - 1].width() / 2) << i;
    // The smallest copy fills the smallest photo exactly (the image's aspect kept, so the photo's wider
    // shape decides by its width).
    EXPECT_EQ(levels.back().width(), 272);
    EXPECT_NEAR(levels.back().height(), 272 * 1350 / 2400.0, 1);
    // Frames that read the nearest pixel also have a copy between the image and its first halving.
    EXPECT_NEAR(card.between().width(), 2400 / M_SQRT2, 1);
    EXPECT_NEAR(card.between().height(), 1350 / M_SQRT2, 1);
    // A halving averages: a fine checkerboard becomes its mean grey.
    QImage checker(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const FlightCard fine = FlightCard::prepare(checker, QSizeF(32, 32));
    ASSERT_EQ(fine.levels().size(), 2);
    const QRgb grey = fine.levels()[1].pixel(10, 10);
    EXPECT_NEAR(qRed(grey), 128, 1);
    EXPECT_NEAR(qBlue(grey), 128, 1);
    // A picture too small ever to be drawn that way has none.
    EXPECT_TRUE(fine.between().isNull());
}
