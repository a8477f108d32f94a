#include "ShelfButtons.h"

#include "GlassFrame.h"
#include "Glyphs.h"
#include "Languages.h"
#include "Line.h"
#include "Shortcuts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
QString selectLabel() {
    return localized(QStringLiteral("Select"), QStringLiteral("Seleccionar"), QStringLiteral("多选"));
}

QFont selectFont() {
    return ShelfStyle::font(11, QFont::Medium);
}
} // namespace

SelectButton::SelectButton(Line &line, QWidget *parent)
    : QAbstractButton(parent)
    , m_line(line) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this,
            [this] { m_line.setMultiSelectionMode(!m_line.multiSelectionMode()); });
    connect(&m_line, &Line::multiSelectionModeChanged, this, [this] {
        refreshTexts();
        update();
    });
    refreshTexts();
}

void SelectButton::setShelfStyle(const ShelfStyle &style) {
    m_style = style;
    update();
}

void SelectButton::refreshTexts() {
    const QString label = selectLabel();
    if (text() != label)
        setText(label);
    setToolTip(localized(QStringLiteral("Click images to select in order"),
                         QStringLiteral("Haz clic en orden"),
                         QStringLiteral("开启后逐张点击，按选择顺序编号")));
    setAccessibleName(label);
    const bool on = m_line.multiSelectionMode();
    setAccessibleDescription(
        on ? localized(QStringLiteral("On"), QStringLiteral("Sí"), QStringLiteral("开"))
           : localized(QStringLiteral("Off"), QStringLiteral("No"), QStringLiteral("关")));
}

QSize SelectButton::sizeHint() const {
    const double width = horizontalPadding + iconSide + iconGap +
                         QFontMetricsF(selectFont()).horizontalAdvance(selectLabel()) + horizontalPadding;
    return QSize(int(std::ceil(width)), int(height));
}

void SelectButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect());
    const bool on = m_line.multiSelectionMode();
    const QPainterPath capsule = Glass::shape(box, GlassShape::capsule);
    painter.fillPath(capsule, Glass::materialColour(Material::ultraThin, m_style.translucent));
    if (on)
        painter.fillPath(capsule, m_style.accent);
    Glass::paintRim(painter, box, GlassShape::capsule, 0);
    if (!on)
        Glass::paintBorder(painter, capsule, m_style.translucent);

    const QColor foreground = on ? QColor(Qt::white) : m_style.primary;
    const QRectF icon(box.left() + horizontalPadding, box.center().y() - iconSide / 2, iconSide, iconSide);
    Glyphs::checkmarkCircle(painter, icon, foreground, 1.2);
    painter.setFont(selectFont());
    painter.setPen(foreground);
    painter.drawText(QRectF(icon.right() + iconGap, box.top(), box.width(), box.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

SettingsButton::SettingsButton(Line &line, QWidget *parent)
    : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [&line] {
        if (line.onSettings)
            line.onSettings();
    });
    refreshTexts();
}

void SettingsButton::setShelfStyle(const ShelfStyle &style) {
    m_style = style;
    update();
}

void SettingsButton::refreshTexts() {
    const QString comma = shortcutText(QStringLiteral("⌘,"));
    setToolTip(
        localized(QStringLiteral("Settings… · "), QStringLiteral("Ajustes… · "), QStringLiteral("设置… · ")) +
        comma);
    setAccessibleName(
        localized(QStringLiteral("Settings…"), QStringLiteral("Ajustes…"), QStringLiteral("设置…")));
}

void SettingsButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    Glass::fillMaterial(painter, Glass::shape(box, GlassShape::circle), Material::regular,
                        m_style.translucent);
    constexpr double gearSide = 13;
    const QRectF gear(box.center().x() - gearSide / 2, box.center().y() - gearSide / 2, gearSide, gearSide);
    Glyphs::gear(painter, gear, m_style.primary, 1);
}
