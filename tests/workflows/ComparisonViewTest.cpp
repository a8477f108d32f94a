#include "ComparisonView.h"
#include "ComparisonGeometry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace ComparisonGeometry;

TEST(ComparisonGeometryTest, FractionFollowsThePointerClampedToTheArea) {
    const struct {
        double x, width, fraction;
    } cases[] = {{200, 400, 0.5}, {-5, 400, 0},  {500, 400, 1}, {0, 400, 0},
                 {400, 400, 1},   {0.5, 0, 0.5}, {3, 0, 1}}; // an empty area divides by 1
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(fractionAt(c.x, c.width), c.fraction) << c.x << " in " << c.width;
}

TEST(ComparisonGeometryTest, SideBySideFramesShareTheWidthAroundTheSpacing) {
    EXPECT_EQ(leftFrame(QSizeF(412, 300)), QRectF(0, 0, 200, 300));
    EXPECT_EQ(rightFrame(QSizeF(412, 300)), QRectF(212, 0, 200, 300));
}

TEST(ComparisonGeometryTest, LineMaskAndHandleSitAtTheDivider) {
    const QSizeF area(400, 300);
    EXPECT_EQ(maskRect(area, 0.25), QRectF(0, 0, 100, 300));
    EXPECT_EQ(lineRect(area, 0.25), QRectF(99, 0, 2, 300));
    EXPECT_EQ(handleRect(area, 0.25).left(), 81);
    EXPECT_EQ(handleRect(area, 0.25).center().y(), 150);
    EXPECT_EQ(handleRect(area, 0).left(), -19) << "the handle reaches past the left edge";
    EXPECT_EQ(maskRect(area, 0).width(), 0);
}

TEST(ComparisonGeometryTest, PercentTruncatesTowardZero) {
    const struct {
        double fraction;
        const char *text;
    } cases[] = {{0.505, "50%"}, {0.5, "50%"}, {0.999, "99%"}, {1, "100%"}, {0, "0%"}};
    for (const auto &c : cases)
        EXPECT_EQ(percentText(c.fraction), QString::fromLatin1(c.text)) << c.fraction;
}

namespace {
class ComparisonViewTest : public ::testing::Test {
protected:
    ComparisonViewTest()
        : view(solid(Qt::red), solid(Qt::blue), {QStringLiteral("first.png"), QStringLiteral("second.png")}) {
        view.resize(880, 570);
        view.show();
        canvas = view.findChild<QWidget *>(QStringLiteral("comparisonCanvas"));
    }
    static QImage solid(Qt::GlobalColor color) {
        QImage image(400, 400, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }
    QColor at(double dx) const {
        const QImage shot = canvas->grab().toImage();
        const double ratio = shot.devicePixelRatio();
        const QPointF centre = QRectF(canvas->rect()).center();
        const double side = std::min(canvas->width(), canvas->height());
        return shot.pixelColor(((centre + QPointF(dx * side, 0)) * ratio).toPoint());
    }
    ComparisonView view;
    QWidget *canvas = nullptr;
};
} // namespace

TEST_F(ComparisonViewTest, OpensSideBySideWithTheDividerInTheMiddle) {
    EXPECT_EQ(view.mode(), ComparisonView::sideBySide);
    EXPECT_DOUBLE_EQ(view.fraction(), 0.5);
    EXPECT_FALSE(view.findChild<QWidget *>(QStringLiteral("sliderRow"))->isVisible());
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("firstName"))->toolTip(), QStringLiteral("first.png"));
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("secondName"))->toolTip(),
              QStringLiteral("second.png"));
    const QImage shot = canvas->grab().toImage();
    const double ratio = shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor((leftFrame(canvas->size()).center() * ratio).toPoint()), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor((rightFrame(canvas->size()).center() * ratio).toPoint()), QColor(Qt::blue));
}

TEST_F(ComparisonViewTest, DividerModeShowsTheFirstImageLeftOfTheDivider) {
    view.findChild<QAbstractButton *>(QStringLiteral("dividerButton"))->click();
    EXPECT_EQ(view.mode(), ComparisonView::divider);
    EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("sliderRow"))->isVisible());
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("Comparison divider"));
    EXPECT_EQ(canvas->accessibleDescription(), QStringLiteral("50%"));
    EXPECT_EQ(at(-0.25), QColor(Qt::red));
    EXPECT_EQ(at(+0.25), QColor(Qt::blue));
    view.setFraction(0);
    EXPECT_EQ(at(-0.25), QColor(Qt::blue)) << "at 0 only the second image shows";
    view.setFraction(1);
    EXPECT_EQ(at(+0.25), QColor(Qt::red)) << "at 1 only the first image shows";
}

TEST_F(ComparisonViewTest, PressingAndDraggingMoveTheDividerAndTheSliderFollows) {
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 4, 10));
    EXPECT_DOUBLE_EQ(view.fraction(), 0.5) << "side by side has no divider to move";
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 4, 10));
    view.setMode(ComparisonView::divider);
    const int width = canvas->width();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(width / 4, 10));
    EXPECT_NEAR(view.fraction(), 0.25, 1.0 / width) << "a plain press jumps the divider";
    QMouseEvent beyond(QEvent::MouseMove, QPointF(width + 50, 10),
                       canvas->mapToGlobal(QPointF(width + 50, 10)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &beyond);
    EXPECT_DOUBLE_EQ(view.fraction(), 1);
    QMouseEvent before(QEvent::MouseMove, QPointF(-30, 10), canvas->mapToGlobal(QPointF(-30, 10)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &before);
    EXPECT_DOUBLE_EQ(view.fraction(), 0);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(0, 10));

    auto *slider = view.findChild<QSlider *>(QStringLiteral("dividerSlider"));
    EXPECT_EQ(slider->value(), 0);
    slider->setValue(ComparisonView::sliderSteps * 3 / 4);
    EXPECT_DOUBLE_EQ(view.fraction(), 0.75);
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Divider position"));
    view.setMode(ComparisonView::sideBySide);
    view.setMode(ComparisonView::divider);
    EXPECT_DOUBLE_EQ(view.fraction(), 0.75) << "switching modes keeps the divider";
}

namespace {
// The colour of a segment's fill, sampled beside its text, in the picker's picture.
QColor segmentFill(const QImage &picker, const QWidget *button) {
    const double ratio = picker.devicePixelRatio();
    const QRect r = button->geometry();
    return picker.pixelColor((QPointF(r.left() + 6, r.center().y()) * ratio).toPoint());
}

int distance(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The chosen mode is plain to see, as on a segmented control: its segment is filled with the selection
// colour, the other with the button colour, and the fill follows the mode.
TEST_F(ComparisonViewTest, TheChosenModeIsFilledWithTheSelectionColour) {
    QWidget *picker = view.findChild<QWidget *>(QStringLiteral("modePicker"));
    auto *sideBySide = view.findChild<QAbstractButton *>(QStringLiteral("sideBySideButton"));
    auto *divider = view.findChild<QAbstractButton *>(QStringLiteral("dividerButton"));
    ASSERT_TRUE(picker && sideBySide && divider);
    const QColor selection = picker->palette().color(QPalette::Highlight);
    const QColor plain = picker->palette().color(QPalette::Button);
    ASSERT_GT(distance(selection, plain), 150) << "the palette tells the two apart";
    for (QAbstractButton *chosen : {divider, sideBySide}) {
        SCOPED_TRACE(chosen->objectName().toStdString());
        chosen->click();
        QAbstractButton *other = chosen == divider ? sideBySide : divider;
        const QImage shot = picker->grab().toImage();
        EXPECT_LE(distance(segmentFill(shot, chosen), selection), 12);
        EXPECT_LE(distance(segmentFill(shot, other), plain), 12);
        EXPECT_GT(distance(segmentFill(shot, chosen), segmentFill(shot, other)), 150);
        // The chosen segment's text is drawn in the colour made for the selection.
        const QColor text = picker->palette().color(QPalette::HighlightedText);
        const double ratio = shot.devicePixelRatio();
        const QRect r = chosen->geometry();
        int inked = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (distance(shot.pixelColor((QPointF(x, y) * ratio).toPoint()), text) <= 30)
                    ++inked;
        EXPECT_GT(inked, 20);
    }
}
} // namespace
