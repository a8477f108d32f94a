#include "AnnotationCanvas.h"
#include "AnnotationDocument.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

constexpr double geometryTolerance = 0.01;

QImage plainImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// A canvas of a fixed size over a document of an image of the given size, shown so it gets mouse events.
class AnnotationCanvasTest : public ::testing::Test {
protected:
    void open(QSize imageSize, QSize canvasSize = QSize(928, 500)) {
        document =
            std::make_unique<AnnotationDocument>(QStringLiteral("/nowhere/shot.png"), plainImage(imageSize));
        canvas = std::make_unique<AnnotationCanvas>(*document);
        canvas->onChange = [this] { ++changes; };
        canvas->setFixedSize(canvasSize);
        canvas->show();
    }
    // A widget point inside the image rectangle, at fractions of its width and height.
    QPoint at(double fx, double fy) const {
        const QRectF r = canvas->imageRect();
        return QPointF(r.left() + r.width() * fx, r.top() + r.height() * fy).toPoint();
    }

    std::unique_ptr<AnnotationDocument> document;
    std::unique_ptr<AnnotationCanvas> canvas;
    int changes = 0;
};

struct FitCase {
    QSize image;
    QRectF rect;
    double scale;
    double imageWidthOfThreePoints;
};

TEST_F(AnnotationCanvasTest, FitsTheImageCentredWithAnInsetAndMapsWidthsIntoImagePixels) {
    const QList<FitCase> cases = {
        {QSize(2880, 1800), QRectF(89.6, 16, 748.8, 468), 0.26, 11.538},
        {QSize(200, 100), QRectF(16, 26, 896, 448), 4.48, 0.6696},
        {QSize(100, 1000), QRectF(440.6, 16, 46.8, 468), 0.468, 6.41},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.image.width()).arg(c.image.height()).toStdString());
        open(c.image);
        const QRectF r = canvas->imageRect();
        EXPECT_NEAR(r.x(), c.rect.x(), geometryTolerance);
        EXPECT_NEAR(r.y(), c.rect.y(), geometryTolerance);
        EXPECT_NEAR(r.width(), c.rect.width(), geometryTolerance);
        EXPECT_NEAR(r.height(), c.rect.height(), geometryTolerance);

        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.5));
        ASSERT_TRUE(canvas->draft().has_value());
        EXPECT_NEAR(canvas->draft()->width, c.imageWidthOfThreePoints, 0.01);
        EXPECT_NEAR(canvas->draft()->fontSize, 18 / c.scale, 0.01);
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.5));
    }
}

TEST_F(AnnotationCanvasTest, TextStrokeSizeFollowsTheScaleOfTheMomentItIsPlaced) {
    open(QSize(2880, 1800));
    canvas->tool = AnnotationTool::text;
    canvas->text = QStringLiteral("Look");
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(0.25, 0.25));
    ASSERT_EQ(document->strokes().size(), 1);
    EXPECT_NEAR(document->strokes()[0].fontSize, 69.23, 0.01);
    EXPECT_NEAR(document->strokes()[0].width, 11.54, 0.01);
    EXPECT_EQ(document->strokes()[0].text, QStringLiteral("Look"));
    EXPECT_EQ(changes, 1);
}

TEST_F(AnnotationCanvasTest, MapsWidgetPointsToImagePixelsAndClampsToTheImage) {
    open(QSize(2880, 1800)); // shown at 0.26 in (89.6, 16, 748.8, 468)
    const QPointF inside = canvas->imagePoint(QPointF(89.6 + 26, 16 + 52));
    EXPECT_NEAR(inside.x(), 100, geometryTolerance);
    EXPECT_NEAR(inside.y(), 200, geometryTolerance);
    EXPECT_EQ(canvas->imagePoint(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(canvas->imagePoint(QPointF(927, 499)), QPointF(2880, 1800));
}

TEST_F(AnnotationCanvasTest, APressOutsideTheImageStartsNothingAndLeavesTheFocus) {
    open(QSize(200, 100));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    layout->addWidget(field);
    canvas->setParent(&window);
    layout->addWidget(canvas.get());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    // (10, 10) lies in the 16-point inset, (16, 26) is the image's first pixel.
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(canvas->draft().has_value());
    EXPECT_TRUE(field->hasFocus());
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(document->strokes().isEmpty());
    EXPECT_EQ(changes, 0);

    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, QPoint(16, 26));
    EXPECT_TRUE(canvas->draft().has_value());
    EXPECT_TRUE(canvas->hasFocus());
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(16, 26));
    canvas->setParent(nullptr);
    canvas.release()->deleteLater(); // the window owned it last
}

TEST_F(AnnotationCanvasTest, ADragThatLeavesTheImageIsClampedToItsEdge) {
    open(QSize(200, 100)); // (16, 26, 896, 448) at 4.48
    canvas->tool = AnnotationTool::rectangle;
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.5));
    QTest::mouseMove(canvas.get(), QPoint(920, 495));
    ASSERT_TRUE(canvas->draft().has_value());
    EXPECT_EQ(canvas->draft()->points.last(), QPointF(200, 100));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(-50, -50));
    ASSERT_EQ(document->strokes().size(), 1);
    EXPECT_EQ(document->strokes()[0].points.last(), QPointF(0, 0));
}

struct ClickCase {
    AnnotationTool tool;
    qsizetype strokes;
};

TEST_F(AnnotationCanvasTest, AClickWithoutMovementLeavesADotOnlyWithThePen) {
    for (const ClickCase &c : QList<ClickCase>{
             {AnnotationTool::pen, 1}, {AnnotationTool::arrow, 0}, {AnnotationTool::rectangle, 0}}) {
        SCOPED_TRACE(annotationToolRaw(c.tool));
        open(QSize(200, 100));
        changes = 0;
        canvas->tool = c.tool;
        QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.5));
        EXPECT_FALSE(canvas->draft().has_value());
        ASSERT_EQ(document->strokes().size(), c.strokes);
        EXPECT_EQ(changes, c.strokes);
    }
    // The pen's click is one point, which draws as a filled dot of the stroke's width.
    open(QSize(200, 100));
    canvas->strokeWidth = 12;
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.5));
    ASSERT_EQ(document->strokes().size(), 1);
    EXPECT_EQ(document->strokes()[0].points.size(), 1);
    const ShotResult<QImage> rendered = document->renderedImage();
    ASSERT_TRUE(rendered);
    const QPointF centre = document->strokes()[0].points[0];
    EXPECT_NE(rendered.value().pixelColor(centre.toPoint()), QColor(Qt::white));
}

TEST_F(AnnotationCanvasTest, AShortArrowStaysInTheListAndUndoRemovesIt) {
    open(QSize(200, 100)); // 4.48 points per pixel: width 3 is 0.67 pixels
    canvas->tool = AnnotationTool::arrow;
    canvas->strokeWidth = 12; // 2.68 pixels
    const QPoint start = at(0.5, 0.5);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, start);
    QTest::mouseMove(canvas.get(), start + QPoint(9, 0)); // about 2 image pixels
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, start + QPoint(9, 0));
    ASSERT_EQ(document->strokes().size(), 1);
    EXPECT_EQ(changes, 1);

    canvas->undo();
    EXPECT_TRUE(document->strokes().isEmpty());
    EXPECT_EQ(changes, 2);
    canvas->undo(); // nothing left: still tells onChange so the Undo button can follow
    EXPECT_TRUE(document->strokes().isEmpty());
}

TEST_F(AnnotationCanvasTest, UndoDuringADragDiscardsTheDraft) {
    open(QSize(200, 100));
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(0.2, 0.2));
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.5));
    QTest::mouseMove(canvas.get(), at(0.6, 0.6));
    ASSERT_TRUE(canvas->draft().has_value());
    canvas->undo();
    EXPECT_FALSE(canvas->draft().has_value());
    EXPECT_TRUE(document->strokes().isEmpty()); // the committed dot went too
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, at(0.7, 0.7));
    EXPECT_TRUE(document->strokes().isEmpty()); // the release after the undo adds nothing
}

TEST_F(AnnotationCanvasTest, PenStrokesFollowEveryDragAndShapesKeepTheirStartAndLastPoint) {
    open(QSize(200, 100));
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, at(0.1, 0.1));
    QTest::mouseMove(canvas.get(), at(0.2, 0.2));
    QTest::mouseMove(canvas.get(), at(0.3, 0.2));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, at(0.4, 0.3));
    ASSERT_EQ(document->strokes().size(), 1);
    EXPECT_EQ(document->strokes()[0].points.size(), 4);

    canvas->tool = AnnotationTool::rectangle;
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, at(0.1, 0.1));
    QTest::mouseMove(canvas.get(), at(0.2, 0.2));
    QTest::mouseMove(canvas.get(), at(0.3, 0.3));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, at(0.3, 0.3));
    ASSERT_EQ(document->strokes().size(), 2);
    EXPECT_EQ(document->strokes()[1].points.size(), 2);
    EXPECT_EQ(document->strokes()[1].tool, AnnotationTool::rectangle);
}

TEST_F(AnnotationCanvasTest, TextOfOnlyWhiteSpaceAddsNothing) {
    open(QSize(200, 100));
    canvas->tool = AnnotationTool::text;
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t ")}) {
        canvas->text = blank;
        QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.5));
    }
    EXPECT_TRUE(document->strokes().isEmpty());
    EXPECT_EQ(changes, 0);

    canvas->text = QStringLiteral("  padded ");
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.5));
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(0.5, 0.7));
    ASSERT_EQ(document->strokes().size(), 2);
    EXPECT_EQ(document->strokes()[0].text, QStringLiteral("  padded ")); // placed untrimmed
    EXPECT_EQ(changes, 2);
}

TEST_F(AnnotationCanvasTest, StrokesDrawnOnScreenAppearWhereTheImageIsShown) {
    open(QSize(200, 100));
    canvas->color = QColor(0, 0, 255);
    canvas->strokeWidth = 12;
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, at(0.2, 0.5));
    QTest::mouseMove(canvas.get(), at(0.8, 0.5));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, at(0.8, 0.5));
    const QImage shown = canvas->grab().toImage();
    const QColor onLine = shown.pixelColor(at(0.5, 0.5));
    EXPECT_GT(onLine.blue(), 200);
    EXPECT_LT(onLine.red(), 60);
    EXPECT_EQ(shown.pixelColor(at(0.5, 0.2)), QColor(Qt::white));
}

} // namespace
