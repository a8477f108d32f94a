#include "GlassFrame.h"
#include "Motion.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {
QImage paintGlass(GlassShape shape, bool translucent) {
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Glass::paintFrame(painter, QRectF(5, 5, 50, 30), shape, 8, translucent);
    painter.end();
    return image;
}
} // namespace

TEST(GlassFrameTest, WithoutACompositorTheMaterialIsOpaque) {
    for (GlassShape shape : {GlassShape::roundedRect, GlassShape::capsule, GlassShape::circle}) {
        EXPECT_EQ(qAlpha(paintGlass(shape, false).pixel(30, 20)), 255);
        const int seeThrough = qAlpha(paintGlass(shape, true).pixel(30, 20));
        EXPECT_GT(seeThrough, 40);
        EXPECT_LT(seeThrough, 200);
    }
}

TEST(GlassFrameTest, ShapesFollowTheirForm) {
    // The rounded rectangle's corner is cut; a circle stays within the smaller side; outside is untouched.
    const QImage rounded = paintGlass(GlassShape::roundedRect, false);
    EXPECT_EQ(qAlpha(rounded.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(rounded.pixel(30, 6)), 255);
    const QImage circle = paintGlass(GlassShape::circle, false);
    EXPECT_EQ(qAlpha(circle.pixel(10, 20)), 0);
    EXPECT_EQ(qAlpha(circle.pixel(30, 20)), 255);
    EXPECT_EQ(qAlpha(rounded.pixel(1, 1)), 0);
    // The dark outline lies just outside the shape.
    EXPECT_GT(qAlpha(rounded.pixel(30, 4)), 0);
    EXPECT_LT(qAlpha(rounded.pixel(30, 4)), 80);
}

TEST(GlassFrameTest, TheRimIsBrighterAtTheTop) {
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    Glass::paintRim(painter, QRectF(5, 5, 50, 30), GlassShape::roundedRect, 4);
    painter.end();
    EXPECT_GT(qGray(image.pixel(30, 5)), qGray(image.pixel(30, 34)) + 20);
}

TEST(MotionTest, TheEnvironmentDecidesUnlessPinned) {
    Motion::setReducedOverride(std::nullopt);
    qputenv("VORMELIC_REDUCE_MOTION", "1");
    EXPECT_TRUE(Motion::reduced());
    qputenv("VORMELIC_REDUCE_MOTION", "0");
    EXPECT_FALSE(Motion::reduced());
    Motion::setReducedOverride(true);
    EXPECT_TRUE(Motion::reduced());
    Motion::setReducedOverride(std::nullopt);
    qunsetenv("VORMELIC_REDUCE_MOTION");
    Motion::reduced(); // the desktop setting, or false where GNOME's schema is missing: must not crash
}
