#include "HoverReveal.h"

#include <algorithm>
#include <cmath>

namespace {
bool containsPoint(const QRectF &rect, const QPointF &point) {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() &&
           point.y() < rect.bottom();
}

double seconds(const QDateTime &from, const QDateTime &to) {
    return from.msecsTo(to) / 1000.0;
}

QDateTime distantPast() {
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

QDateTime after(const QDateTime &from, double delay) {
    return from.addMSecs(qint64(delay * 1000));
}
} // namespace

HoverReveal::HoverReveal(const Clock &clock, const PointerDesktop &desktop)
    : m_clock(clock)
    , m_desktop(desktop)
    , m_keyboardHoldUntil(distantPast())
    , m_peekUntil(distantPast())
    , m_lastInteractionAt(distantPast()) {}

HoverReveal::Look HoverReveal::look(const Shelf &shelf, const Settings &settings) {
    Look look;
    const QPointF p = m_desktop.pointer();
    const QDateTime now = m_clock.now();
    const std::optional<PointerDesktop::Screen> screen = m_desktop.screenAt(p);
    look.pointer = p;
    look.inTopBar = screen && containsPoint(screen->topBar, p);
    if (!look.inTopBar)
        m_suppressed = false;

    if (shelf.revealed) {
        look.inShelf = containsPoint(shelf.area, p);
        if (look.inShelf && m_lastPointer &&
            std::hypot(m_lastPointer->x() - p.x(), m_lastPointer->y() - p.y()) > motionThreshold) {
            m_lastInteractionAt = now;
            m_lastPointer = p;
        }
        if (shelf.held) {
            // Held until it ends, when the idle count starts.
            m_lastInteractionAt = now;
            m_awaySince.reset();
            look.step = Step::held;
            return look;
        }
        const QDateTime holdEnd = std::max(m_keyboardHoldUntil, m_peekUntil);
        const bool holding = now < holdEnd;
        const auto lookAt = [&](const QDateTime &countFrom, double delay) {
            const QDateTime due = std::max(after(countFrom, delay), holdEnd);
            if (!look.lookAt || due < *look.lookAt)
                look.lookAt = due;
        };
        if (!look.inShelf && settings.retractOnPointerExit) {
            if (!m_awaySince)
                m_awaySince = now;
            if (!holding && seconds(*m_awaySince, now) >= settings.pointerExitDelay) {
                look.step = Step::retract;
                return look;
            }
            lookAt(*m_awaySince, settings.pointerExitDelay);
        } else {
            m_awaySince.reset();
        }
        if (settings.retractWhenIdle && (look.inShelf || !settings.retractOnPointerExit)) {
            if (!holding && seconds(m_lastInteractionAt, now) >= settings.idleRetractDelay) {
                look.step = Step::retract;
                return look;
            }
            lookAt(m_lastInteractionAt, settings.idleRetractDelay);
        }
        return look;
    }

    if (look.inTopBar && settings.hoverReveal && !screen->fullScreen && !shelf.busy && !m_suppressed) {
        if (!m_dwellSince)
            m_dwellSince = now;
        if (seconds(*m_dwellSince, now) >= dwell) {
            m_dwellSince.reset();
            look.step = Step::reveal;
            look.screen = screen->frame;
        } else {
            look.step = Step::dwelling;
        }
        return look;
    }
    m_dwellSince.reset();
    return look;
}

void HoverReveal::revealed(bool intentional, double peekFor) {
    const QDateTime now = m_clock.now();
    if (intentional)
        m_keyboardHoldUntil = after(now, keyboardHold);
    if (peekFor > 0)
        m_peekUntil = after(now, peekFor);
    m_lastInteractionAt = now;
    m_lastPointer = m_desktop.pointer();
    m_awaySince.reset();
}

void HoverReveal::hidden() {
    m_keyboardHoldUntil = distantPast();
    m_peekUntil = distantPast();
}

void HoverReveal::retracted(bool inTopBar) {
    m_awaySince.reset();
    m_dwellSince.reset();
    if (inTopBar)
        m_suppressed = true;
}

void HoverReveal::suppressInTopBar() {
    m_suppressed = true;
    m_dwellSince.reset();
}

void HoverReveal::stopDwell() {
    m_dwellSince.reset();
}

void HoverReveal::interacted() {
    m_lastInteractionAt = m_clock.now();
}

void HoverReveal::holdForKeyboard() {
    const QDateTime now = m_clock.now();
    m_lastInteractionAt = now;
    m_keyboardHoldUntil = after(now, keyboardHold);
}

void HoverReveal::restartCountdowns() {
    m_awaySince.reset();
    m_lastInteractionAt = m_clock.now();
}
