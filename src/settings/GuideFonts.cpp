#include "GuideFonts.h"

#include "InterfaceLocale.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace GuideFonts {

namespace {
// Text style sizes relative to the body text, after the desktop convention the windows were laid out with
// (body 13, callout 12, caption 10, title 3 15, title 2 17).
constexpr double calloutScale = 12.0 / 13.0;
constexpr double captionScale = 10.0 / 13.0;
constexpr double title3Scale = 15.0 / 13.0;
constexpr double title2Scale = 17.0 / 13.0;
// The quieter colour is the text colour at this opacity.
constexpr int secondaryAlpha = 150;

double scale(TextStyle style) {
    switch (style) {
    case TextStyle::callout:
        return calloutScale;
    case TextStyle::caption:
        return captionScale;
    case TextStyle::title3:
        return title3Scale;
    case TextStyle::title2:
        return title2Scale;
    case TextStyle::body:
    case TextStyle::headline:
        return 1.0;
    }
    return 1.0;
}

QFont scaled(QFont base, TextStyle style, QFont::Weight weight) {
    const double factor = scale(style);
    if (base.pointSizeF() > 0)
        base.setPointSizeF(base.pointSizeF() * factor);
    else if (base.pixelSize() > 0)
        base.setPixelSize(qRound(base.pixelSize() * factor));
    base.setWeight(style == TextStyle::headline ? QFont::DemiBold : weight);
    return withChineseFallback(base);
}
} // namespace

QString chineseFamily() {
    return InterfaceLocale::chineseFamily();
}

QFont withChineseFallback(QFont font) {
    return InterfaceLocale::withChineseFallback(font, font.styleHint() == QFont::TypeWriter);
}

QFont font(TextStyle style, QFont::Weight weight) {
    return scaled(QApplication::font(), style, weight);
}

QFont monospaced(TextStyle style, QFont::Weight weight) {
    QFont base = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    base.setStyleHint(QFont::TypeWriter);
    const QFont ui = QApplication::font();
    // The fixed font in the UI font's size, so the key column lines up with the descriptions.
    if (ui.pointSizeF() > 0)
        base.setPointSizeF(ui.pointSizeF());
    else if (ui.pixelSize() > 0)
        base.setPixelSize(ui.pixelSize());
    return scaled(base, style, weight);
}

QColor secondary(const QWidget &widget) {
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlpha(secondaryAlpha);
    return colour;
}

QColor accent(const QWidget &widget) {
    return widget.palette().color(QPalette::Highlight);
}

QColor success() {
    return QColor(0x2e, 0x9d, 0x4a);
}

void style(QLabel &label, TextStyle textStyle, bool secondaryColour, QFont::Weight weight) {
    label.setFont(font(textStyle, weight));
    label.setWordWrap(true);
    // Text starts at the top of its box, so that wrapped neighbours keep their first lines level.
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (secondaryColour) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, secondary(label));
        label.setPalette(palette);
    }
}

void makeProminent(QPushButton &button) {
    button.setDefault(true);
    // Only while enabled: a disabled button keeps the plain disabled look.
    QPalette palette = button.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
    }
    button.setPalette(palette);
}

} // namespace GuideFonts
