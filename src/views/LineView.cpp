#include "LineView.h"

#include "ClothWind.h"
#include "GlassFrame.h"
#include "GrabArea.h"
#include "GrabView.h"
#include "Languages.h"
#include "Line.h"
#include "Motion.h"
#include "RopePicture.h"
#include "ShelfButtons.h"
#include "ShelfToolbar.h"
#include "Shortcuts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr double hintPaddingX = 12, hintPaddingY = 6;
constexpr double messagePaddingX = 10, messagePaddingY = 2;
constexpr double messageSideRoom = 40; // a long message is elided to keep this much of the width free

QString emptyHint() {
    return localized(QStringLiteral("Take a screenshot and it will hang here"),
                     QStringLiteral("Haz una captura y se quedará colgada aquí"),
                     QStringLiteral("截一张图，就会挂在这里"));
}

QString keyboardHint() {
    const QString annotate = shortcutText(QStringLiteral("⌘E"));
    return localized(QStringLiteral("Arrows select · Space previews · %1 annotates · Esc hides"),
                     QStringLiteral("Flechas seleccionan · Espacio previsualiza · %1 anota · Esc oculta"),
                     QStringLiteral("方向键选图 · 空格预览 · %1 标注 · Esc 收起"))
        .arg(annotate);
}

QFont hintFont() {
    return ShelfStyle::font(12, QFont::Medium);
}
QFont messageFont() {
    return ShelfStyle::font(10, QFont::Normal);
}

QRectF capsuleAround(QPointF centre, const QString &text, const QFont &font, double padX, double padY) {
    const QSizeF size(QFontMetricsF(font).horizontalAdvance(text) + 2 * padX,
                      ShelfStyle::lineHeight(font, text) + 2 * padY);
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}
} // namespace

LineView::LineView(Line &line, const Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_line(line)
    , m_clock(clock ? *clock : systemClock())
    , m_reduceMotion(Motion::reduced())
    , m_style(ShelfStyle::fromPalette(palette(), false))
    , m_slide(line.revealed() ? 0 : -slideDistance)
    , m_select(new SelectButton(line, this))
    , m_settings(new SettingsButton(line, this))
    , m_toolbar(new ShelfToolbar(line, this)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_select->setShelfStyle(m_style);
    m_settings->setShelfStyle(m_style);
    m_toolbar->setShelfStyle(m_style);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, &LineView::tick);

    connect(&line, &Line::itemsChanged, this, [this] { syncCards(true); });
    connect(&line, &Line::reorderPreviewChanged, this, [this] { syncCards(true); });
    for (auto signal : {&Line::selectionChanged, &Line::selectionOrderChanged,
                        &Line::multiSelectionModeChanged, &Line::draggedIDsChanged, &Line::copiedIDChanged,
                        &Line::draggingIDChanged, &Line::pressedIDChanged, &Line::windWeatherChanged,
                        &Line::hoveredIDChanged, &Line::messageChanged, &Line::showsKeyboardHintChanged})
        connect(&line, signal, this, &LineView::syncState);
    for (auto signal : {&Line::canUndoChanged, &Line::recognizingChanged})
        connect(&line, signal, this, [this] {
            syncToolbar();
            advance();
        });
    connect(&line, &Line::revealedChanged, this, &LineView::onRevealedChanged);
    connect(&line, &Line::focusedIDChanged, this, &LineView::syncState);
    // Scrolling to the focus waits until the change that moved it is complete: the focus that comes with
    // the start of a shelf drag must not scroll.
    connect(&line, &Line::focusedIDChanged, this, &LineView::onFocusChanged, Qt::QueuedConnection);

    resize(800, int(Layout::panelHeight));
    syncCards(false);
}

LineView::~LineView() {
    // A grab view whose drag still runs (the view is torn down from inside that drag) goes with its card's
    // retirement; the others go with this view.
    for (const auto &slot : std::as_const(m_slots))
        if (slot->grab && slot->grab->dragInProgress()) {
            slot->grab->setParent(nullptr);
            slot->grab->retire();
        }
}

double LineView::now() const {
    return Wind::referenceSeconds(m_clock.now());
}
QDateTime LineView::nowDate() const {
    return m_clock.now();
}

void LineView::setReduceMotion(bool reduced) {
    if (reduced == m_reduceMotion)
        return;
    m_reduceMotion = reduced;
    const QDateTime date = nowDate();
    for (const auto &slot : std::as_const(m_slots))
        slot->view->setReduceMotion(reduced, date);
    if (reduced) {
        // Whatever was still moving comes to rest at once.
        const double t = now();
        m_slide.set(t, m_slide.target());
        m_scroll.set(t, m_scroll.target());
        for (const auto &slot : std::as_const(m_slots))
            slot->x.set(t, slot->x.target());
    }
    advance();
}

void LineView::setTranslucent(bool translucent) {
    m_style.translucent = translucent;
    m_select->setShelfStyle(m_style);
    m_settings->setShelfStyle(m_style);
    m_toolbar->setShelfStyle(m_style);
    update();
}

double LineView::contentWidth() const {
    return Layout::contentWidth(int(m_line.items().size()), width());
}

double LineView::maximumScroll() const {
    return std::max(0.0, contentWidth() - width());
}

void LineView::scrollTo(double offset) {
    m_scroll.set(now(), std::clamp(offset, 0.0, maximumScroll()));
    reportRects();
    advance();
}

std::optional<QPointF> LineView::pegTop(const QUuid &id) const {
    const auto slot = m_slots.constFind(id);
    if (slot == m_slots.cend())
        return std::nullopt;
    const double x = (*slot)->x.target();
    return QPointF(x - scrollOffset(), Layout::ropeY(x, contentWidth()) - Layout::pegReach + slideOffset());
}

const PeggedView *LineView::cardView(const QUuid &id) const {
    const auto slot = m_slots.constFind(id);
    return slot == m_slots.cend() ? nullptr : (*slot)->view.get();
}

GrabView *LineView::grabView(const QUuid &id) const {
    const auto slot = m_slots.constFind(id);
    return slot == m_slots.cend() ? nullptr : (*slot)->grab;
}

void LineView::setScheduler(Scheduler &scheduler) {
    m_scheduler = &scheduler;
    for (const auto &slot : std::as_const(m_slots))
        slot->grab->scheduler = &scheduler;
}

QRectF LineView::buttonRect(double centreFromRight, QSize size, double slide) const {
    // Whole pixels, so that the reported rectangle is exactly where the button widget sits.
    const int left = qRound(width() - centreFromRight - size.width() / 2.0);
    const int top = qRound(buttonsCentreY - size.height() / 2.0 + slide);
    return QRectF(left, top, size.width(), size.height());
}

QRectF LineView::selectButtonRect(double slide) const {
    // At its own place, unless a long label would take it close to the gear: then it ends buttonGap before
    // it.
    const QRectF own = buttonRect(selectCentreFromRight, m_select->sizeHint(), slide);
    const double room = buttonRect(settingsCentreFromRight, m_settings->sizeHint(), slide).left() - buttonGap;
    return own.right() <= room ? own : own.translated(std::floor(room - own.right()), 0);
}

QRectF LineView::selectButtonRect() const {
    return selectButtonRect(slideOffset());
}

QRectF LineView::settingsButtonRect() const {
    return buttonRect(settingsCentreFromRight, m_settings->sizeHint(), slideOffset());
}

QRectF LineView::hintRect() const {
    if (!m_line.liveItems().isEmpty())
        return {};
    const QPointF centre(contentWidth() / 2 - scrollOffset(), hintCentreY + slideOffset());
    return capsuleAround(centre, emptyHint(), hintFont(), hintPaddingX, hintPaddingY);
}

QString LineView::messageText() const {
    if (const std::optional<QString> message = m_line.message())
        return *message;
    if (m_line.showsKeyboardHint() && !m_line.liveItems().isEmpty())
        return keyboardHint();
    return {};
}

QRectF LineView::messageRect() const {
    return messageRect(slideOffset());
}

QRectF LineView::messageRect(double slide) const {
    const QString text = messageText();
    if (text.isEmpty())
        return {};
    const QFont font = messageFont();
    const QString shown = QFontMetricsF(font).elidedText(
        text, Qt::ElideRight, std::max(0.0, width() - messageSideRoom - 2 * messagePaddingX));
    const QSizeF size(QFontMetricsF(font).horizontalAdvance(shown) + 2 * messagePaddingX,
                      ShelfStyle::lineHeight(font, shown) + 2 * messagePaddingY);
    const double centreY = footerPlacement(0, size.height()).messageCentreY + slide;
    return QRectF(width() / 2.0 - size.width() / 2, centreY - size.height() / 2, size.width(), size.height());
}

LineView::FooterPlacement LineView::footerPlacement(double toolbarHeight, double messageHeight) {
    const double bottom = Layout::panelHeight - footerEdgeRoom;
    const double message = std::min(messageCentreY, bottom - messageHeight / 2);
    const double toolbarFloor = messageHeight > 0 ? message - messageHeight / 2 - stackGap : bottom;
    return {std::min(toolbarCentreY, toolbarFloor - toolbarHeight / 2), message};
}

double LineView::copiedBadgeRoom(const PeggedView &view, QPointF pegTop) const {
    // Where the badge hangs with nothing below it; then whatever lies under it sets its floor.
    const QRectF free = view.copiedBadgeRect(pegTop);
    double floor = Layout::panelHeight + slideOffset();
    for (const QRectF &below : {toolbarRect(), messageRect()})
        if (!below.isEmpty() && below.left() < free.right() && free.left() < below.right())
            floor = std::min(floor, below.top() - stackGap);
    return floor - pegTop.y();
}

QRectF LineView::copiedBadgeRect(const QUuid &id) const {
    const auto slot = m_slots.constFind(id);
    const std::optional<QPointF> top = pegTop(id);
    if (slot == m_slots.cend() || !top || m_line.copiedID() != id)
        return {};
    const PeggedView &view = *(*slot)->view;
    return view.copiedBadgeRect(*top, copiedBadgeRoom(view, *top));
}

Layout::Overflow LineView::overflow() const {
    QList<QRectF> cards;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
        if (const std::optional<QPointF> top = pegTop(it.key()); top && !it.value()->view->card().falling)
            cards << it.value()->view->cardRect(*top);
    return Layout::overflow(cards, width());
}

void LineView::syncCards(bool allowAnimation) {
    const QDateTime date = nowDate();
    const double t = now();
    const QList<Pegged> cards = m_line.layoutItems();
    const int count = int(m_line.items().size());
    const double width = Layout::contentWidth(count, this->width());
    m_layoutWidth = this->width();

    QList<QUuid> order;
    for (const Pegged &card : cards)
        order << card.id;
    // Moves animate only when the order of the cards changed (an arrival, a removal, a reordering).
    const bool animate = allowAnimation && order != m_order && !m_reduceMotion;
    const Curve move = m_line.dragSessionID() ? dragReorderSpring() : reorderSpring();

    QHash<QUuid, std::shared_ptr<Slot>> kept;
    for (int i = 0; i < cards.size(); ++i) {
        const Pegged &card = cards[i];
        const double target = Layout::slotX(i, count, width);
        std::shared_ptr<Slot> slot = m_slots.value(card.id);
        if (slot) {
            slot->view->sync(card, date);
            if (slot->x.target() != target) {
                if (animate)
                    slot->x.animate(t, target, move);
                else
                    slot->x.set(t, target);
            }
        } else {
            slot = std::make_shared<Slot>();
            slot->view = std::make_unique<PeggedView>(card, m_line, date, m_reduceMotion);
            slot->view->setPainting(m_painting);
            slot->grab = new GrabView(this);
            if (m_scheduler)
                slot->grab->scheduler = m_scheduler;
            slot->x.set(t, target);
        }
        kept.insert(card.id, slot);
    }
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
        if (!kept.contains(it.key()))
            it.value()->grab->retire();
    m_slots = std::move(kept);
    // The buttons and the toolbar stay above the cards' grab areas.
    m_select->raise();
    m_settings->raise();
    m_toolbar->raise();
    configureGrabs();
    syncToolbar();
    m_order = order;
    if (m_scroll.target() > maximumScroll())
        m_scroll.set(t, maximumScroll());
    reportRects();
    advance();
}

void LineView::syncState() {
    const QDateTime date = nowDate();
    for (const auto &slot : std::as_const(m_slots))
        slot->view->sync(slot->view->card(), date);
    configureGrabs();
    syncToolbar();
    advance();
}

void LineView::syncToolbar() {
    if (m_line.selectedItems().size() >= 2)
        m_toolbar->present(ShelfToolbar::Kind::multiple);
    else if (const std::optional<Pegged> card = m_line.contextualItem())
        m_toolbar->present(ShelfToolbar::Kind::single, card);
    else if (m_line.canUndo())
        m_toolbar->present(ShelfToolbar::Kind::undo);
    else
        m_toolbar->present(ShelfToolbar::Kind::none);
    const QPointF origin = window() == this ? QPointF() : QPointF(mapTo(window(), QPoint(0, 0)));
    const QRectF rect = toolbarRect();
    m_line.setActionRect(rect.isEmpty() ? QRectF() : rect.translated(origin));
}

double LineView::actionCenter(const QUuid &id) const {
    const QPointF origin = window() == this ? QPointF() : QPointF(mapTo(window(), QPoint(0, 0)));
    const auto rect = m_line.hitRects().constFind(id);
    double x = rect == m_line.hitRects().cend() ? width() / 2.0 : rect->center().x() - origin.x();
    x = std::min(x, width() - toolbarEdgeRoom);
    return std::max(x, toolbarEdgeRoom);
}

QRectF LineView::toolbarRect() const {
    return toolbarRect(slideOffset());
}

QRectF LineView::toolbarRect(double slide) const {
    const ShelfToolbar::Kind kind = m_toolbar->kind();
    if (kind == ShelfToolbar::Kind::none)
        return {};
    const std::optional<Pegged> card = m_line.contextualItem();
    double x = kind == ShelfToolbar::Kind::single && card ? actionCenter(card->id) : width() / 2.0;
    const QSize size = m_toolbar->sizeHint();
    // A toolbar wider than the room at an edge moves in, so that all of it lies on the panel.
    x = std::max(std::min(x, width() - panelEdgeRoom - size.width() / 2.0),
                 panelEdgeRoom + size.width() / 2.0);
    const QRectF message = messageRect(0);
    const double centreY = footerPlacement(size.height(), message.height()).toolbarCentreY;
    // Whole pixels, so that the reported rectangle is exactly where the toolbar widget sits; rounding never
    // takes it into the gap above the message.
    int top = qRound(centreY - size.height() / 2.0);
    if (!message.isEmpty())
        top = std::min(top, int(std::floor(message.top() - stackGap - size.height())));
    return QRectF(qRound(x - size.width() / 2.0), top + qRound(slide), size.width(), size.height());
}

void LineView::configureGrabs() {
    for (const auto &slot : std::as_const(m_slots)) {
        const Pegged &card = slot->view->card();
        const bool dragging = m_line.draggedIDs().contains(card.id) || m_line.draggingID() == card.id;
        configureGrab(*slot->grab, m_line, card, slot->view->hovering() && !dragging);
    }
}

void LineView::placeGrabs() {
    // At the settled layout: the grab areas do not move with the breeze or the animations.
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        GrabView *grab = it.value()->grab;
        const std::optional<QPointF> top = pegTop(it.key());
        const bool shown = top && !it.value()->view->card().falling;
        if (shown)
            grab->setGeometry(it.value()->view->cardRect(*top).toRect());
        grab->setVisible(shown);
    }
}

void LineView::onRevealedChanged() {
    const double target = m_line.revealed() ? 0 : -slideDistance;
    if (m_reduceMotion)
        m_slide.set(now(), target);
    else
        m_slide.animate(now(), target, m_line.revealed() ? revealSpring() : Curve::easeIn(retractDuration));
    reportRects();
    syncState();
}

void LineView::onFocusChanged() {
    const std::optional<QUuid> focused = m_line.focusedID();
    if (!focused || m_line.dragSessionID())
        return;
    const auto slot = m_slots.constFind(*focused);
    if (slot == m_slots.cend())
        return;
    const double target = std::clamp((*slot)->x.target() - width() / 2.0, 0.0, maximumScroll());
    if (target == m_scroll.target())
        return;
    if (m_reduceMotion)
        m_scroll.set(now(), target);
    else
        m_scroll.animate(now(), target, Curve::easeOut(focusScrollDuration));
    reportRects();
    advance();
}

void LineView::reportRects() {
    placeGrabs();
    const QPointF origin = window() == this ? QPointF() : QPointF(mapTo(window(), QPoint(0, 0)));
    QHash<QUuid, QRectF> rects;
    for (const Pegged &card : m_line.layoutItems()) {
        if (card.falling)
            continue;
        const std::optional<QPointF> top = pegTop(card.id);
        if (top)
            rects.insert(card.id, cardView(card.id)->cardRect(*top).translated(origin));
    }
    if (rects != m_line.hitRects())
        m_line.setHitRects(rects);
    const QRectF toolbar = toolbarRect();
    m_line.setActionRect(toolbar.isEmpty() ? QRectF() : toolbar.translated(origin));
    m_line.setSettingsRect(settingsButtonRect().translated(origin));
    m_line.setMultiSelectRect(selectButtonRect().translated(origin));
}

void LineView::placeButtons(double slide) {
    m_select->refreshTexts();
    m_settings->refreshTexts();
    m_select->setGeometry(selectButtonRect(slide).toRect());
    m_settings->setGeometry(buttonRect(settingsCentreFromRight, m_settings->sizeHint(), slide).toRect());
    const QRectF toolbar = toolbarRect(slide);
    if (!toolbar.isEmpty())
        m_toolbar->setGeometry(toolbar.toRect());
}

void LineView::advance(bool frameTick) {
    const QDateTime date = nowDate();
    const double t = Wind::referenceSeconds(date);
    bool moving = m_slide.isAnimating(t) || m_scroll.isAnimating(t);
    bool breeze = false;
    for (const auto &slot : std::as_const(m_slots)) {
        moving = moving || slot->x.isAnimating(t) || slot->view->isAnimating(date);
        breeze = breeze || !slot->view->windPaused();
    }
    const int interval = moving ? animationFrameMs : breeze ? windFrameMs : 0;
    if (interval == 0 || !isVisible()) {
        m_frames.stop();
    } else if (!m_frames.isActive() || m_frames.interval() != interval) {
        // The breeze's ticks may come a little late; the animations' may not.
        m_frames.setTimerType(moving ? Qt::PreciseTimer : Qt::CoarseTimer);
        m_frames.start(interval);
    }
    // While the shelf itself stays where it is (no slide, scroll or change of width), a frame paints only
    // the cards that moved visibly since they were last painted, and the buttons, which follow the slide
    // alone, stay where they are.
    const Backdrop backdrop{m_slide.value(t), m_scroll.value(t), contentWidth()};
    if (frameTick && backdrop == m_shownBackdrop) {
        const QRegion region = movedCards(date);
        if (!region.isEmpty())
            update(region);
        return;
    }
    placeButtons(qRound(backdrop.slide));
    for (const auto &slot : std::as_const(m_slots))
        slot->shownAt = date;
    m_shownBackdrop = backdrop;
    update();
}

void LineView::setPainting(PeggedView::Painting painting) {
    m_painting = painting;
    for (const auto &slot : std::as_const(m_slots))
        slot->view->setPainting(painting);
    m_ropes.clear();
    update();
}

QPointF LineView::slotPegTop(const Slot &slot, double t) const {
    const double x = slot.x.value(t);
    return QPointF(x, Layout::ropeY(x, contentWidth()) - Layout::pegReach);
}

QRegion LineView::movedCards(const QDateTime &date) {
    const double t = Wind::referenceSeconds(date);
    const QPointF offset(-m_scroll.value(t), m_slide.value(t));
    const auto painted = [&](const PeggedView &view, QPointF top, const QDateTime &at) {
        return view.paintedRect(top, at).translated(offset).toAlignedRect();
    };
    std::vector<QRect> rects;
    for (const auto &slot : std::as_const(m_slots)) {
        const PeggedView &view = *slot->view;
        const QPointF top = slotPegTop(*slot, t);
        if (!slot->shownAt.isValid()) {
            rects.push_back(painted(view, top, date));
            slot->shownAt = date;
            continue;
        }
        const QPointF shownTop = slotPegTop(*slot, Wind::referenceSeconds(slot->shownAt));
        const bool animated = shownTop != top || view.isAnimating(slot->shownAt) || view.isAnimating(date);
        if (!animated) {
            // The breeze: drawn again once a corner has moved far enough to see.
            if (view.windPaused() || view.opacity(date) <= 0)
                continue;
            const QRectF card(QPointF(0, 0), PeggedView::cardSize(view.card().thumb.size()));
            const QTransform shown = view.cardTransform(top, slot->shownAt),
                             now = view.cardTransform(top, date);
            double moved = 0;
            for (const QPointF corner :
                 {card.topLeft(), card.topRight(), card.bottomLeft(), card.bottomRight()})
                moved = std::max(moved, QLineF(shown.map(corner), now.map(corner)).length());
            if (moved < breezeStep)
                continue;
        }
        QRect card;
        if (view.opacity(slot->shownAt) > 0)
            card = painted(view, shownTop, slot->shownAt);
        if (view.opacity(date) > 0)
            card |= painted(view, top, date);
        if (!card.isEmpty())
            rects.push_back(card);
        slot->shownAt = date;
    }
    return paintedTogether(std::move(rects));
}

QRegion LineView::paintedTogether(std::vector<QRect> rects) {
    // Cards of different heights and tilts would cut their union into dozens of thin rectangles, each painted
    // on its own with every card it meets. Neighbours that overlap or nearly touch are repainted as one
    // rectangle instead, and all of them over the same rows, so that the region stays a few rectangles
    // side by side (what lies between them is painted again as it was).
    if (rects.empty())
        return {};
    std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    int top = rects.front().top(), bottom = rects.front().bottom();
    std::vector<QRect> merged;
    for (const QRect &rect : rects) {
        top = std::min(top, rect.top());
        bottom = std::max(bottom, rect.bottom());
        if (!merged.empty() && rect.left() <= merged.back().right() + 1 + mergedGap)
            merged.back() |= rect;
        else
            merged.push_back(rect);
    }
    QRegion region;
    for (const QRect &rect : merged)
        region += QRect(QPoint(rect.left(), top), QPoint(rect.right(), bottom));
    return region;
}

void LineView::setHovered(std::optional<QPointF> point) {
    std::optional<QUuid> hovered;
    if (point) {
        // The card painted last lies on top.
        for (auto it = m_order.crbegin(); it != m_order.crend() && !hovered; ++it) {
            const PeggedView *view = cardView(*it);
            const std::optional<QPointF> top = pegTop(*it);
            if (view && top && !view->card().falling && Layout::containsPoint(view->cardRect(*top), *point))
                hovered = *it;
        }
    }
    const QDateTime date = nowDate();
    bool changed = false;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        const bool on = hovered == it.key();
        changed = changed || on != it.value()->view->hovering();
        it.value()->view->setHovering(on, date);
    }
    if (changed) {
        configureGrabs();
        advance();
    }
}

void LineView::resizeEvent(QResizeEvent *) {
    syncCards(false);
}

void LineView::wheelEvent(QWheelEvent *event) {
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    double delta = 0;
    if (!pixels.isNull())
        delta = pixels.x() != 0 ? pixels.x() : pixels.y();
    else
        delta = (angle.x() != 0 ? angle.x() : angle.y()) / 120.0 * wheelStep;
    if (delta == 0 || maximumScroll() <= 0) {
        event->ignore();
        return;
    }
    scrollTo(scrollOffset() - delta);
    setHovered(event->position());
    event->accept();
}

void LineView::mouseMoveEvent(QMouseEvent *event) {
    setHovered(event->position());
}

void LineView::enterEvent(QEnterEvent *event) {
    // The pointer can arrive without moving: the panel starts taking it where it already rests.
    setHovered(event->position());
}

void LineView::leaveEvent(QEvent *) {
    setHovered(std::nullopt);
}

void LineView::showEvent(QShowEvent *) {
    reportRects();
    advance();
}

void LineView::hideEvent(QHideEvent *) {
    m_frames.stop();
}

void LineView::paintRope(QPainter &painter, double width, double from, double to) const {
    if (m_painting == PeggedView::Painting::reference) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        RopePicture::stroke(painter, width);
        painter.restore();
        return;
    }
    const double ratio = ShelfStyle::pixelDensity(painter);
    const QRectF area = RopePicture::area(width);
    const int columns = RopePicture::bitmapColumns(width, ratio);
    const int first = std::max(0, int(std::floor((from - area.left()) * ratio)) / ropeTileColumns);
    const int last = std::min((columns - 1) / ropeTileColumns,
                              int(std::ceil((to - area.left()) * ratio)) / ropeTileColumns);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int tile = first; tile <= last; ++tile) {
        // A few widths are kept: while cards arrive and fall the content's width goes back and forth.
        const std::tuple<double, double, int> key(width, ratio, tile);
        auto rope = m_ropes.find(key);
        if (rope == m_ropes.end()) {
            if (m_ropes.size() >= ropeTilesKept)
                m_ropes.clear();
            rope =
                m_ropes
                    .emplace(key, RopePicture::bitmap(width, ratio, tile * ropeTileColumns, ropeTileColumns))
                    .first;
        }
        painter.drawImage(area.topLeft() + QPointF(tile * ropeTileColumns / ratio, 0), rope->second);
    }
    painter.restore();
}

const QImage &LineView::overflowCueFade(double ratio, bool rightEnd) const {
    const std::pair<double, bool> key(ratio, m_style.translucent);
    if (key != m_cueFadesKey) {
        // The cards fade into the shelf's own surface towards the end, and the whole band fades out over its
        // foot.
        QColor surface = Glass::opaqueBackdrop();
        if (m_style.translucent)
            surface = Glass::materialColour(Material::regular, true);
        QColor clear = surface;
        clear.setAlpha(0);
        const QRectF band(0, 0, overflowCueWidth, stripHeight);
        m_cueFades[0] = ShelfStyle::bitmap(band, ratio, {}, [&](QPainter &painter) {
            QLinearGradient across(0, 0, overflowCueWidth, 0);
            across.setColorAt(0, surface);
            across.setColorAt(1, clear);
            painter.fillRect(band, across);
            QLinearGradient down(0, stripHeight - overflowCueFoot, 0, stripHeight);
            down.setColorAt(0, Qt::black);
            down.setColorAt(1, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(QRectF(0, stripHeight - overflowCueFoot, overflowCueWidth, overflowCueFoot),
                             down);
        });
        m_cueFades[1] = m_cueFades[0].mirrored(true, false);
        m_cueFadesKey = key;
    }
    return m_cueFades[rightEnd ? 1 : 0];
}

void LineView::paintOverflowCue(QPainter &painter, bool rightEnd) const {
    // The cards fade out at that end, and a small chevron points the way.
    const double left = rightEnd ? width() - overflowCueWidth : 0;
    painter.drawImage(QRectF(left, 0, overflowCueWidth, stripHeight),
                      overflowCueFade(ShelfStyle::pixelDensity(painter), rightEnd));

    constexpr double chevronWidth = 6, chevronHeight = 12, chevronInset = 10, chevronCentreY = 88;
    const double tip = rightEnd ? width() - chevronInset : chevronInset;
    const double back = rightEnd ? tip - chevronWidth : tip + chevronWidth;
    QPainterPath chevron;
    chevron.moveTo(back, chevronCentreY - chevronHeight / 2);
    chevron.lineTo(tip, chevronCentreY);
    chevron.lineTo(back, chevronCentreY + chevronHeight / 2);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_style.secondary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
    painter.restore();
}

void LineView::paintCapsule(QPainter &painter, const QRectF &rect, const QString &text,
                            const QFont &font) const {
    Glass::fillMaterial(painter, Glass::shape(rect, GlassShape::capsule), Material::regular,
                        m_style.translucent);
    painter.setFont(font);
    painter.setPen(m_style.capsuleText);
    painter.drawText(rect, Qt::AlignCenter, text);
}

void LineView::paintEvent(QPaintEvent *event) {
    if (width() != m_layoutWidth)
        syncCards(false); // resized while hidden: no resize event has come yet
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    Frame frame;
    frame.date = nowDate();
    const double t = Wind::referenceSeconds(frame.date);
    frame.slide = m_slide.value(t);
    frame.scroll = m_scroll.value(t);
    frame.width = contentWidth();
    for (const QUuid &id : std::as_const(m_order)) {
        const Slot &slot = *m_slots.value(id);
        if (const std::optional<QPointF> settled = pegTop(id); settled && m_line.copiedID() == id)
            slot.view->setCopiedBadgeRoom(copiedBadgeRoom(*slot.view, *settled));
        // Each card as it was at the moment it shows (a frame that repaints only some cards leaves the others
        // as they were).
        const QDateTime shown = slot.shownAt.isValid() ? slot.shownAt : frame.date;
        const QPointF top = slotPegTop(slot, Wind::referenceSeconds(shown));
        const QRect painted = slot.view->paintedRect(top, shown)
                                  .translated(-frame.scroll, frame.slide)
                                  .toAlignedRect()
                                  .adjusted(-1, -1, 1, 1);
        frame.cards.push_back({slot.view.get(), top, shown, painted});
    }
    frame.overflow = overflow();
    frame.noCards = m_line.liveItems().isEmpty();
    const QRectF message = messageRect();
    if (!message.isEmpty()) {
        frame.message = message.translated(0, frame.slide - slideOffset());
        frame.messageText =
            QFontMetricsF(messageFont())
                .elidedText(messageText(), Qt::ElideRight,
                            std::max(0.0, this->width() - messageSideRoom - 2 * messagePaddingX));
    }

    // In bands of whole logical rows, so that no fill is handed to the raster engine's helper threads (see
    // ShelfStyle::paintInBands), each rectangle of the region on its own so that every clip is a rectangle.
    const int band = std::max(1, int(ShelfStyle::bandRows / ShelfStyle::pixelDensity(painter)));
    for (const QRect &rect : event->region()) {
        for (int top = rect.top(); top <= rect.bottom(); top += band) {
            const QRect part(rect.left(), top, rect.width(), std::min(band, rect.bottom() + 1 - top));
            painter.save();
            painter.setClipRect(part);
            paintPart(painter, part, frame);
            painter.restore();
        }
    }
}

void LineView::paintPart(QPainter &painter, const QRect &part, const Frame &frame) const {
    painter.save();
    painter.translate(-frame.scroll, frame.slide);
    paintRope(painter, frame.width, part.left() + frame.scroll, part.right() + 1 + frame.scroll);
    if (frame.noCards) {
        const QRectF hint = capsuleAround(QPointF(frame.width / 2, hintCentreY), emptyHint(), hintFont(),
                                          hintPaddingX, hintPaddingY);
        if (hint.translated(-frame.scroll, frame.slide).intersects(part))
            paintCapsule(painter, hint, emptyHint(), hintFont());
    }
    // Cards outside the repainted area are left alone (a breeze frame repaints a few of them).
    for (const Frame::Card &card : frame.cards)
        if (card.painted.intersects(part))
            card.view->paint(painter, card.pegTop, card.shown, m_style);
    painter.restore();

    if (frame.overflow.any()) {
        // Each cue only where this part meets it.
        const auto meets = [&](bool rightEnd) {
            const double left = rightEnd ? width() - overflowCueWidth : 0;
            return QRectF(left, frame.slide, overflowCueWidth, stripHeight)
                .toAlignedRect()
                .adjusted(-1, -1, 1, 1)
                .intersects(part);
        };
        painter.save();
        painter.translate(0, frame.slide);
        if (frame.overflow.left && meets(false))
            paintOverflowCue(painter, false);
        if (frame.overflow.right && meets(true))
            paintOverflowCue(painter, true);
        painter.restore();
    }
    if (!frame.message.isEmpty() && frame.message.intersects(part))
        paintCapsule(painter, frame.message, frame.messageText, messageFont());
}
