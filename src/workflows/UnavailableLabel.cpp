/*
 * Draws a text label with a glyph above it: sizeHint() reserves the extra height, and paintEvent()
 * adds the glyph once the base class has painted the text.
 */
#include "UnavailableLabel.h"

#include <QPainter>

UnavailableLabel::UnavailableLabel(WorkflowGlyph glyph, QWidget *parent)
    : QLabel(parent)
    , m_glyph(glyph) {
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    setFont(font);
}

QSize UnavailableLabel::sizeHint() const {
    // The 40 + 12 of the glyph block is counted twice, 104 in all, because the text stays
    // vertically centred and only half of the extra height lies above it.
    return QLabel::sizeHint() + QSize(0, 2 * (glyphSize + glyphSpacing));
}

void UnavailableLabel::paintEvent(QPaintEvent *event) {
    QLabel::paintEvent(event);
    // The glyph sits above the centred text block.
    const int textHeight = heightForWidth(width()) > 0 ? heightForWidth(width()) : fontMetrics().height();
    // With a height of 200 and text 20 high, top is 90 - 12 - 40 = 38.
    const double top = (height() - textHeight) / 2.0 - glyphSpacing - glyphSize;
    QPainter painter(this);
    QColor ink = palette().color(QPalette::WindowText);
    ink.setAlphaF(0.55f);
    paintWorkflowGlyph(painter, m_glyph, QRectF((width() - glyphSize) / 2.0, top, glyphSize, glyphSize), ink);
}
