// The rope's bitmap, made column by column, against the same rope stroked by the painter.
#include "RopePicture.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage stroked(double width, double ratio) {
    const QRectF area = RopePicture::area(width);
    QImage image((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-area.topLeft());
    RopePicture::stroke(painter, width);
    return image;
}

// Per column: the alpha-weighted mean row of the rope (where it lies) and its summed alpha (how much of it).
struct Column {
    double centre = 0;
    double ink = 0;
};
Column column(const QImage &image, int x) {
    Column c;
    for (int y = 0; y < image.height(); ++y) {
        const double a = qAlpha(image.pixel(x, y)) / 255.0;
        c.centre += a * (y + 0.5);
        c.ink += a;
    }
    if (c.ink > 0)
        c.centre /= c.ink;
    return c;
}

} // namespace

TEST(RopePicture, BitmapMatchesTheStrokedRopeAtEveryWidthAndDensity) {
    for (const double width : {300.0, 1000.0, 1666.0, 2014.0, 3840.0}) {
        for (const double ratio : {1.0, 1.5, 2.0}) {
            const QImage bitmap = RopePicture::bitmap(width, ratio), exact = stroked(width, ratio);
            ASSERT_EQ(bitmap.size(), exact.size()) << width << " " << ratio;
            EXPECT_EQ(bitmap.devicePixelRatio(), ratio);
            double worstPlace = 0, worstInk = 0, worstPixel = 0;
            // Columns across the whole rope, the faded ends included.
            for (int x = 0; x < bitmap.width(); x += 7) {
                const Column a = column(bitmap, x), b = column(exact, x);
                worstInk = std::max(worstInk, std::abs(a.ink - b.ink));
                if (b.ink > 0.5)
                    worstPlace = std::max(worstPlace, std::abs(a.centre - b.centre));
                for (int y = 0; y < bitmap.height(); ++y) {
                    const QRgb p = bitmap.pixel(x, y), q = exact.pixel(x, y);
                    worstPixel = std::max<double>(
                        {worstPixel, double(std::abs(qAlpha(p) - qAlpha(q))),
                         double(std::abs(qGray(p) - qGray(q)) * std::min(qAlpha(p), qAlpha(q)) / 255)});
                }
            }
            // Where the rope is and how much of it there is agree in every column to a fraction of a pixel;
            // a rope a pixel off or a stroke missing is far outside these bounds.
            EXPECT_LT(worstPlace, 0.25 * ratio) << width << " " << ratio;
            EXPECT_LT(worstInk, 0.12 * ratio) << width << " " << ratio;
            EXPECT_LT(worstPixel, 60) << width << " " << ratio;
        }
    }
}

TEST(RopePicture, TheRopeFadesOutAtBothEndsAndSitsOnTheParabola) {
    const double width = 1000;
    const QImage bitmap = RopePicture::bitmap(width, 1);
    const QRectF area = RopePicture::area(width);
    const auto inkAt = [&](double x) { return column(bitmap, int(x - area.left())).ink; };
    EXPECT_EQ(inkAt(-10), 0); // beyond the content's ends nothing shows
    EXPECT_EQ(inkAt(width + 10), 0);
    EXPECT_LT(inkAt(20), inkAt(500) * 0.4);    // a quarter of the way into the fade
    EXPECT_NEAR(inkAt(100), inkAt(500), 0.05); // opaque from 8 % in
    // The grey rope's row at the middle: the lowest point, 10 + 18 below the top.
    const int middle = int(500 - area.left());
    int opaque = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        if (qAlpha(bitmap.pixel(middle, y)) > qAlpha(bitmap.pixel(middle, opaque)))
            opaque = y;
    EXPECT_NEAR(opaque + area.top() + 0.5, 28, 1.0);
}

// A long rope is made in pieces: laid side by side they are the whole bitmap, pixel for pixel, at every
// density; a piece past the end is cut short or empty.
TEST(RopePicture, PiecesLaidSideBySideAreTheWholeBitmap) {
    for (const double width : {300.0, 1920.0, 5000.0}) {
        for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
            const QImage whole = RopePicture::bitmap(width, ratio);
            const int columns = RopePicture::bitmapColumns(width, ratio);
            ASSERT_EQ(columns, whole.width());
            for (const int piece : {97, 1024}) {
                for (int first = 0; first < columns; first += piece) {
                    const QImage part = RopePicture::bitmap(width, ratio, first, piece);
                    ASSERT_EQ(part.width(), std::min(piece, columns - first)) << width << " " << ratio;
                    ASSERT_EQ(part.height(), whole.height());
                    EXPECT_EQ(part.devicePixelRatio(), ratio);
                    EXPECT_EQ(part.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                              whole.copy(first, 0, part.width(), whole.height()))
                        << width << " " << ratio << " from " << first;
                }
            }
            EXPECT_EQ(RopePicture::bitmap(width, ratio, columns, 1024).width(), 0);
        }
    }
}
