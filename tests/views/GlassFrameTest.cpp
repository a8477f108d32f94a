#include "GlassFrame.h"
#include "Motion.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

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

namespace {
// The relative luminance and the contrast ratio of two colours, as the accessibility guidelines define them.
double luminance(const QColor &colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

TEST(GlassFrameTest, WithoutACompositorMaterialsReadAsControlsOnThePanel) {
    const QColor backdrop = Glass::opaqueBackdrop();
    // The boundary of a control stands out from the panel (3:1 at least, as for any control's outline).
    EXPECT_GE(contrast(Glass::opaqueBorder(), backdrop), 3.0);
    for (Material material : {Material::ultraThin, Material::regular}) {
        const QColor fill = Glass::materialColour(material, false);
        EXPECT_EQ(fill.alpha(), 255);
        EXPECT_GE(contrast(Glass::opaqueBorder(), fill), 3.0);
        EXPECT_GT(qGray(fill.rgb()), qGray(backdrop.rgb()) + 8) << "the fill is set off from the panel too";
    }

    // As painted: every form, framed or plain, shows the border just inside its edge, on the backdrop.
    for (GlassShape shape : {GlassShape::roundedRect, GlassShape::capsule, GlassShape::circle})
        for (bool framed : {true, false}) {
            QImage image(60, 40, QImage::Format_ARGB32);
            image.fill(backdrop);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF rect(5, 5, 50, 30);
            if (framed)
                Glass::paintFrame(painter, rect, shape, 8, false);
            else
                Glass::fillMaterial(painter, Glass::shape(rect, shape, 8), Material::regular, false);
            painter.end();
            const QColor edge = image.pixelColor(30, 5); // the top row inside the shape
            EXPECT_GE(contrast(edge, backdrop), 3.0) << int(shape) << (framed ? " framed" : " plain");
            EXPECT_EQ(image.pixelColor(30, 20),
                      Glass::materialColour(framed ? Material::ultraThin : Material::regular, false));
        }
}

TEST(GlassFrameTest, OverACompositorTheMaterialsKeepTheirGlassLook) {
    // No border: the desktop shows through, and the light rim alone outlines the glass.
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Glass::fillMaterial(painter, Glass::shape(QRectF(5, 5, 50, 30), GlassShape::capsule), Material::regular,
                        true);
    painter.end();
    EXPECT_EQ(image.pixelColor(30, 5).rgba(), image.pixelColor(30, 20).rgba());
}
