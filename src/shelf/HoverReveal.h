#pragma once

#include "Clock.h"
#include "PointerDesktop.h"

#include <QDateTime>
#include <QPointF>
#include <QRectF>

#include <optional>

// When the pointer reveals the shelf and when the shelf retracts again, from one look at the pointer at a
// time: a rest in a screen's top bar reveals it; leaving the shelf, or no interaction for a while, retracts
// it, unless a hold (after a reveal on request, keyboard use) or a peek (after an arrival) still runs or the
// shelf is held (a press, a drag, a text recognition). A click in the top bar, or a retract from there, keeps
// the top bar from revealing until the pointer has left it once. The owner carries the decisions out and
// reports what happened meanwhile. Time from the injected clock; main thread.
class HoverReveal {
public:
    static constexpr double dwell = 0.25;        // a rest in the top bar this long reveals
    static constexpr double motionThreshold = 2; // pointer travel that counts as interaction
    static constexpr double keyboardHold = 1.5;  // after a reveal on request, and after each use of the keys

    struct Settings {
        bool hoverReveal = true;
        bool retractOnPointerExit = true;
        double pointerExitDelay = 5;
        bool retractWhenIdle = true;
        double idleRetractDelay = 8;
    };
    // What the shelf is at the moment of a look.
    struct Shelf {
        bool revealed = false;
        // The revealed shelf's area: the panel and the strip above it up to the screen's top edge.
        QRectF area;
        bool held = false; // a card pressed or dragged, a text recognition running
        bool busy = false; // the user works with the shelf or a window of the program: no hover reveal
    };
    enum class Step {
        none,     // nothing to do; a hidden shelf needs no look until the pointer moves
        dwelling, // the pointer rests in the top bar: look again soon
        reveal,   // the rest lasted: reveal the shelf on the pointer's screen
        held,     // the revealed shelf is held: look again soon
        retract,  // retract the revealed shelf
    };
    struct Look {
        Step step = Step::none;
        QPointF pointer;
        bool inTopBar = false; // the pointer is in a screen's top bar
        bool inShelf = false;  // a revealed shelf's area holds the pointer
        QRectF screen;         // reveal: the frame of the screen to reveal on
        // A revealed shelf's next countdown deadline, where a look is due even if the pointer rests.
        std::optional<QDateTime> lookAt;
    };

    HoverReveal(const Clock &clock, const PointerDesktop &desktop);

    Look look(const Shelf &shelf, const Settings &settings);

    // The shelf was revealed; on request (intentional) it is held a moment, after an arrival it peeks.
    void revealed(bool intentional, double peekFor);
    // The shelf hid: holds and peeks are over.
    void hidden();
    // The shelf retracted, from inside the top bar or not.
    void retracted(bool inTopBar);
    // A click in the top bar, or window activity with the pointer there: no reveal from there until the
    // pointer leaves it.
    void suppressInTopBar();
    // The rest in the top bar starts over (a change of the hover setting, window activity).
    void stopDwell();
    // The user did something with the shelf: the idle countdown starts again.
    void interacted();
    // Keyboard use: interaction, and a hold against retracting.
    void holdForKeyboard();
    // The retract settings changed: both countdowns start again.
    void restartCountdowns();

    bool dwelling() const { return m_dwellSince.has_value(); }
    bool suppressedInTopBar() const { return m_suppressed; }

private:
    const Clock &m_clock;
    const PointerDesktop &m_desktop;
    QDateTime m_keyboardHoldUntil;
    QDateTime m_peekUntil;
    QDateTime m_lastInteractionAt;
    std::optional<QPointF> m_lastPointer;
    std::optional<QDateTime> m_dwellSince;
    std::optional<QDateTime> m_awaySince;
    bool m_suppressed = false;
};
