#include "Line.h"

#include "Defaults.h"
#include "MainThread.h"
#include "ShelfGeometry.h"

namespace {
constexpr auto keyboardHintSeenKey = "keyboardHintSeenV2";

using ShelfGeometry::containsPoint;
using ShelfGeometry::grown;
} // namespace

void Line::setSelection(const QList<QUuid> &ids) {
    QList<QUuid> order;
    for (const QUuid &id : ids)
        if (liveCard(id) && !order.contains(id))
            order << id;
    const QSet<QUuid> selection(order.cbegin(), order.cend());
    if (order != m_selectionOrder) {
        m_selectionOrder = order;
        Q_EMIT selectionOrderChanged();
    }
    if (selection != m_selection) {
        m_selection = selection;
        Q_EMIT selectionChanged();
    }
}

void Line::setFocusedID(std::optional<QUuid> id) {
    if (m_focusedID == id)
        return;
    m_focusedID = id;
    Q_EMIT focusedIDChanged();
}

void Line::setHoveredID(std::optional<QUuid> id) {
    if (m_hoveredID == id)
        return;
    m_hoveredID = id;
    Q_EMIT hoveredIDChanged();
}

void Line::cancelHoverExit() {
    m_hoverExitTask.cancel();
    m_hoverExitTask = {};
}

void Line::select(const QUuid &id, bool toggle, bool range) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_dragSessionID || !liveCard(id))
        return;
    dismissKeyboardHint();

    const QList<Pegged> live = liveItems();
    auto position = [&](const std::optional<QUuid> &wanted) -> qsizetype {
        if (!wanted)
            return -1;
        for (qsizetype i = 0; i < live.size(); ++i)
            if (live[i].id == *wanted)
                return i;
        return -1;
    };
    const qsizetype a = position(m_anchorID);
    const qsizetype b = position(id);
    if (range && a >= 0 && b >= 0) {
        QList<QUuid> ids;
        const qsizetype step = a <= b ? 1 : -1;
        for (qsizetype i = a;; i += step) {
            ids << live[i].id;
            if (i == b)
                break;
        }
        setSelection(ids);
        setFocusedID(id);
        return;
    }
    if (toggle) {
        QList<QUuid> order = m_selectionOrder;
        if (m_selection.contains(id))
            order.removeAll(id);
        else
            order << id;
        setSelection(order);
    } else {
        setSelection({id});
    }
    m_anchorID = id;
    setFocusedID(id);
}

void Line::selectAll() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_dragSessionID)
        return;
    dismissKeyboardHint();
    const QList<Pegged> live = liveItems();
    QList<QUuid> ids;
    for (const Pegged &card : live)
        ids << card.id;
    setSelection(ids);
    if (!m_focusedID && !live.isEmpty())
        setFocusedID(live.first().id);
    m_anchorID = live.isEmpty() ? std::nullopt : std::optional<QUuid>(live.first().id);
}

void Line::clearSelection() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_dragSessionID)
        return;
    dismissKeyboardHint();
    setSelection({});
    setFocusedID(std::nullopt);
    m_anchorID.reset();
    setMultiSelectionMode(false);
    cancelHoverExit();
    setHoveredID(std::nullopt);
}

void Line::moveFocus(int delta, bool extending) {
    VORMELIC_MAIN_THREAD_ONLY();
    const QList<Pegged> live = liveItems();
    if (live.isEmpty())
        return;
    qsizetype current = -1;
    if (m_focusedID)
        for (qsizetype i = 0; i < live.size(); ++i)
            if (live[i].id == *m_focusedID)
                current = i;
    qsizetype target;
    if (current < 0)
        target = delta <= 0 ? live.size() - 1 : 0;
    else
        target = std::clamp<qsizetype>(current + delta, 0, live.size() - 1);
    select(live[target].id, false, extending);
}

QList<Pegged> Line::selectedItems() const {
    VORMELIC_MAIN_THREAD_ONLY();
    QHash<QUuid, Pegged> byID;
    for (const Pegged &card : liveItems())
        byID.insert(card.id, card);
    QList<Pegged> selected;
    for (const QUuid &id : m_selectionOrder) {
        const auto it = byID.constFind(id);
        if (it != byID.cend())
            selected << *it;
    }
    return selected;
}

QList<Pegged> Line::actionItems() const {
    VORMELIC_MAIN_THREAD_ONLY();
    const QList<Pegged> selected = selectedItems();
    if (!selected.isEmpty())
        return selected;
    if (m_focusedID)
        if (const Pegged *card = liveCard(*m_focusedID))
            return {*card};
    const QList<Pegged> live = liveItems();
    if (!live.isEmpty())
        return {live.last()};
    return {};
}

std::optional<Pegged> Line::contextualItem() const {
    VORMELIC_MAIN_THREAD_ONLY();
    const QList<Pegged> selected = selectedItems();
    if (selected.size() == 1)
        return selected.first();
    if (!selected.isEmpty() || !m_hoveredID)
        return std::nullopt;
    const Pegged *card = liveCard(*m_hoveredID);
    if (!card || card->flying)
        return std::nullopt;
    return *card;
}

void Line::updateHover(std::optional<QPointF> point, bool keepingInteraction) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_revealed) {
        cancelHoverExit();
        setHoveredID(std::nullopt);
        return;
    }
    if (keepingInteraction) {
        cancelHoverExit();
        return;
    }
    if (point) {
        const QList<Pegged> live = liveItems();
        for (auto it = live.crbegin(); it != live.crend(); ++it) {
            if (it->flying)
                continue;
            const auto rect = m_hitRects.constFind(it->id);
            if (rect == m_hitRects.cend() || !containsPoint(grown(*rect, hoverSlop), *point))
                continue;
            cancelHoverExit();
            setHoveredID(it->id);
            return;
        }
        if (!m_actionRect.isEmpty() && containsPoint(grown(m_actionRect, hoverSlop), *point)) {
            cancelHoverExit();
            return;
        }
        if (const std::optional<Pegged> context = contextualItem(); context && !m_actionRect.isEmpty()) {
            const auto cardRect = m_hitRects.constFind(context->id);
            if (cardRect != m_hitRects.cend()) {
                const QRectF &r = *cardRect;
                const QRectF &a = m_actionRect;
                const double left = std::min(r.left(), a.left()) - hoverSlop;
                const double top = r.bottom() - hoverSlop;
                const double width =
                    std::max(r.right(), a.right()) - std::min(r.left(), a.left()) + 2 * hoverSlop;
                const double height = std::max(a.top() - r.bottom(), 0.0) + 2 * hoverSlop;
                if (containsPoint(QRectF(left, top, width, height), *point)) {
                    cancelHoverExit();
                    return;
                }
            }
        }
    }
    if (!m_hoveredID || m_hoverExitTask.isPending())
        return;
    m_hoverExitTask = m_scheduler.after(hoverExitDelay, this, [this] {
        m_hoverExitTask = {};
        setHoveredID(std::nullopt);
    });
}

void Line::showKeyboardHintBriefly() {
    VORMELIC_MAIN_THREAD_ONLY();
    const QString seenKey = QString::fromLatin1(keyboardHintSeenKey);
    if (!m_revealed || liveItems().isEmpty() || m_defaults.boolValue(seenKey) || m_hintTask.isPending())
        return;
    m_showsKeyboardHint = true;
    Q_EMIT showsKeyboardHintChanged();
    m_defaults.set(seenKey, true);
    m_hintTask = m_scheduler.after(keyboardHintDuration, this, [this] { dismissKeyboardHint(); });
}

void Line::dismissKeyboardHint() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_showsKeyboardHint)
        return;
    m_hintTask.cancel();
    m_hintTask = {};
    m_showsKeyboardHint = false;
    Q_EMIT showsKeyboardHintChanged();
}
