#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class DragOffer;
class Line;
class QDrag;
class QMenu;
class Scheduler;

// The transparent area laid over a card's photo that turns raw mouse input into the card's operations: a
// click, Ctrl- and Shift-clicks, a double-click, press feedback, the discard cross, the context menu and a
// drag of the card files out of the shelf. It knows nothing of the model: its hooks are wired to the shelf
// model by configureGrab (GrabArea.h).
class GrabView : public QWidget {
    Q_OBJECT
public:
    static constexpr double crossHitSize = 26;     // the discard cross's square at the top leading corner
    static constexpr double dragThreshold = 4;     // a press turns into a drag beyond this distance
    static constexpr double dragFanOffset = 8;     // each further dragged card sits this far right and down
    static constexpr double filesMovedDelay = 0.6; // seconds after a drag that moved its files

    // What a drag out of the shelf offers: copy (the default) and link, never move, so that a file manager
    // that prefers moving never takes a stored file away from its card. The shelf's own reordering takes
    // the copy action too.
    static constexpr Qt::DropActions offeredActions = Qt::CopyAction | Qt::LinkAction;
    static constexpr Qt::DropAction defaultAction = Qt::CopyAction;

    // True from the moment a drag of any card starts until that drag ends.
    static bool isDragging;

    // One file of a drag: its image (none when neither the file nor the card gives one) and where the
    // image sits in this view's coordinates.
    struct DragItem {
        QUrl url;
        QImage image;
        QRectF frame;
    };

    explicit GrabView(QWidget *parent = nullptr);

    // Read by the shelf's drop target: which shelf the running drag belongs to, and the shelf drag session
    // at the moment its items were prepared. The drop target sets internalDropCommitted when it accepted
    // the drag as a reordering of this shelf.
    QPointer<Line> dragLine;
    std::optional<QUuid> activeLineSessionID;
    bool internalDropCommitted = false;

    // Hooks; each does nothing until set.
    std::function<void(bool cancelled)> onDragFinished;
    std::function<void()> onClick;
    std::function<void(bool toggle, bool range)> onSelectOnly;
    std::function<QList<QUrl>()> dragURLs; // asked when a drag starts for the files to drag
    std::function<void()> onDoubleClick;
    std::function<void()> onDragStart;
    std::function<void()> onFilesMoved; // runs filesMovedDelay after a drag that moved its files
    std::function<void()> onDiscard;
    std::function<void(bool pressed)> onPressChange;
    std::function<QMenu *()> menuProvider; // builds the context menu at each right click

    QImage dragImage;        // the card's thumbnail, for a file that gives no thumbnail of its own
    bool canDiscard = false; // the discard cross square is live
    Scheduler *scheduler;    // runs onFilesMoved; the real timer unless a test sets its own
    // Offers a running drag's files to the drop targets the toolkit turns away; the session's own unless a
    // test sets its own.
    DragOffer *dragOffer;
    // Runs the drag and answers the operation the destination chose; QDrag::exec unless a test replaces it.
    std::function<Qt::DropAction(QDrag &drag, Qt::DropActions offered, Qt::DropAction preferred)> execDrag;

    // The items of a drag that starts now: asks dragURLs (which starts the model's drag session) and
    // records the session. Empty when there is nothing to drag. Each item shows the picture its card already
    // holds (or this view's dragImage): a drag never decodes a file on the main thread.
    QList<DragItem> prepareDragItems();
    // The image's frame fitted and centred in this view; the whole view for no or an empty image.
    QRectF imageFrame(const QImage &image) const;
    // Ends a drag with the operation the destination chose.
    void finishDrag(Qt::DropAction action);
    // Pops up the context menu at a global position; the menu deletes itself when it closes.
    QMenu *openContextMenu(const QPoint &globalPos);

    // What the accessibility press does: the same as a plain click.
    void accessibilityPress();

    // Whether a drag started from this view is running.
    bool dragInProgress() const { return m_startedDrag; }
    // The card left the shelf: the view goes away at once, or hidden once its running drag has ended (the
    // drag's source must outlive it).
    void retire();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int clickCount(const QMouseEvent *event, bool reportedDouble);
    void press(QMouseEvent *event, int clickCount);
    void startDrag(QMouseEvent *event);
    QPixmap dragPixmap(const QList<DragItem> &items, QPoint *offset) const;

    Qt::KeyboardModifiers m_pressModifiers;
    std::optional<QPointF> m_downPoint; // global position of a press that may still become a click or drag
    bool m_startedDrag = false;
    int m_clickCount = 0;
    std::optional<quint64> m_lastPressTime; // timestamp of the last left press
    QList<QUrl> m_activeDragURLs;
    bool m_retired = false;
};
