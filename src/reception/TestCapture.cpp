#include "TestCapture.h"

#include "Languages.h"
#include "Log.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QUuid>

namespace TestCapture {

namespace {
// Geometry of the drawing, in pixels from the bottom left; each text is placed by the lower left of its line.
constexpr QRectF cardRect{30, 30, 660, 360};
constexpr double cardRadius = 20;
constexpr QPointF firstLineOrigin{60, 235};
constexpr QPointF readyLineOrigin{60, 160};
constexpr QPointF identifierOrigin{60, 95};
constexpr int firstLineSize = 32;
constexpr int lineSize = 20;
// Chinese glyphs come from this family when the UI font has none.
const QString chineseFamily = QStringLiteral("Noto Sans CJK SC");

void drawLine(QPainter &painter, const QString &text, const QPointF &bottomLeftOrigin,
              const QFont &lineFont) {
    painter.setFont(lineFont);
    const QFontMetricsF metrics(lineFont, painter.device());
    const double lineBottom = height - bottomLeftOrigin.y();
    painter.drawText(QPointF(bottomLeftOrigin.x(), lineBottom - metrics.descent()), text);
}
} // namespace

QFont font(int pixelSize, QFont::Weight weight) {
    QFont result = QGuiApplication::font();
    QStringList families{result.family()};
    if (!families.contains(chineseFamily))
        families << chineseFamily;
    result.setFamilies(families);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QString readyLine() {
    return localized(QStringLiteral("Your screenshot shelf is ready"),
                     QStringLiteral("Tu estante está listo"), QStringLiteral("看到这张图，说明接收已经生效"));
}

QString newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

QImage image(const QString &identifier) {
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return {};
    const QPalette palette = QGuiApplication::palette();
    canvas.fill(palette.color(QPalette::Window));

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath card;
    // The card is centred, so its rectangle is the same from the top left.
    card.addRoundedRect(cardRect, cardRadius, cardRadius);
    painter.fillPath(card, palette.color(QPalette::Highlight));

    painter.setPen(Qt::white);
    drawLine(painter, firstLine, firstLineOrigin, font(firstLineSize, QFont::DemiBold));
    const QFont regular = font(lineSize, QFont::Normal);
    drawLine(painter, readyLine(), readyLineOrigin, regular);
    drawLine(painter, identifier, identifierOrigin, regular);
    painter.end();
    return canvas;
}

std::optional<QByteArray> png() {
    const QImage drawing = image(newIdentifier());
    if (drawing.isNull()) {
        qCWarning(lcIntake) << "test image: drawing failed";
        return std::nullopt;
    }
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly)) {
        qCWarning(lcIntake) << "test image: open buffer failed";
        return std::nullopt;
    }
    QImageWriter writer(&buffer, "png");
    if (!writer.write(drawing)) {
        qCWarning(lcIntake) << "test image: encode PNG failed:" << writer.errorString();
        return std::nullopt;
    }
    return data;
}

} // namespace TestCapture
