#include "ViewStyle.h"

#include "InterfaceLocale.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace {
constexpr double titleScale = 1.4;
constexpr double captionScale = 0.9;
const QColor orange(214, 110, 0);

} // namespace

namespace ViewStyle {

void useChineseFallback(QWidget *root) {
    root->setFont(InterfaceLocale::withChineseFallback(root->font()));
}

void title(QLabel *label) {
    QFont font = label->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * titleScale);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
}

void headline(QWidget *widget) {
    QFont font = widget->font();
    font.setWeight(QFont::Bold);
    widget->setFont(font);
}

QColor warningColor() {
    return orange;
}

QColor secondaryColor(const QWidget &widget) {
    return widget.palette().color(QPalette::PlaceholderText);
}

void secondary(QLabel *label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(*label));
    label->setPalette(palette);
}

QFont captionFont(QFont font) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * captionScale);
    return font;
}

void caption(QLabel *label) {
    secondary(label);
    label->setFont(captionFont(label->font()));
}

void warning(QLabel *label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, orange);
    label->setPalette(palette);
}

QLabel *wrappingLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace ViewStyle
