#pragma once

#include "WindowShapes.h"

#include <QPointF>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class GrabView;
class Line;
class LineView;
class QTimer;

// The panel's content: hosts the shelf view and is the drop target that lets the user reorder cards by
// dragging them along the shelf. Only drags that started on a card of this shelf, during the running shelf
// drag, are accepted; every other drag (files from elsewhere, an earlier drag) is refused.
class ShelfHostingView : public QWidget {
    Q_OBJECT
public:
    static constexpr double dropZoneHeight = 164;
    static constexpr double edgeZone = 36;
    static constexpr double edgeStep = 9;
    static constexpr double edgeInterval = 1.0 / 30;

    // `shapes` tells whether a compositor blends the panel with the desktop.
    explicit ShelfHostingView(Line &line, QWidget *parent = nullptr,
                              WindowShapes &shapes = WindowShapes::current());

    LineView *lineView() const { return m_view; }
    bool acceptsSource(const GrabView *source) const;

    // The drag steps, also driven directly by tests (points in this view's coordinates).
    Qt::DropAction dragEntered(const GrabView *source, const QPointF &point);
    Qt::DropAction dragMoved(const GrabView *source, const QPointF &point);
    bool dropped(GrabView *source, const QPointF &point);
    void stopPreview();
    void scrollAtEdge();
    bool edgeScrolling() const { return m_edgeTimer != nullptr; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    double scrollOffset() const;
    bool scrollable() const;

    Line &m_line;
    LineView *m_view;
    std::optional<QUuid> m_pickupSessionID;
    std::optional<double> m_pickupScrollX;
    QTimer *m_edgeTimer = nullptr;
    std::optional<QPointF> m_dragPoint;
};
