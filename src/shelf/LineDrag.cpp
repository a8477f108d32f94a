/*
 * Changes the order of the cards, by dragging or by moving them one step. beginShelfDrag records
 * the live order, the hit rectangles and the selection, and previewShelfDrop works from that
 * record rather than from the current layout. commitShelfDrop hands the preview to reorder and
 * must come before endShelfDrag, which discards it. endShelfDrag is needed after a cancelled drag
 * too: until it clears the session, new cards stay queued, the capacity is not enforced and other
 * reorderings are refused.
 */
#include "Line.h"

#include "Languages.h"
#include "MainThread.h"
#include "PrivateStorage.h"
#include "ShelfGeometry.h"

#include <limits>

namespace {
using ShelfGeometry::cardSpacing;

QList<QUuid> idsOf(const QList<Pegged> &cards) {
    QList<QUuid> ids;
    ids.reserve(cards.size());
    for (const Pegged &card : cards)
        ids << card.id;
    return ids;
}

QSet<QUuid> setOf(const QList<QUuid> &ids) {
    return QSet<QUuid>(ids.cbegin(), ids.cend());
}
} // namespace

// An empty list means that no drag began: one is already running, or the card is unknown, falling
// or still flying.
QList<Pegged> Line::beginShelfDrag(const QUuid &id) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_dragSessionID)
        return {};
    const Pegged *card = liveCard(id);
    if (!card || card->flying)
        return {};
    // Taken before select can change the selection, so a cancelled drag can bring it back.
    m_dragSelectionBefore = m_selectionOrder;
    if (!m_selection.contains(id))
        select(id, false, false);
    const QList<Pegged> dragged = selectedItems();
    if (dragged.isEmpty())
        return {};
    // Later positions are computed against this order and these rectangles, so cards shifting on
    // screen during the preview do not move the target.
    m_dragOriginalOrder = idsOf(liveItems());
    m_dragRects = m_hitRects;
    m_draggedIDs = idsOf(dragged);
    Q_EMIT draggedIDsChanged();
    m_dragSessionID = QUuid::createUuid();
    setDraggingID(id);
    // What a file manager copies out of the inbox becomes an ordinary file of the user's.
    for (const Pegged &card : dragged)
        if (isInsideInbox(card.url))
            PrivateStorage::shareFile(card.url.toLocalFile());
    return dragged;
}

bool Line::previewShelfDrop(const QPointF &point, double scrollDelta) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_dragSessionID)
        return false;
    if (liveItems().isEmpty())
        return false;
    // If a dragged card has left the shelf, the call fails and the earlier preview stays as it
    // was.
    for (const QUuid &id : m_draggedIDs)
        if (!liveCard(id))
            return false;

    QList<QUuid> remaining;
    for (const QUuid &id : m_dragOriginalOrder)
        if (!m_draggedIDs.contains(id))
            remaining << id;
    // k is the number of cards not being dragged whose centre lies left of the pointer, with the
    // recorded centres shifted by the scroll distance. A card without a rectangle counts as
    // infinitely far right.
    qsizetype k = 0;
    for (const QUuid &id : remaining) {
        const auto rect = m_dragRects.constFind(id);
        const double midX =
            rect == m_dragRects.cend() ? std::numeric_limits<double>::max() : rect->center().x();
        if (point.x() > midX - scrollDelta)
            ++k;
    }
    // With A B C D centred at 50, 150, 250 and 350, dragging B to 300 leaves A C D, makes k 2 and
    // gives A C B D.
    QList<QUuid> preview = remaining.mid(0, k);
    preview << m_draggedIDs << remaining.mid(k);
    if (m_reorderPreview != preview) {
        m_reorderPreview = preview;
        Q_EMIT reorderPreviewChanged();
    }

    // The marker sits half a spacing before slot k, counted from the centre of the first card. For
    // a centre of 50, a spacing of 100, k of 2 and a scroll of 30 that is 50 + 200 - 50 - 30 =
    // 170. Without a rectangle for the first card it follows the pointer.
    std::optional<double> marker = point.x();
    if (!m_dragOriginalOrder.isEmpty()) {
        const auto first = m_dragRects.constFind(m_dragOriginalOrder.first());
        if (first != m_dragRects.cend())
            marker = first->center().x() + double(k) * cardSpacing - 0.5 * cardSpacing - scrollDelta;
    }
    if (m_insertionMarkerX != marker) {
        m_insertionMarkerX = marker;
        Q_EMIT insertionMarkerXChanged();
    }
    return true;
}

// Leaves the session and the dragged ids alone, so a later previewShelfDrop can build the preview
// again.
void Line::clearDropPreview() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_reorderPreview) {
        m_reorderPreview.reset();
        Q_EMIT reorderPreviewChanged();
    }
    if (m_insertionMarkerX) {
        m_insertionMarkerX.reset();
        Q_EMIT insertionMarkerXChanged();
    }
}

bool Line::commitShelfDrop() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_reorderPreview)
        return false;
    // A card removed since the last preview makes the two sets differ, and the drop is refused.
    if (setOf(*m_reorderPreview) != setOf(idsOf(liveItems())))
        return false;
    QList<QUrl> dragged;
    for (const QUuid &id : m_draggedIDs) {
        const Pegged *card = liveCard(id);
        if (!card)
            return false;
        dragged << card->url;
    }
    // One dragged file known to be gone refuses the whole drop.
    if (knownAbsent(dragged).contains(true))
        return false;
    // The session is still open here, so reorder needs the explicit permission.
    return reorder(*m_reorderPreview, true);
}

void Line::endShelfDrag(bool cancelled) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_dragSessionID)
        return;
    // Must be reset before the queued cards are hung, because enforceCapacity returns at once
    // while a session is set.
    m_dragSessionID.reset();
    clearDropPreview();
    if (!m_draggedIDs.isEmpty()) {
        m_draggedIDs.clear();
        Q_EMIT draggedIDsChanged();
    }
    setDraggingID(std::nullopt);
    if (cancelled)
        setSelection(m_dragSelectionBefore);
    m_dragSelectionBefore.clear();
    m_dragOriginalOrder.clear();
    m_dragRects.clear();

    const QList<std::pair<Pegged, bool>> queued = std::exchange(m_pendingHangs, {});
    QList<QUrl> files;
    for (const auto &[card, quietly] : queued)
        files << card.url;
    const QList<bool> gone = knownAbsent(files);
    for (qsizetype i = 0; i < queued.size(); ++i)
        if (!gone[i])
            hangPrepared(queued[i].first, queued[i].second);
    // Needed even with an empty queue, since calls made during the drag had no effect.
    enforceCapacity();
}

// During a preview the live cards come in preview order and the falling ones follow at the end;
// otherwise the stored order is returned.
QList<Pegged> Line::layoutItems() const {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_reorderPreview)
        return m_items;
    QHash<QUuid, Pegged> live;
    for (const Pegged &card : m_items)
        if (!card.falling)
            live.insert(card.id, card);
    QList<Pegged> laidOut;
    for (const QUuid &id : *m_reorderPreview) {
        const auto it = live.constFind(id);
        if (it != live.cend())
            laidOut << *it;
    }
    for (const Pegged &card : m_items)
        if (card.falling)
            laidOut << card;
    return laidOut;
}

bool Line::reorder(const QList<QUuid> &ids, bool allowDuringDrag) {
    if (m_dragSessionID && !allowDuringDrag)
        return false;
    const QList<QUuid> current = idsOf(liveItems());
    // The sizes are compared as well because a set hides repeats: A A B and A B give equal sets.
    if (ids.size() != current.size() || setOf(ids) != setOf(current))
        return false;
    // An unchanged order succeeds without an undo entry or a message.
    if (ids == current)
        return true;

    // A removal that can still be undone is set aside with its own expiry, so this reordering does
    // not take its place.
    if (!m_undoEntries.isEmpty() && now() < m_undoExpiry) {
        m_previousRemovalUndos << UndoJournal{m_undoEntries, m_undoExpiry};
        m_undoEntries.clear();
        scheduleUndoExpiry();
    }
    // Holds the order before the change; beyond the limit the oldest entries go first.
    m_reorderUndos.append({current, now()});
    while (m_reorderUndos.size() > reorderUndoLimit)
        m_reorderUndos.removeFirst();
    applyOrder(ids);
    setCanUndo(true);
    save();
    notify(localized(QStringLiteral("Order saved · Undo available"),
                     QStringLiteral("Orden guardado · Puedes deshacer"),
                     QStringLiteral("排列已保存，可撤销排序")),
           noticeDuration);
    return true;
}

// Tolerates a list that does not match the shelf: unknown ids are skipped, repeats are placed once
// and live cards not named follow in their present order. For live A B C, the ids C X A give C A
// B. Falling cards go last.
void Line::applyOrder(const QList<QUuid> &ids) {
    QHash<QUuid, Pegged> live;
    for (const Pegged &card : m_items)
        if (!card.falling)
            live.insert(card.id, card);
    QList<Pegged> ordered;
    QSet<QUuid> placed;
    for (const QUuid &id : ids) {
        const auto it = live.constFind(id);
        if (it != live.cend() && !placed.contains(id)) {
            ordered << *it;
            placed.insert(id);
        }
    }
    for (const Pegged &card : m_items)
        if (!card.falling && !placed.contains(card.id))
            ordered << card;
    for (const Pegged &card : m_items)
        if (card.falling)
            ordered << card;
    setItems(std::move(ordered));
}

// Only the sign of delta counts: negative moves left by one place, anything else right. Scattered
// cards are gathered into one block, in the order of ids.
void Line::moveItems(const QList<QUuid> &ids, int delta) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_dragSessionID || ids.isEmpty())
        return;
    const QList<QUuid> live = idsOf(liveItems());
    QList<QUuid> moving;
    for (const QUuid &id : ids)
        if (live.contains(id) && !moving.contains(id))
            moving << id;
    if (moving.isEmpty() || live.isEmpty())
        return;

    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < live.size(); ++i) {
        if (!moving.contains(live[i]))
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    QList<QUuid> others;
    for (const QUuid &id : live)
        if (!moving.contains(id))
            others << id;

    // The block jumps over the nearest card outside it. For A B C D, moving B and D left finds A,
    // so insertAt is 0 and the result is B D A C; moving B and C right finds D, at 1 among A D, so
    // insertAt is 2 and the result is A D B C.
    qsizetype insertAt = -1;
    if (delta < 0) {
        for (qsizetype i = first - 1; i >= 0 && insertAt < 0; --i)
            if (!moving.contains(live[i]))
                insertAt = others.indexOf(live[i]);
    } else {
        for (qsizetype i = last + 1; i < live.size() && insertAt < 0; ++i)
            if (!moving.contains(live[i]))
                insertAt = others.indexOf(live[i]) + 1;
    }
    // Nothing lies beyond the block on that side, so it is already at the edge.
    if (insertAt < 0)
        return;
    QList<QUuid> order = others.mid(0, insertAt);
    order << moving << others.mid(insertAt);
    reorder(order, false);
}
