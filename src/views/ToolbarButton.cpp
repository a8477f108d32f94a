/*
 * Measures and draws a borderless button made of a glyph, a text or both, and opens a menu on
 * click when a factory is set. sizeHint() and paintEvent() use the same icon side and gap, so a
 * change to one must be matched in the other.
 */
#include "ToolbarButton.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace {
constexpr double disabledOpacity = 0.35;
constexpr double pressedOpacity = 0.6;
} // namespace

ToolbarButton::ToolbarButton(const QString &text, Glyph glyph, const ShelfStyle &style, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
    , m_style(style) {
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // The factory is looked up at each click, so it can be assigned after construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (menuFactory)
            openMenu();
    });
}

QMenu *ToolbarButton::openMenu() {
    // Calling a copy keeps the closure alive even if menuFactory is replaced while it runs.
    const std::function<QMenu *()> factory = menuFactory;
    QMenu *menu = factory ? factory() : nullptr;
    if (!menu)
        return nullptr;
    // Deferred deletion, because the signal comes while the menu is still closing.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(mapToGlobal(QPoint(0, height())));
    return menu;
}

QSize ToolbarButton::sizeHint() const {
    double width = 0;
    if (m_glyph)
        width += iconSide;
    // With a glyph and a text 40 wide this gives 13 + 4 + 40 = 57; a text alone gets no gap.
    if (!text().isEmpty())
        width += (m_glyph ? iconGap : 0) + QFontMetricsF(font()).horizontalAdvance(text());
    const double textHeight = ShelfStyle::lineHeight(font(), text());
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(minimumHeight, textHeight))));
}

void ToolbarButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    else if (isDown())
        painter.setOpacity(pressedOpacity);
    const QRectF box(rect());
    double x = 0;
    if (m_glyph) {
        m_glyph(painter, QRectF(0, box.center().y() - iconSide / 2, iconSide, iconSide), m_style.primary);
        x = iconSide + iconGap;
    }
    if (!text().isEmpty()) {
        painter.setPen(m_style.primary);
        painter.drawText(QRectF(x, 0, box.width() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
}
