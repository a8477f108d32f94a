#include "AnnotationStroke.h"
#include "AnnotationDocument.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);

QImage whiteImage(QSize size = QSize(250, 250)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

AnnotationStroke stroke(AnnotationTool tool, QList<QPointF> points, qreal width = 4, QColor color = red) {
    AnnotationStroke s;
    s.tool = tool;
    s.points = std::move(points);
    s.width = width;
    s.color = color;
    return s;
}

QImage render(const QList<AnnotationStroke> &strokes, QSize size = QSize(250, 250)) {
    AnnotationDocument document(QStringLiteral("/nonexistent/shot.png"), whiteImage(size));
    for (const AnnotationStroke &s : strokes)
        document.append(s);
    const ShotResult<QImage> rendered = document.renderedImage();
    EXPECT_TRUE(rendered.ok());
    return rendered ? rendered.value().convertToFormat(QImage::Format_RGB32) : QImage();
}

bool isWhite(const QImage &image, int x, int y) {
    return image.pixel(x, y) == qRgb(255, 255, 255);
}
bool isStrokeRed(const QImage &image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

} // namespace

TEST(AnnotationTool, RawValuesRoundTripAndOthersGiveNone) {
    ASSERT_EQ(allAnnotationTools.size(), 4);
    for (int raw = 0; raw < 4; ++raw) {
        ASSERT_TRUE(annotationToolFromRaw(raw).has_value());
        EXPECT_EQ(annotationToolRaw(*annotationToolFromRaw(raw)), raw);
        EXPECT_EQ(allAnnotationTools[raw], *annotationToolFromRaw(raw));
    }
    EXPECT_EQ(*annotationToolFromRaw(1), AnnotationTool::arrow);
    for (int raw : {-1, 4, 100})
        EXPECT_FALSE(annotationToolFromRaw(raw).has_value()) << raw;
}

TEST(AnnotationStroke, ArrowHeadEndsFollowTheShaft) {
    const QList<QPointF> head = arrowHeadEnds({100, 100}, {200, 100}, 4);
    ASSERT_EQ(head.size(), 2);
    EXPECT_NEAR(head[0].x(), 182.68, 0.01);
    EXPECT_NEAR(head[1].x(), 182.68, 0.01);
    EXPECT_NEAR(qMax(head[0].y(), head[1].y()), 110, 0.01);
    EXPECT_NEAR(qMin(head[0].y(), head[1].y()), 90, 0.01);
    // A vertical arrow pointing down the image: the head opens back up towards the start.
    const QList<QPointF> down = arrowHeadEnds({50, 0}, {50, 100}, 2);
    ASSERT_EQ(down.size(), 2);
    EXPECT_NEAR(down[0].y(), 100 - 10 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(down[1].y(), 100 - 10 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(std::abs(down[0].x() - 50), 5, 1e-9);
    // No longer than its width: no head.
    EXPECT_TRUE(arrowHeadEnds({100, 100}, {104, 100}, 4).isEmpty());
    EXPECT_TRUE(arrowHeadEnds({100, 100}, {102, 102}, 4).isEmpty());
    EXPECT_EQ(arrowHeadEnds({100, 100}, {104.1, 100}, 4).size(), 2);
}

TEST(AnnotationStroke, PenDotIsAFilledCircleOfTheWidth) {
    const QImage image = render({stroke(AnnotationTool::pen, {{50, 50}}, 10)});
    EXPECT_TRUE(isStrokeRed(image, 50, 50));
    EXPECT_TRUE(isStrokeRed(image, 47, 50));
    EXPECT_TRUE(isStrokeRed(image, 50, 53));
    EXPECT_TRUE(isWhite(image, 50, 57));
    EXPECT_TRUE(isWhite(image, 57, 50));
    EXPECT_TRUE(isWhite(image, 43, 43)); // outside the circle, inside its bounding square
}

TEST(AnnotationStroke, PenLineRunsThroughEveryPoint) {
    const QImage image = render({stroke(AnnotationTool::pen, {{20, 20}, {100, 20}, {100, 100}}, 4)});
    EXPECT_TRUE(isStrokeRed(image, 60, 20));
    EXPECT_TRUE(isStrokeRed(image, 100, 60));
    EXPECT_TRUE(isStrokeRed(image, 100, 20));
    EXPECT_TRUE(isWhite(image, 60, 60)); // no closing segment
    EXPECT_TRUE(isWhite(image, 60, 25));
    EXPECT_TRUE(isWhite(image, 105, 60));
}

TEST(AnnotationStroke, ArrowDrawsShaftAndOpenHead) {
    const QImage image = render({stroke(AnnotationTool::arrow, {{100, 100}, {200, 100}}, 4)});
    EXPECT_TRUE(isStrokeRed(image, 150, 100));
    EXPECT_TRUE(isStrokeRed(image, 191, 105)); // halfway along each head line
    EXPECT_TRUE(isStrokeRed(image, 191, 95));
    EXPECT_TRUE(isWhite(image, 185, 100 + 3)); // the head is open: between the lines stays white
    EXPECT_TRUE(isWhite(image, 150, 110));
    EXPECT_TRUE(isWhite(image, 208, 100)); // nothing past the tip but the round cap
    EXPECT_TRUE(isWhite(image, 175, 115)); // nothing past the head's ends
}

TEST(AnnotationStroke, ShortArrowDrawsNothingAtAll) {
    const QImage blank = render({});
    EXPECT_EQ(render({stroke(AnnotationTool::arrow, {{100, 100}, {103, 102}}, 4)}), blank);
    EXPECT_EQ(render({stroke(AnnotationTool::arrow, {{100, 100}, {104, 100}}, 4)}), blank);
    EXPECT_EQ(render({stroke(AnnotationTool::arrow, {{100, 100}}, 4)}), blank);
}

TEST(AnnotationStroke, RectangleIsTheSameWhicheverCornerStarts) {
    const QImage forward = render({stroke(AnnotationTool::rectangle, {{50, 60}, {150, 160}}, 2)});
    const QImage backward = render({stroke(AnnotationTool::rectangle, {{150, 160}, {50, 60}}, 2)});
    const QImage crosswise = render({stroke(AnnotationTool::rectangle, {{150, 60}, {50, 160}}, 2)});
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward, crosswise);
    EXPECT_TRUE(isStrokeRed(forward, 100, 60));
    EXPECT_TRUE(isStrokeRed(forward, 100, 160));
    EXPECT_TRUE(isStrokeRed(forward, 50, 110));
    EXPECT_TRUE(isStrokeRed(forward, 150, 110));
    EXPECT_TRUE(isWhite(forward, 100, 110)); // outline only
    EXPECT_TRUE(isWhite(forward, 100, 55));
    EXPECT_TRUE(isWhite(forward, 155, 110));
}

TEST(AnnotationStroke, TextSitsAboveAndRightOfItsAnchor) {
    AnnotationStroke text = stroke(AnnotationTool::text, {{40, 120}}, 3, blue);
    text.text = QStringLiteral("HH");
    text.fontSize = 40;
    const QImage image = render({text});
    int inked = 0;
    int solidBlue = 0;
    QRect inkBounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!isWhite(image, x, y)) {
                ++inked;
                inkBounds |= QRect(x, y, 1, 1);
                solidBlue += image.pixelColor(x, y) == blue;
            }
    ASSERT_GT(inked, 100) << "no text was drawn (is a font installed?)";
    EXPECT_GE(inkBounds.left(), 40);
    EXPECT_LE(inkBounds.bottom(), 120);   // nothing below the anchor
    EXPECT_GE(inkBounds.top(), 120 - 45); // within one line of the font size
    EXPECT_GE(inkBounds.height(), 20);    // capitals about 0.7 of the size
    EXPECT_LE(inkBounds.right(), 40 + 100);
    EXPECT_GT(solidBlue, inked / 3); // the stroke's colour, not just antialiased edges
}

TEST(AnnotationStroke, TextFontSizeScalesTheInk) {
    auto inkHeight = [](qreal fontSize) {
        AnnotationStroke text = stroke(AnnotationTool::text, {{10, 200}}, 3, blue);
        text.text = QStringLiteral("H");
        text.fontSize = fontSize;
        const QImage image = render({text});
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!isWhite(image, x, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top + 1;
    };
    const int small = inkHeight(20);
    const int large = inkHeight(80);
    EXPECT_NEAR(double(large) / small, 4.0, 0.5);
}

TEST(AnnotationStroke, EmptyStrokeDrawsNothingAndPainterStateIsKept) {
    QImage image = whiteImage();
    QPainter painter(&image);
    const QPen pen(Qt::green, 7, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::yellow);
    const QFont font = painter.font();
    for (AnnotationTool tool : allAnnotationTools) {
        AnnotationStroke s = stroke(tool, {{10, 10}, {60, 80}}, 5);
        s.text = QStringLiteral("x");
        s.draw(painter);
        stroke(tool, {}, 5).draw(painter);
        EXPECT_EQ(painter.pen(), pen);
        EXPECT_EQ(painter.brush(), QBrush(Qt::yellow));
        EXPECT_EQ(painter.font(), font);
    }
    painter.end();
    const QImage blank = render({});
    EXPECT_EQ(render({stroke(AnnotationTool::pen, {}), stroke(AnnotationTool::rectangle, {})}), blank);
}

TEST(AnnotationDocument, LaterStrokesCoverEarlierOnes) {
    const QImage image = render({stroke(AnnotationTool::pen, {{30, 30}}, 20, red),
                                 stroke(AnnotationTool::pen, {{30, 30}}, 10, blue)});
    EXPECT_EQ(image.pixelColor(30, 30), blue);
    EXPECT_TRUE(isStrokeRed(image, 30, 38));
}

TEST(AnnotationDocument, UndoReturnsTheExactPreviousRender) {
    AnnotationDocument document(QStringLiteral("/nonexistent/shot.png"), whiteImage());
    document.undo(); // nothing to undo: nothing happens
    EXPECT_TRUE(document.strokes().isEmpty());
    const QImage blank = document.renderedImage().value();
    EXPECT_EQ(blank.convertToFormat(QImage::Format_RGB32), whiteImage());

    document.append(stroke(AnnotationTool::rectangle, {{20, 20}, {80, 90}}, 3));
    const QImage one = document.renderedImage().value();
    document.append(stroke(AnnotationTool::arrow, {{30, 200}, {200, 30}}, 6, blue));
    const QImage two = document.renderedImage().value();
    EXPECT_NE(one, two);

    document.undo();
    EXPECT_EQ(document.strokes().size(), 1);
    EXPECT_EQ(document.renderedImage().value(), one);
    document.undo();
    EXPECT_EQ(document.renderedImage().value(), blank);
    document.undo();
    EXPECT_TRUE(document.strokes().isEmpty());
}

TEST(AnnotationDocument, RenderKeepsTheOriginalsSizeAndLeavesItUntouched) {
    QImage original(QSize(31, 17), QImage::Format_RGB32);
    original.fill(QColor(10, 200, 30));
    const QImage copy = original.copy();
    AnnotationDocument document(QStringLiteral("/nonexistent/shot.png"), original);
    document.append(stroke(AnnotationTool::pen, {{5, 5}, {25, 12}}, 3));
    const QImage rendered = document.renderedImage().value();
    EXPECT_EQ(rendered.size(), QSize(31, 17));
    EXPECT_EQ(rendered.pixelColor(0, 16), QColor(10, 200, 30));
    EXPECT_EQ(document.original(), copy);
}

TEST(AnnotationDocument, RenderOfANullImageIsAnEncodingError) {
    AnnotationDocument document(QStringLiteral("/nonexistent/shot.png"), QImage());
    const ShotResult<QImage> rendered = document.renderedImage();
    ASSERT_FALSE(rendered.ok());
    EXPECT_EQ(rendered.error(), ShotError::encoding);
}
