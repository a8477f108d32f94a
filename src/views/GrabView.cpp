#include "GrabView.h"

#include "Clock.h"
#include "DragOffer.h"
#include "Layout.h"
#include "Line.h"
#include "Log.h"

#include <QAccessibleWidget>
#include <QDrag>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <cmath>

bool GrabView::isDragging = false;

namespace {
// Runs a hook from a copy: the hook may re-wire this view (the shelf view configures its grab areas again
// on every model change), which replaces the closure that is running.
template <typename Hook, typename... Args> void run(const Hook &hook, Args... args) {
    const Hook copy = hook;
    if (copy)
        copy(args...);
}

bool selectsOnly(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
}

// A card's grab area as assistive technologies see it: a button whose press clicks the card.
class GrabAccessible : public QAccessibleWidget {
public:
    explicit GrabAccessible(GrabView *view)
        : QAccessibleWidget(view, QAccessible::Button) {}
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override {
        if (name == pressAction())
            static_cast<GrabView *>(widget())->accessibilityPress();
    }
};

QAccessibleInterface *grabAccessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("GrabView") && object && object->isWidgetType())
        return new GrabAccessible(static_cast<GrabView *>(object));
    return nullptr;
}
} // namespace

GrabView::GrabView(QWidget *parent)
    : QWidget(parent)
    , scheduler(&timerScheduler())
    , dragOffer(&DragOffer::current()) {
    static const bool accessible = [] {
        QAccessible::installFactory(grabAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt drops a move without buttons at this widget: the shelf view, which turns moves
    // into hover (the cross, the lift), would never hear them. With it the moves come here, are ignored and
    // go on to the shelf view.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAccessibleName(QString());
}

void GrabView::accessibilityPress() {
    run(onClick);
}

void GrabView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->accept(); // the right button's menu comes with the context-menu event
        return;
    }
    press(event, clickCount(event, false));
}

void GrabView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    press(event, clickCount(event, true));
}

int GrabView::clickCount(const QMouseEvent *event, bool reportedDouble) {
    // Qt reports the second press of a series as a double-click, and after it plain presses and double-clicks
    // by turns: a press soon after the previous one, once the series has reached two, continues the series.
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const quint64 time = event->timestamp();
    const bool continues = m_lastPressTime && time >= *m_lastPressTime && time - *m_lastPressTime <= interval;
    m_lastPressTime = time;
    if (continues && m_clickCount >= 2)
        return m_clickCount + 1;
    return reportedDouble ? 2 : 1;
}

void GrabView::press(QMouseEvent *event, int clickCount) {
    event->accept();
    m_clickCount = clickCount;
    const QPointF point = event->position();
    if (canDiscard && Layout::containsPoint(QRectF(0, 0, crossHitSize, crossHitSize), point)) {
        m_downPoint.reset();
        run(onDiscard);
        return;
    }
    if (clickCount != 2 || selectsOnly(event->modifiers())) {
        m_pressModifiers = event->modifiers();
        m_downPoint = event->globalPosition();
        m_startedDrag = false;
        run(onPressChange, true);
        return;
    }
    m_downPoint.reset();
    run(onDoubleClick);
}

void GrabView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    event->accept();
    run(onPressChange, false);
    if (m_downPoint && !m_startedDrag && (m_clickCount == 1 || selectsOnly(m_pressModifiers))) {
        if (selectsOnly(m_pressModifiers)) {
            run(onSelectOnly, m_pressModifiers.testFlag(Qt::ControlModifier),
                m_pressModifiers.testFlag(Qt::ShiftModifier));
        } else {
            run(onClick);
        }
    }
    m_downPoint.reset();
}

void GrabView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_downPoint || m_startedDrag || !(event->buttons() & Qt::LeftButton)) {
        event->ignore(); // hover moves reach the shelf view
        return;
    }
    event->accept();
    const QPointF delta = event->globalPosition() - *m_downPoint;
    if (std::hypot(delta.x(), delta.y()) > dragThreshold)
        startDrag(event);
}

void GrabView::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
    openContextMenu(event->globalPos());
}

QMenu *GrabView::openContextMenu(const QPoint &globalPos) {
    const std::function<QMenu *()> provider = menuProvider;
    QMenu *menu = provider ? provider() : new QMenu(this);
    if (!menu)
        return nullptr;
    // Deleted once control returns to the event loop, after a chosen item has run.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(globalPos);
    return menu;
}

QRectF GrabView::imageFrame(const QImage &image) const {
    const QImage &shown = image.isNull() ? dragImage : image;
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    if (shown.isNull() || shown.width() <= 0 || shown.height() <= 0)
        return bounds;
    const double scale = std::min(bounds.height() / shown.height(), bounds.width() / shown.width());
    const QSizeF fitted(shown.width() * scale, shown.height() * scale);
    return QRectF(bounds.center().x() - fitted.width() / 2, bounds.center().y() - fitted.height() / 2,
                  fitted.width(), fitted.height());
}

QList<GrabView::DragItem> GrabView::prepareDragItems() {
    const std::function<QList<QUrl>()> files = dragURLs;
    const QList<QUrl> urls = files ? files() : QList<QUrl>();
    m_activeDragURLs = urls;
    activeLineSessionID = dragLine ? dragLine->dragSessionID() : std::nullopt;
    internalDropCommitted = false;
    QList<DragItem> items;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        // A shelf or Recent card already holds its picture: no decode when the drag starts. One whose picture
        // is still being made drags this card's picture (or none) rather than wait for a decode here.
        QImage image = dragLine ? dragLine->thumbnailOf(urls[i]) : QImage();
        if (image.isNull())
            image = dragImage;
        const QRectF frame =
            imageFrame(image).translated(dragFanOffset * double(i), dragFanOffset * double(i));
        items << DragItem{urls[i], image, frame};
    }
    return items;
}

QPixmap GrabView::dragPixmap(const QList<DragItem> &items, QPoint *offset) const {
    QRectF all;
    for (const DragItem &item : items)
        all = all.united(item.frame);
    const QRect area = all.toAlignedRect();
    *offset = area.topLeft();
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(area.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-area.topLeft());
    // The first card lies on top of the fan.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        if (!it->image.isNull())
            painter.drawImage(it->frame, it->image);
    return pixmap;
}

void GrabView::startDrag(QMouseEvent *event) {
    const QList<DragItem> items = prepareDragItems();
    if (items.isEmpty())
        return; // the press stays pending; a later move asks again
    m_startedDrag = true;
    isDragging = true;
    run(onDragStart);
    run(onPressChange, false);

    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const DragItem &item : items)
        urls << item.url;
    mime->setUrls(urls); // the drag carries the file URLs only
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    QPoint offset;
    drag->setPixmap(dragPixmap(items, &offset));
    drag->setHotSpot(event->position().toPoint() - offset);

    // The shelf view keeps a card's grab view alive until its drag ends; should it go anyway during the
    // drag's own event loop, the model's drag session still ends.
    const QPointer<GrabView> self(this);
    const std::function<void(bool)> finished = onDragFinished;
    DragOffer *offer = dragOffer;
    offer->dragStarted(urls, event->timestamp());
    const Qt::DropAction action =
        execDrag ? execDrag(*drag, offeredActions, defaultAction) : drag->exec(offeredActions, defaultAction);
    // A drop on the shelf itself is no other program's to read.
    offer->dragEnded(action != Qt::IgnoreAction && !(self && self->internalDropCommitted));
    if (self) {
        finishDrag(action);
    } else {
        isDragging = false;
        if (finished)
            finished(action == Qt::IgnoreAction);
    }
}

void GrabView::retire() {
    hide();
    if (m_startedDrag)
        m_retired = true;
    else
        deleteLater();
}

void GrabView::finishDrag(Qt::DropAction action) {
    isDragging = false;
    m_startedDrag = false;
    m_downPoint.reset();
    run(onPressChange, false);
    qCInfo(lcViews, "Drag ended with operation %lu", static_cast<unsigned long>(action));

    const bool committed = std::exchange(internalDropCommitted, false);
    activeLineSessionID.reset();
    m_activeDragURLs.clear();
    // Qt has no delete operation: a drop on the desktop's Trash arrives as a move of the files into the
    // trash folder, handled like every other move by pruning the shelf once the files have gone.
    const std::function<void(bool)> finished = onDragFinished;
    if (committed) {
        if (finished)
            finished(false);
        return;
    }
    const std::function<void()> moved = onFilesMoved;
    if (finished)
        finished(action == Qt::IgnoreAction);
    if ((action & Qt::MoveAction) && moved && scheduler)
        scheduler->after(filesMovedDelay, dragLine ? static_cast<QObject *>(dragLine.data()) : qApp, moved);
    if (m_retired)
        deleteLater();
}
