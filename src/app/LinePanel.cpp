#include "LinePanel.h"

#include "X11Input.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Half-open containment: left <= x < right, top <= y < bottom.
bool containsPoint(const QRectF &rect, const QPointF &point) {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() &&
           point.y() < rect.bottom();
}

QRectF grown(const QRectF &rect, double by) {
    return rect.adjusted(-by, -by, by, by);
}
} // namespace

LinePanel::LinePanel(QWidget *content)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_content(content) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, X11Input::hasCompositor());
    setWindowTitle(QStringLiteral("Vormelic"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    placeOnScreen();
}

QRect LinePanel::targetFrame(const QRect &available) {
    return QRect(available.x(), available.y(), available.width(), int(panelHeight));
}

QScreen *LinePanel::screenUnderPointer() {
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen *> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

void LinePanel::placeOnScreen(QScreen *screen) {
    if (!screen)
        screen = screenUnderPointer();
    if (!screen)
        return;
    const QRect target = targetFrame(screen->availableGeometry());
    if (geometry() == target)
        return;
    setGeometry(target);
}

std::optional<QPointF> LinePanel::contentPoint(const QPointF &global) const {
    if (!m_content)
        return std::nullopt;
    const QPointF local = m_content->mapFromGlobal(global);
    if (!containsPoint(QRectF(m_content->rect()), local))
        return std::nullopt;
    return local;
}

bool LinePanel::isOverShelf(const QPointF &p, const QList<QRectF> &cardRects, const QRectF &actionRect,
                            const QRectF &settingsRect, const QRectF &multiSelectRect) {
    for (const QRectF &card : cardRects)
        if (containsPoint(grown(card, passThroughSlop), p))
            return true;
    for (const QRectF &control : {actionRect, settingsRect, multiSelectRect})
        if (!control.isEmpty() && containsPoint(grown(control, passThroughSlop), p))
            return true;
    return false;
}

void LinePanel::updateMousePassThrough(const QPointF &global, const QList<QRectF> &cardRects,
                                       const QRectF &actionRect, const QRectF &settingsRect,
                                       const QRectF &multiSelectRect, bool revealed) {
    if (!revealed) {
        setIgnoresMouseEvents(true);
        return;
    }
    const std::optional<QPointF> p = contentPoint(global);
    setIgnoresMouseEvents(!p || !isOverShelf(*p, cardRects, actionRect, settingsRect, multiSelectRect));
}

void LinePanel::setIgnoresMouseEvents(bool ignore) {
    if (m_ignoresMouseEvents == ignore)
        return;
    m_ignoresMouseEvents = ignore;
    applyInputShape();
}

void LinePanel::setKeyboardMode(bool on) {
    if (m_keyboardMode == on)
        return;
    m_keyboardMode = on;
    // Only a panel in keyboard mode may take the focus; otherwise it never becomes the active window.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !on);
    setAttribute(Qt::WA_ShowWithoutActivating, !on);
    if (visible) {
        show();
        applyInputShape();
        if (on)
            activateWindow();
    }
}

void LinePanel::applyInputShape() {
    if (!isVisible())
        return;
    // Ignoring the mouse means an empty input region: every click reaches the window below.
    X11Input::setInputRegion(this, m_ignoresMouseEvents ? QRegion() : QRegion(rect()));
}

void LinePanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyInputShape();
}

void LinePanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    applyInputShape();
}

void LinePanel::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    if (!isActiveWindow())
        setKeyboardMode(false);
}
