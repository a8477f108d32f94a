#include "HoverReveal.h"

#include "ManualTime.h"
#include "PointerDesktop.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// The reveal and retract decisions from pointer paths and clock steps, without the application around them.
namespace {
using Step = HoverReveal::Step;

// A 1920×1080 screen with a 24 high top bar, and a second one to its right whose bar reserves 30.
const QRectF leftFrame(0, 0, 1920, 1080), rightFrame(1920, 0, 1280, 1024);
// The revealed shelf's panel on the left screen, below its top bar, with the strip above it.
const QRectF shelfArea(0, 0, 1920, 24 + 210);
const QPointF inTopBar(960, 5), belowTopBar(960, 24), onTheShelf(960, 120), away(960, 700),
    inRightTopBar(2500, 10), offEveryScreen(-5, 5);

struct Look {
    double after; // seconds since the look before
    QPointF at;   // where the pointer is
    Step expected;
    // Where a revealed shelf wants its next look, in seconds from this look.
    std::optional<double> nextLookIn = std::nullopt;
    bool held = false;     // a card pressed, a drag or a recognition holds the shelf
    bool keysUsed = false; // the keyboard was used just before the look
};

struct Case {
    const char *name;
    std::vector<Look> looks;
    HoverReveal::Settings settings = {};
    // The shelf is revealed at the start: by request (intentional), with an arrival's peek.
    bool revealed = false;
    bool intentional = false;
    double peek = 0;
    bool busy = false;            // the user works with a window of the program
    bool rightFullScreen = false; // a full-screen window covers the right screen
    bool clickedInTopBar = false; // a click in the top bar came before the first look
};

HoverReveal::Settings exitDelay(double seconds) {
    HoverReveal::Settings settings;
    settings.pointerExitDelay = seconds;
    return settings;
}

HoverReveal::Settings idleOnly() {
    HoverReveal::Settings settings;
    settings.retractOnPointerExit = false;
    return settings;
}

HoverReveal::Settings neverRetracting() {
    HoverReveal::Settings settings;
    settings.retractOnPointerExit = false;
    settings.retractWhenIdle = false;
    return settings;
}

HoverReveal::Settings hoverOff() {
    HoverReveal::Settings settings;
    settings.hoverReveal = false;
    return settings;
}

const char *name(Step step) {
    switch (step) {
    case Step::none:
        return "none";
    case Step::dwelling:
        return "dwelling";
    case Step::reveal:
        return "reveal";
    case Step::held:
        return "held";
    case Step::retract:
        return "retract";
    }
    return "?";
}

void run(const Case &c) {
    SCOPED_TRACE(c.name);
    ManualTime time;
    ManualPointerDesktop desktop;
    desktop.setScreens({{leftFrame, QRectF(0, 0, 1920, 24), false},
                        {rightFrame, QRectF(1920, 0, 1280, 30), c.rightFullScreen}});
    desktop.moveTo(c.looks.empty() ? away : c.looks.front().at);
    HoverReveal hover(time, desktop);
    if (c.clickedInTopBar)
        hover.suppressInTopBar();
    if (c.revealed)
        hover.revealed(c.intentional, c.peek);
    double elapsed = 0;
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
        const Look &l = c.looks[i];
        elapsed += l.after;
        SCOPED_TRACE(testing::Message()
                     << "look " << i << " at " << elapsed << " s, pointer " << l.at.x() << "," << l.at.y());
        time.advance(l.after);
        desktop.moveTo(l.at);
        if (l.keysUsed)
            hover.holdForKeyboard();
        HoverReveal::Shelf shelf;
        shelf.revealed = c.revealed;
        shelf.area = shelfArea;
        shelf.held = l.held;
        shelf.busy = c.busy;
        const HoverReveal::Look look = hover.look(shelf, c.settings);
        EXPECT_STREQ(name(look.step), name(l.expected));
        if (c.revealed && look.step != Step::retract && look.step != Step::held) {
            ASSERT_EQ(look.lookAt.has_value(), l.nextLookIn.has_value());
            if (l.nextLookIn)
                EXPECT_EQ(time.now().msecsTo(*look.lookAt), qint64(*l.nextLookIn * 1000));
        }
        if (look.step == Step::retract)
            return; // the owner hides the shelf
    }
}
} // namespace

TEST(HoverReveal, RestInTheTopBarRevealsAfterTheDwell) {
    const Case cases[] = {
        {"a rest of the dwell reveals",
         {{0, inTopBar, Step::dwelling}, {0.1, inTopBar, Step::dwelling}, {0.15, inTopBar, Step::reveal}}},
        {"leaving the top bar starts the count again",
         {{0, inTopBar, Step::dwelling},
          {0.2, away, Step::none},
          {0.1, inTopBar, Step::dwelling},
          {0.2, inTopBar, Step::dwelling},
          {0.05, inTopBar, Step::reveal}}},
        {"the bar's bottom edge lies outside it",
         {{0, belowTopBar, Step::none},
          {1, belowTopBar, Step::none},
          {0, QPointF(960, 23.5), Step::dwelling}}},
        {"off every screen nothing reveals",
         {{0, offEveryScreen, Step::none}, {1, offEveryScreen, Step::none}}},
        {"each screen's own bar reveals",
         {{0, inRightTopBar, Step::dwelling}, {0.25, inRightTopBar, Step::reveal}}},
        {"a rest that goes on after a reveal starts a new count",
         {{0, inTopBar, Step::dwelling}, {0.25, inTopBar, Step::reveal}, {0.1, inTopBar, Step::dwelling}}},
    };
    for (const Case &c : cases)
        run(c);
}

TEST(HoverReveal, NothingRevealsFromTheTopBarWhenItMustNot) {
    const Case cases[] = {
        {"hover reveal is off", {{0, inTopBar, Step::none}, {1, inTopBar, Step::none}}, hoverOff()},
        {"the user works with a window of the program",
         {{0, inTopBar, Step::none}, {1, inTopBar, Step::none}},
         {},
         false,
         false,
         0,
         true},
        {"a full-screen window covers that screen",
         {{0, inRightTopBar, Step::none}, {1, inRightTopBar, Step::none}, {0, inTopBar, Step::dwelling}},
         {},
         false,
         false,
         0,
         false,
         true},
        {"after a click in the top bar, until the pointer has left it once",
         {{0, inTopBar, Step::none},
          {1, inTopBar, Step::none},
          {0, away, Step::none},
          {0.1, inTopBar, Step::dwelling},
          {0.25, inTopBar, Step::reveal}},
         {},
         false,
         false,
         0,
         false,
         false,
         true},
    };
    for (const Case &c : cases)
        run(c);
}

TEST(HoverReveal, RevealedShelfRetractsAfterTheExitOrIdleDelay) {
    const Case cases[] = {
        {"the exit delay after the pointer left",
         {{0, onTheShelf, Step::none, 8},
          {1, away, Step::none, 5},
          {4.9, away, Step::none, 0.1},
          {0.1, away, Step::retract}},
         {},
         true},
        {"coming back (a move onto the shelf) stops the exit count",
         {{0, away, Step::none, 5},
          {3, away, Step::none, 2},
          {1, onTheShelf, Step::none, 8},
          {1, away, Step::none, 5},
          {4.9, away, Step::none, 0.1},
          {0.1, away, Step::retract}},
         {},
         true},
        {"the top bar above the panel belongs to the shelf",
         {{0, inTopBar, Step::none, 8}, {7.9, inTopBar, Step::none, 0.1}, {0.1, inTopBar, Step::retract}},
         {},
         true},
        {"idle on the shelf: rests and moves of two points are no interaction",
         {{0, onTheShelf, Step::none, 8},
          {4, onTheShelf + QPointF(2, 0), Step::none, 4},
          {3.9, onTheShelf, Step::none, 0.1},
          {0.1, onTheShelf, Step::retract}},
         {},
         true},
        {"a move of more than two points restarts the idle count",
         {{0, onTheShelf, Step::none, 8},
          {4, onTheShelf + QPointF(3, 0), Step::none, 8},
          {7.9, onTheShelf + QPointF(3, 0), Step::none, 0.1},
          {0.1, onTheShelf + QPointF(3, 0), Step::retract}},
         {},
         true},
        {"exit off: idle counts wherever the pointer is",
         {{0, away, Step::none, 8}, {7.9, away, Step::none, 0.1}, {0.1, away, Step::retract}},
         idleOnly(),
         true},
        {"both off: the shelf stays",
         {{0, away, Step::none}, {100, away, Step::none}, {100, onTheShelf, Step::none}},
         neverRetracting(),
         true},
    };
    for (const Case &c : cases)
        run(c);
}

TEST(HoverReveal, HoldsPeeksAndPressesKeepTheShelfOut) {
    const Case cases[] = {
        {"an arrival's peek outlasts a short exit delay",
         {{0, away, Step::none, 2.5}, {0.5, away, Step::none, 2}, {2, away, Step::retract}},
         exitDelay(0.5),
         true,
         false,
         2.5},
        {"a reveal on request holds a moment",
         {{0, away, Step::none, 1.5}, {1.4, away, Step::none, 0.1}, {0.1, away, Step::retract}},
         exitDelay(0.5),
         true,
         true},
        {"keyboard use renews the hold",
         {{0, away, Step::none, 1.5},
          {1, away, Step::none, 1.5, false, true},
          {1.4, away, Step::none, 0.1},
          {0.1, away, Step::retract}},
         exitDelay(0.5),
         true,
         true},
        {"a press holds however long it lasts; the counts start when it ends",
         {{0, away, Step::held, std::nullopt, true},
          {100, away, Step::held, std::nullopt, true},
          {1, away, Step::none, 0.5},
          {0.5, away, Step::retract}},
         exitDelay(0.5),
         true},
        {"a press on the shelf is interaction for the idle count",
         {{0, onTheShelf, Step::held, std::nullopt, true},
          {50, onTheShelf, Step::held, std::nullopt, true},
          {0, onTheShelf, Step::none, 8},
          {7.9, onTheShelf, Step::none, 0.1},
          {0.1, onTheShelf, Step::retract}},
         {},
         true},
    };
    for (const Case &c : cases)
        run(c);
}

// A retract from inside the top bar keeps the bar from revealing the shelf again at once.
TEST(HoverReveal, RetractInTheTopBarWaitsForThePointerToLeaveIt) {
    ManualTime time;
    ManualPointerDesktop desktop;
    desktop.setScreens(
        {{leftFrame, QRectF(0, 0, 1920, 24), false}, {rightFrame, QRectF(1920, 0, 1280, 30), false}});
    desktop.moveTo(inRightTopBar); // in a top bar, but outside the shelf on the other screen
    HoverReveal hover(time, desktop);
    hover.revealed(false, 0);
    HoverReveal::Shelf shelf;
    shelf.revealed = true;
    shelf.area = shelfArea;
    const HoverReveal::Settings settings;
    EXPECT_EQ(hover.look(shelf, settings).step, Step::none);
    time.advance(settings.pointerExitDelay);
    const HoverReveal::Look retract = hover.look(shelf, settings);
    ASSERT_EQ(retract.step, Step::retract);
    EXPECT_TRUE(retract.inTopBar);
    hover.retracted(retract.inTopBar);
    hover.hidden();

    shelf.revealed = false;
    time.advance(1);
    EXPECT_EQ(hover.look(shelf, settings).step, Step::none) << "no reveal while the pointer stays";
    desktop.moveTo(away);
    EXPECT_EQ(hover.look(shelf, settings).step, Step::none);
    desktop.moveTo(inRightTopBar);
    EXPECT_EQ(hover.look(shelf, settings).step, Step::dwelling);
    time.advance(HoverReveal::dwell);
    const HoverReveal::Look reveal = hover.look(shelf, settings);
    EXPECT_EQ(reveal.step, Step::reveal);
    EXPECT_EQ(reveal.screen, rightFrame) << "on the screen whose bar the pointer rests in";
}
