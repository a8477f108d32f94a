#include "LinePanel.h"

#include "GlassFrame.h"
#include "ShelfGeometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {
using ShelfGeometry::containsPoint;
using ShelfGeometry::grown;
} // namespace

// How the panel keeps out of the way on X11. A reparenting window manager (openbox, xfwm, mutter without
// compositing) wraps a managed window in a frame of its own whose input region stays whole, whatever input
// shape the client sets; and without a compositor the transparent band is painted opaque. So the panel:
//  - bypasses the window manager (override-redirect): no frame, so the shapes set on our own window are the
//    only ones that decide what shows and what takes the pointer, with or without a compositor. It is raised
//    by us when revealed (the shell also raises it when the desktop's stacking changes) and takes the
//    keyboard focus itself while keyboard control is on, handing it back afterwards;
//  - is shaped away while the shelf is slid up: an empty bounding and input region, so nothing of it shows
//    and every click reaches the windows below, without unmapping the window (which would restart the
//    view's frames and lose its place);
//  - while revealed, takes the pointer only over the cards and the shown controls (an input shape of their
//    rectangles grown by the slop), updated from the pointer poll.
// The wheel between the cards cannot come through the input shape: X11 routes a wheel turn like a click, so
// a gap that took the wheel would take clicks as well. The shell takes the wheel there instead with a grab of
// the wheel buttons on the root window, held only while the pointer is over a shelf (strip, toolbar and
// notices) that has cards beyond an end; turns elsewhere are replayed to the window under the pointer
// (DesktopWatch::setWheelArea, AppDelegate::updateWheelArea).
// Docks that reserve no space (a tray host at the top edge without a strut) lie where the panel goes, and the
// override-redirect panel, raised by us, covers them. The panel is cut around them instead (bounding and
// input shape, setKeptClear): the dock shows through and every click on it reaches it, even where a control
// of the shelf lies under it. The shelf's own stacking stays as it is, above every managed window. Under
// XWayland (a Wayland session) the compositor sees each toplevel X window as one surface that takes the
// pointer over its whole rectangle: an empty input shape only routes the click to XWayland's root, so the
// hidden band would swallow every click on the Wayland windows and bars below. There the withdrawn panel is
// unmapped as well (natively, so the widget keeps its state) and mapped again when the shelf slides down.
LinePanel::LinePanel(QWidget *content, WindowShapes &shapes)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    , m_content(content)
    , m_shapes(shapes)
    , m_unmapWhenWithdrawn(shapes.underWayland()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    const bool translucent = m_shapes.hasCompositor();
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (!translucent) {
        // The shelf's own backdrop, whatever the desktop's colours: the opaque materials are made to stand
        // out from it.
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Glass::opaqueBackdrop());
        setPalette(colours);
    }
    // The panel is never the active window, and tooltips would otherwise only show in the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(QStringLiteral("Vormelic"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    m_withdraw.setSingleShot(true);
    m_withdraw.setInterval(int(withdrawDelay * 1000));
    connect(&m_withdraw, &QTimer::timeout, this, &LinePanel::withdrawFromScreen);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &LinePanel::applyShapes);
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

QRegion LinePanel::shelfRegion(const QList<QRectF> &cardRects, const QRectF &actionRect,
                               const QRectF &settingsRect, const QRectF &multiSelectRect) {
    QRegion region;
    for (const QRectF &card : cardRects)
        region += grown(card, passThroughSlop).toAlignedRect();
    for (const QRectF &control : {actionRect, settingsRect, multiSelectRect})
        if (!control.isEmpty())
            region += grown(control, passThroughSlop).toAlignedRect();
    return region;
}

void LinePanel::updateMousePassThrough(const QList<QRectF> &cardRects, const QRectF &actionRect,
                                       const QRectF &settingsRect, const QRectF &multiSelectRect,
                                       bool revealed) {
    if (!revealed) {
        setIgnoresMouseEvents(true);
        return;
    }
    // The input shape alone decides where a press lands, wherever the pointer is now: X routes the press
    // with the shape it holds at that moment, so a choice made from the pointer's last known place would
    // let a quick move-and-click through to the window below.
    const QRegion region = shelfRegion(cardRects, actionRect, settingsRect, multiSelectRect);
    const bool changed = region != m_shelfRegion || m_wholeAreaForDrag || m_ignoresMouseEvents;
    m_shelfRegion = region;
    m_wholeAreaForDrag = false;
    m_ignoresMouseEvents = false;
    if (changed)
        applyShapes();
}

void LinePanel::setIgnoresMouseEvents(bool ignore) {
    if (m_ignoresMouseEvents == ignore)
        return;
    m_ignoresMouseEvents = ignore;
    applyShapes();
}

void LinePanel::takeWholeAreaForDrag() {
    if (m_wholeAreaForDrag && !m_ignoresMouseEvents)
        return;
    m_wholeAreaForDrag = true;
    m_ignoresMouseEvents = false;
    applyShapes();
}

QRegion LinePanel::inputRegion() const {
    if (m_ignoresMouseEvents || !m_shelfShown)
        return {};
    if (m_wholeAreaForDrag || !m_content)
        return QRegion(rect()) - localKeptClear();
    return m_shelfRegion.translated(m_content->mapTo(this, QPoint(0, 0))) - localKeptClear();
}

void LinePanel::setKeptClear(const QRegion &globalArea) {
    if (globalArea == m_keptClear)
        return;
    m_keptClear = globalArea;
    applyShapes();
}

QRegion LinePanel::localKeptClear() const {
    return m_keptClear.translated(-geometry().topLeft()) & QRegion(rect());
}

void LinePanel::setShelfShown(bool shown) {
    if (m_shelfShown == shown)
        return;
    m_shelfShown = shown;
    if (shown) {
        m_withdraw.stop();
        m_shapedAway = false;
        applyShapes();
        if (isVisible())
            raise();
    } else {
        m_withdraw.start();
        applyShapes();
    }
}

void LinePanel::withdrawFromScreen() {
    if (m_shelfShown)
        return;
    m_shapedAway = true;
    applyShapes();
}

void LinePanel::setKeyboardMode(bool on) {
    if (m_keyboardMode == on)
        return;
    m_keyboardMode = on;
    // Only a panel in keyboard mode may take the focus; otherwise it never becomes the active window. The
    // flag is changed on the window itself: through the widget it would unmap and map the panel again.
    const Qt::WindowFlags flags =
        on ? windowFlags() & ~Qt::WindowDoesNotAcceptFocus : windowFlags() | Qt::WindowDoesNotAcceptFocus;
    setAttribute(Qt::WA_ShowWithoutActivating, !on);
    if (QWindow *window = windowHandle()) {
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
    if (!isVisible())
        return;
    if (on) {
        // The window manager does not manage the panel, so it neither gives it the keys nor takes them back:
        // remember who had them.
        const std::uint32_t focused = m_shapes.focusedWindow();
        if (focused != std::uint32_t(winId()))
            m_focusBefore = focused;
        activateWindow();
    } else if (isActiveWindow() || m_shapes.focusedWindow() == std::uint32_t(winId())) {
        m_shapes.giveFocusTo(m_focusBefore);
        m_focusBefore = 0;
    }
}

void LinePanel::applyShapes() {
    if (!isVisible())
        return;
    const QRegion keptClear = localKeptClear();
    if (m_shapedAway)
        m_shapes.setShape(this, WindowShapes::Shape::bounding, QRegion());
    else if (!keptClear.isEmpty())
        m_shapes.setShape(this, WindowShapes::Shape::bounding, QRegion(rect()) - keptClear);
    else
        m_shapes.clearBoundingShape(this);
    // Ignoring the mouse means an empty input region: every click reaches the window below.
    m_shapes.setShape(this, WindowShapes::Shape::input, m_shapedAway ? QRegion() : inputRegion());
    if (m_unmapWhenWithdrawn && m_unmapped != m_shapedAway) {
        const qint64 settleMs = qint64(mapSettleDelay * 1000);
        if (m_shapedAway && m_mappedSince.isValid() && m_mappedSince.elapsed() < settleMs) {
            m_settle.start(int(settleMs - m_mappedSince.elapsed()) + 1);
            return;
        }
        m_settle.stop();
        m_unmapped = m_shapedAway;
        m_shapes.setMapped(this, !m_unmapped);
        if (!m_unmapped) {
            m_mappedSince.start();
            raise();
        }
    }
}

void LinePanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyShapes();
}

void LinePanel::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    if (!m_keptClear.isEmpty())
        applyShapes(); // the kept-clear area lies elsewhere on the panel now
}

void LinePanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Qt maps the window right after this event: the shapes go now, the map state once it has settled.
    m_unmapped = m_shapedAway;
    applyShapes();
    m_unmapped = false;
    m_mappedSince.start();
    if (m_unmapWhenWithdrawn)
        QMetaObject::invokeMethod(this, &LinePanel::applyShapes, Qt::QueuedConnection);
}

void LinePanel::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    if (!isActiveWindow())
        setKeyboardMode(false);
}
