/*
 * Turns changes in a card and in the shared Line into timed motion, and answers what the card
 * looks like at a given moment. The constructor starts the arrival; sync, setHovering and
 * setReduceMotion then compare new state with the stored state, start animations on a difference
 * and finish in updateWind. Getters such as swing, lift, opacity and scale only sample those
 * animations at the time passed in. The breeze runs on its own clock, which leaves out the time
 * spent paused. Line is held by reference, so it must outlive the view.
 */
#include "PeggedView.h"

#include "Layout.h"
#include "Line.h"

#include <algorithm>

namespace {
constexpr double photoBoxWidth = Layout::cardWidth - 14;
constexpr double photoBoxHeight = 104;

double seconds(const QDateTime &date) {
    return Wind::referenceSeconds(date);
}
} // namespace

QSizeF PeggedView::photoSize(QSizeF imageSize) {
    const QSizeF box(photoBoxWidth, photoBoxHeight);
    // A side of 0 or less leaves no aspect ratio to keep, so the whole box is used. Small images
    // are enlarged too: in a 136 x 104 box, 68 x 52 becomes 136 x 104, while 272 x 104 becomes 136
    // x 52 and its card 144 x 60.
    if (imageSize.width() > 0 && imageSize.height() > 0)
        return imageSize.scaled(box, Qt::KeepAspectRatio);
    return box;
}

QSizeF PeggedView::cardSize(QSizeF imageSize) {
    return photoSize(imageSize) + QSizeF(2 * frameInset, 2 * frameInset);
}

// The pressed and copied flags and their animations start from the Line's current state, so the
// first sync doesn't take a state that already held for a change and nudge the card.
PeggedView::PeggedView(const Pegged &card, const Line &line, const QDateTime &now, bool reduceMotion)
    : m_card(card)
    , m_line(line)
    , m_reduceMotion(reduceMotion)
    , m_pressed(line.pressedID() == card.id)
    , m_copied(line.copiedID() == card.id)
    , m_visibility(card.falling || card.flying ? 0 : 1)
    , m_press(m_pressed ? 1 : 0)
    , m_copiedBadge(m_copied ? 1 : 0) {
    const double t = seconds(now);
    // The arrival: a flying card is marked arrived at once and stays invisible until it lands.
    if (card.flying || reduceMotion) {
        m_arrival.set(t, 1);
    } else {
        m_swing.set(t, arrivalSwing);
        m_arrival.animate(t, 1, arrivalDrop());
        m_swing.animate(t, 0, arrivalReturn());
    }
    m_windPaused = computeWindPaused();
    // updateWind acts only when the paused state changes, so a view that starts out paused has to
    // take its held pose here.
    if (m_windPaused) {
        m_windPausedAt = now;
        m_heldWind = windMotion(now);
    }
}

bool PeggedView::dragging() const {
    return m_line.draggedIDs().contains(m_card.id) || m_line.draggingID() == m_card.id;
}

// Hovering, falling and flying are this card's own; the other conditions belong to the whole line,
// so pressing or selecting one card stills the others as well.
bool PeggedView::computeWindPaused() const {
    return m_reduceMotion || !m_line.revealed() || m_card.falling || m_card.flying || m_hovering ||
           m_line.hoveredID() || !m_line.selection().isEmpty() || m_line.focusedID() || m_line.draggingID() ||
           m_line.pressedID();
}

void PeggedView::updateWind(const QDateTime &now) {
    const bool paused = computeWindPaused();
    // Without this return, a repeated call during a pause would move m_windPausedAt forward and
    // lose the time already paused.
    if (paused == m_windPaused)
        return;
    if (paused) {
        // Freeze the pose of this moment; the clock stands still from here.
        m_heldWind = windMotion(now);
        m_windPausedAt = now;
    } else {
        // Adding the pause's length makes the breeze go on from where it stopped. Paused at 100 s
        // and resumed at 130 s, the sum is 30, so windMotion at 131 s samples 101 s.
        if (m_windPausedAt)
            m_windPausedDuration += m_windPausedAt->msecsTo(now) / 1000.0;
        m_windPausedAt.reset();
        m_heldWind.reset();
    }
    m_windPaused = paused;
}

void PeggedView::nudge(double angle, double t) {
    if (m_reduceMotion)
        return;
    m_swing.animate(t, angle, Curve::easeOut(nudgeOutDuration));
    // The return to rest is due 0.3 s after this nudge began, whatever happens meanwhile.
    m_swing.animate(t + nudgeOutDuration, 0, nudgeReturn());
}

void PeggedView::sync(Pegged card, const QDateTime &now) {
    const double t = seconds(now);
    const Pegged before = std::exchange(m_card, std::move(card));
    const Pegged &after = m_card;

    // Falling is tested first and hides the card at once, with no fade, even if flying changed in
    // the same update.
    if (after.falling) {
        m_visibility.set(t, 0);
    } else if (before.flying != after.flying) {
        const Curve fade = m_reduceMotion ? Curve::immediate() : Curve::easeOut(flightFadeDuration);
        m_visibility.animate(t, after.flying ? 0 : 1, fade);
        if (!after.flying)
            nudge(landingNudge, t);
    }

    const bool copied = m_line.copiedID() == after.id;
    if (copied != m_copied) {
        m_copied = copied;
        m_copiedBadge.animate(t, copied ? 1 : 0, Curve::easeOut(copiedDuration));
        if (copied)
            nudge(copyNudge, t);
    }

    const bool pressed = m_line.pressedID() == after.id;
    if (pressed != m_pressed) {
        m_pressed = pressed;
        m_press.animate(t, pressed ? 1 : 0, Curve::easeOut(pressDuration));
    }
    // Comes after m_card is replaced, because the pause depends on the new falling and flying
    // flags.
    updateWind(now);
}

void PeggedView::setHovering(bool hovering, const QDateTime &now) {
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_hover.animate(seconds(now), hovering ? 1 : 0, Curve::easeOut(hoverDuration));
    updateWind(now);
}

void PeggedView::setReduceMotion(bool reduced, const QDateTime &now) {
    if (reduced == m_reduceMotion)
        return;
    m_reduceMotion = reduced;
    if (reduced) {
        const double t = seconds(now);
        m_swing.set(t, 0);
        m_arrival.set(t, 1);
    }
    updateWind(now);
}

ClothWindMotion PeggedView::windMotion(const QDateTime &at) const {
    // Freshness is judged at the real time `at`, not at the paused clock used for the sample
    // below.
    const std::optional<WindWeatherSnapshot> snapshot = Wind::freshSnapshot(m_line.windWeather(), at);
    const QDateTime clock = m_windPausedAt.value_or(at);
    const double time = seconds(clock) - m_windPausedDuration;
    return ClothWindMotion::sample(time, ClothWindMotion::phase(m_card.id),
                                   snapshot ? snapshot->speed : Wind::defaultSpeed,
                                   snapshot ? snapshot->gust : Wind::defaultGust);
}

ClothWindMotion PeggedView::pose(const QDateTime &at) const {
    if (m_reduceMotion)
        return {};
    return m_heldWind ? *m_heldWind : windMotion(at);
}

double PeggedView::swing(const QDateTime &at) const {
    return m_swing.value(seconds(at));
}

double PeggedView::lift(const QDateTime &at) const {
    // An arrival value of 0 gives -46 and 1 gives 0; a spring that passes 1 carries the card
    // slightly below its resting place.
    return -arrivalLift * (1 - m_arrival.value(seconds(at)));
}

double PeggedView::opacity(const QDateTime &at) const {
    const double t = seconds(at);
    // The arrival spring can pass 1, so both factors are clamped; either one at 0 hides the card.
    return std::clamp(m_arrival.value(t), 0.0, 1.0) * std::clamp(m_visibility.value(t), 0.0, 1.0);
}

double PeggedView::scale(const QDateTime &at) const {
    const double t = seconds(at);
    const double hovered = 1 + (hoverScale - 1) * m_hover.value(t);
    // Press blends from the hovered scale, so a full press gives 0.98 whether hovered or not. Half
    // pressed under full hover gives 1.035 - 0.055 / 2 = 1.0075.
    return hovered + (pressScale - hovered) * m_press.value(t);
}

double PeggedView::copiedBadge(const QDateTime &at) const {
    return m_copiedBadge.value(seconds(at));
}

bool PeggedView::isAnimating(const QDateTime &at) const {
    const double t = seconds(at);
    for (const AnimatedValue *value :
         {&m_swing, &m_arrival, &m_visibility, &m_hover, &m_press, &m_copiedBadge})
        if (value->isAnimating(t))
            return true;
    return false;
}

double PeggedView::selectionBorderWidth() const {
    if (m_line.selection().contains(m_card.id))
        return 3;
    return m_line.focusedID() == m_card.id ? 1.5 : 0;
}

std::optional<int> PeggedView::orderBadge() const {
    const qsizetype place = m_line.selectionOrder().indexOf(m_card.id);
    // indexOf gives -1 for a card outside the order. A lone selected card gets a number only in
    // multi-selection mode.
    if (place < 0 || (m_line.selectedItems().size() < 2 && !m_line.multiSelectionMode()))
        return std::nullopt;
    return int(place) + 1;
}

QRectF PeggedView::cardRect(QPointF pegTop) const {
    const QSizeF size = cardSize(m_card.thumb.size());
    // The card is centred under the peg: a 144 x 60 card with pegTop (100, 10) has its top-left
    // corner at (28, 24).
    return QRectF(pegTop.x() - size.width() / 2, pegTop.y() + cardOffsetBelowTop, size.width(),
                  size.height());
}
