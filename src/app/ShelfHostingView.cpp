#include "ShelfHostingView.h"

#include "GrabView.h"
#include "Line.h"
#include "LineView.h"

#include <QDragEnterEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

ShelfHostingView::ShelfHostingView(Line &line, QWidget *parent, WindowShapes &shapes)
    : QWidget(parent)
    , m_line(line)
    , m_view(new LineView(line)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // See-through materials only where a compositor blends the panel with the desktop.
    m_view->setTranslucent(shapes.hasCompositor());
    setAcceptDrops(true);
}

bool ShelfHostingView::acceptsSource(const GrabView *source) const {
    return source && m_line.revealed() && source->dragLine == &m_line && source->activeLineSessionID &&
           m_line.dragSessionID() && *source->activeLineSessionID == *m_line.dragSessionID() &&
           !m_line.draggedIDs().isEmpty();
}

bool ShelfHostingView::scrollable() const {
    return m_view->maximumScroll() > 1;
}

double ShelfHostingView::scrollOffset() const {
    return scrollable() ? m_view->scrollOffset() : 0;
}

Qt::DropAction ShelfHostingView::dragEntered(const GrabView *source, const QPointF &point) {
    if (!acceptsSource(source))
        return Qt::IgnoreAction;
    if (m_pickupSessionID != m_line.dragSessionID()) {
        m_pickupSessionID = m_line.dragSessionID();
        m_pickupScrollX = scrollOffset();
    }
    return dragMoved(source, point);
}

Qt::DropAction ShelfHostingView::dragMoved(const GrabView *source, const QPointF &point) {
    if (!acceptsSource(source)) {
        stopPreview();
        return Qt::IgnoreAction;
    }
    const bool inside =
        point.y() >= 0 && point.y() <= dropZoneHeight && point.x() >= 0 && point.x() <= width();
    if (!inside) {
        stopPreview();
        return Qt::IgnoreAction;
    }
    m_dragPoint = point;
    if (!m_pickupScrollX)
        m_pickupScrollX = scrollOffset();
    m_line.previewShelfDrop(point, scrollOffset() - *m_pickupScrollX);
    if (!m_edgeTimer) {
        m_edgeTimer = new QTimer(this);
        m_edgeTimer->setInterval(int(edgeInterval * 1000));
        connect(m_edgeTimer, &QTimer::timeout, this, [this] { scrollAtEdge(); });
        m_edgeTimer->start();
    }
    return GrabView::defaultAction; // a card dragged out offers no move
}

void ShelfHostingView::scrollAtEdge() {
    if (!m_line.dragSessionID() || !m_dragPoint || !scrollable())
        return;
    double step = 0;
    if (m_dragPoint->x() < edgeZone)
        step = -edgeStep;
    else if (m_dragPoint->x() > width() - edgeZone)
        step = edgeStep;
    else
        return;
    const double current = m_view->scrollOffset();
    const double next = std::clamp(current + step, 0.0, m_view->maximumScroll());
    if (next == current)
        return;
    m_view->scrollTo(next);
    m_line.previewShelfDrop(*m_dragPoint, next - m_pickupScrollX.value_or(0));
}

void ShelfHostingView::stopPreview() {
    delete m_edgeTimer;
    m_edgeTimer = nullptr;
    m_dragPoint.reset();
    m_line.clearDropPreview();
}

bool ShelfHostingView::dropped(GrabView *source, const QPointF &point) {
    if (acceptsSource(source) && dragMoved(source, point) != Qt::IgnoreAction && m_line.commitShelfDrop()) {
        source->internalDropCommitted = true;
        stopPreview();
        return true;
    }
    stopPreview();
    return false;
}

void ShelfHostingView::dragEnterEvent(QDragEnterEvent *event) {
    const Qt::DropAction action = dragEntered(qobject_cast<GrabView *>(event->source()), event->position());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void ShelfHostingView::dragMoveEvent(QDragMoveEvent *event) {
    const Qt::DropAction action = dragMoved(qobject_cast<GrabView *>(event->source()), event->position());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void ShelfHostingView::dragLeaveEvent(QDragLeaveEvent *event) {
    Q_UNUSED(event);
    stopPreview();
}

void ShelfHostingView::dropEvent(QDropEvent *event) {
    if (dropped(qobject_cast<GrabView *>(event->source()), event->position())) {
        event->setDropAction(GrabView::defaultAction);
        event->accept();
    } else {
        event->ignore();
    }
}
