#include "E2eSupport.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

// The shelf on a plain X11 desktop: openbox without a compositor, real pointer and keyboard input, outcomes
// read from the screen.
namespace {
using namespace e2e;

const QColor magenta(255, 0, 255), cyan(0, 255, 255), yellow(255, 255, 0);
// The width of a toolbar symbol, in pixels at scale 1.
constexpr int undoSymbolWidth = 14;
const QPoint away(960, 700); // below the shelf, over nothing of it

// A plain window of another program under the shelf's band; xev reports every event it receives.
struct WindowBelow {
    E2eSession &session;
    QString log = QStringLiteral("xev.log");

    bool open() {
        if (!session.startClient(QStringLiteral("xev"),
                                 {QStringLiteral("-geometry"), QStringLiteral("1900x600+0+0")}, log))
            return false;
        return E2eSession::waitUntil(
            [&] { return QFile::exists(session.scratchFile(log)) && count("Expose") > 0; });
    }
    int count(const char *event) const {
        QFile file(session.scratchFile(log));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count(QByteArray(event) + " event"));
    }
};

// The session started with a window of another program below the shelf's band, the pointer resting at
// `pointer`.
testing::AssertionResult startOverAWindow(E2eSession &session, WindowBelow &below, QPoint pointer = away) {
    if (!session.start())
        return testing::AssertionFailure() << session.error().toStdString();
    if (!below.open())
        return testing::AssertionFailure() << "the window below did not open";
    session.moveTo(pointer);
    return testing::AssertionSuccess();
}

bool shows(E2eSession &session, const QColor &colour) {
    return session.find(colour, shelfBand).isValid();
}

// A narrow screen over a plain window of another program, with three cards on the shelf that stays out: the
// shelf holds the three but shows only two and a half of them, so the line overflows at one end.
struct NarrowShelf {
    static constexpr QSize screen{520, 400};
    const QRect band{0, 0, screen.width(), 210};
    const QColor colours[3] = {magenta, cyan, yellow};
    E2eSession session{options()};
    WindowBelow below{session};

    static E2eSession::Options options() {
        E2eSession::Options options = stayingOutOptions();
        options.screen = screen;
        return options;
    }
    // The desktop, the window below and the three cards settled in their places; on failure, which step.
    testing::AssertionResult open() {
        testing::AssertionResult ready = startOverAWindow(session, below, QPoint(screen.width() / 2, 350));
        for (int i = 0; ready && i < 3; ++i)
            ready = arrives(session, colours[i], QStringLiteral("%1.png").arg(i), nullptr, band);
        if (ready)
            E2eSession::allowTime(500); // the cards settle in their places
        return ready;
    }
    // The cards' places on a grab, left to right (invalid ones, out of sight, first).
    QList<QRect> cards(const QImage &shot) const {
        QList<QRect> found;
        for (const QColor &colour : colours)
            found << E2eSession::findIn(shot, colour, band);
        std::sort(found.begin(), found.end(),
                  [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
        return found;
    }
    // The card at an end that has cards beyond it shows cut (and faded into the cue).
    static bool cutAtTheRight(const QList<QRect> &cards) {
        return cards.last().width() < cards[1].width() - 8;
    }
    static bool cutAtAnEnd(const QList<QRect> &cards) {
        return cutAtTheRight(cards) || cards.first().width() < cards[1].width() - 8;
    }
};

// Dark pixels (text, glyphs) in an area of a grab.
QList<QPoint> darkPixels(const QImage &image, const QRect &area) {
    QList<QPoint> found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 90)
                found << QPoint(x, y);
    return found;
}
} // namespace

TEST(ShelfOnTheDesktop, RetractedShelfIsAbsentAndLetsEveryClickThrough) {
    E2eSession::Options options;
    options.settings = {{QStringLiteral("pointerExitDelay"), 0.5},
                        {QStringLiteral("retractWhenIdle"), false}};
    E2eSession session(options);
    WindowBelow below{session};
    ASSERT_TRUE(startOverAWindow(session, below));

    ASSERT_TRUE(session.addScreenshot(E2eSession::solidImage(magenta), QStringLiteral("a.png")));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return shows(session, magenta); }))
        << "the arrival shows the shelf";
    // After the peek the shelf slides up; the card stays on it, the panel leaves the screen.
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !shows(session, magenta); }));

    ASSERT_TRUE(E2eSession::waitUntil([&] {
        const QImage shot = session.grab();
        return shot.pixel(1500, 150) == qRgb(255, 255, 255) && shot.pixel(300, 60) == qRgb(255, 255, 255);
    })) << "the window below shows through the whole band";
    const int before = below.count("ButtonPress");
    for (const QPoint point : {QPoint(1500, 150), QPoint(300, 60), QPoint(960, 200)})
        session.click(point);
    EXPECT_TRUE(E2eSession::waitUntil([&] { return below.count("ButtonPress") == before + 3; }))
        << "clicks over the retracted shelf reach the window below";
}

TEST(ShelfOnTheDesktop, RevealedShelfTakesClicksOnlyOnCards) {
    E2eSession session(stayingOutOptions());
    WindowBelow below{session};
    ASSERT_TRUE(startOverAWindow(session, below));
    QRect photo;
    ASSERT_TRUE(arrives(session, magenta, QStringLiteral("a.png"), &photo));

    const int before = below.count("ButtonPress");
    session.click(QPoint(photo.right() + 300, photo.center().y())); // beside the card
    EXPECT_TRUE(E2eSession::waitUntil([&] { return below.count("ButtonPress") == before + 1; }))
        << "a click beside the card reaches the window below";
    // From beside the card straight onto it and pressed in the same instant: X routes the press through the
    // input shape it holds, so the shelf must not wait to notice where the pointer went.
    clearClipboard(session);
    session.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(photo.center().x()),
                 QString::number(photo.center().y()), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(E2eSession::waitUntil([&] {
        return clipboardTypes(session).contains(QStringLiteral("image/png"));
    })) << "a click on the card copies it";
    E2eSession::allowTime(500);
    EXPECT_EQ(below.count("ButtonPress"), before + 1) << "a click on the card stays with the shelf";
    EXPECT_TRUE(shows(session, magenta));
}

TEST(ShelfOnTheDesktop, HoverShowsTheCrossAndAPressOnItRemovesTheCardWithUndo) {
    E2eSession session(stayingOutOptions());
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    session.moveTo(away);
    ASSERT_TRUE(arrives(session, cyan, QStringLiteral("keep.png")));
    QRect photo;
    ASSERT_TRUE(arrives(session, magenta, QStringLiteral("remove.png"), &photo));
    E2eSession::allowTime(500); // the card settles in its place
    photo = session.find(magenta, shelfBand);

    // The cross sits on the photo's top leading corner, shown only while the pointer is on the card.
    const QPoint cross = photo.topLeft() + QPoint(9, 9);
    ASSERT_EQ(session.grab().pixel(cross) & 0xffffff, magenta.rgb() & 0xffffff);
    session.glideTo(photo.center());
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        return (session.grab().pixel(cross) & 0xffffff) != (magenta.rgb() & 0xffffff);
    })) << "hovering the card shows the discard cross";

    session.click(cross);
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !shows(session, magenta); }))
        << "the cross removes the card";
    EXPECT_TRUE(shows(session, cyan));
    EXPECT_TRUE(session.openedUrls().isEmpty());

    // The undo bar: a note, then the Undo button, centred under the shelf.
    QList<QPoint> text;
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        text = darkPixels(session.grab(), QRect(660, 168, 600, 26));
        return !text.isEmpty();
    })) << "the undo bar shows";
    // Undo is the last symbol on the right: press the middle of its ink.
    int right = 0;
    for (const QPoint &p : text)
        right = std::max(right, p.x());
    QPoint sum;
    int inked = 0;
    for (const QPoint &p : text)
        if (p.x() >= right - undoSymbolWidth) {
            sum += p;
            ++inked;
        }
    session.click(sum / inked);
    EXPECT_TRUE(E2eSession::waitUntil([&] { return shows(session, magenta); }))
        << "Undo brings the card back";
}

TEST(ShelfOnTheDesktop, CtrlClickThenDeleteRemovesTheSelectedCards) {
    E2eSession session(stayingOutOptions());
    WindowBelow below{session};
    ASSERT_TRUE(startOverAWindow(session, below));
    for (const auto &[colour, name] :
         {std::pair{magenta, "m.png"}, std::pair{cyan, "c.png"}, std::pair{yellow, "y.png"}}) {
        ASSERT_TRUE(arrives(session, colour, QString::fromLatin1(name)));
    }
    E2eSession::allowTime(500);
    const QRect first = session.find(magenta, shelfBand), third = session.find(yellow, shelfBand);
    // The pointer comes to each card as a hand brings it, which the shelf follows.
    for (const QRect &card : {first, third}) {
        session.glideTo(card.center() + QPoint(0, 20));
        E2eSession::allowTime(300);
        session.clickWith(QStringLiteral("ctrl"), card.center() + QPoint(0, 20));
    }
    const int keysBefore = below.count("KeyPress");
    session.key(QStringLiteral("Delete"));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return !shows(session, magenta) && !shows(session, yellow); }))
        << "Delete removes both selected cards";
    EXPECT_TRUE(shows(session, cyan));
    EXPECT_EQ(below.count("KeyPress"), keysBefore) << "the key went to the shelf, not to the other window";
}

TEST(ShelfOnTheDesktop, TooltipShowsOverSelect) {
    E2eSession session(stayingOutOptions());
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    session.moveTo(away);
    ASSERT_TRUE(arrives(session, magenta, QStringLiteral("a.png")));
    E2eSession::allowTime(500);
    const QRect below(1400, 50, 520, 120);
    const QImage before = session.grab().copy(below);
    session.glideTo(QPoint(1920 - 94, 32)); // the Select button
    EXPECT_TRUE(E2eSession::waitUntil([&] {
        const QImage now = session.grab().copy(below);
        int changed = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                changed += now.pixel(x, y) != before.pixel(x, y);
        return changed > 200;
    })) << "a tooltip appears below the Select button";
}

TEST(ShelfOnTheDesktop, ContextMenuKeepsTheShelfRevealed) {
    E2eSession::Options options;
    options.settings = {{QStringLiteral("pointerExitDelay"), 0.5},
                        {QStringLiteral("retractWhenIdle"), false}};
    E2eSession session(options);
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    session.moveTo(QPoint(960, 100));
    QRect photo;
    ASSERT_TRUE(arrives(session, magenta, QStringLiteral("a.png"), &photo));
    E2eSession::allowTime(500);
    photo = session.find(magenta, shelfBand);
    session.click(photo.center(), 3);
    // Into the menu, which hangs below the shelf: the pointer has left the shelf area.
    session.moveTo(photo.center() + QPoint(40, 150));
    E2eSession::allowTime(4000); // the arrival peek (2.5 s) and the exit delay (0.5 s) are over
    EXPECT_TRUE(shows(session, magenta)) << "the shelf stays while its menu is open";
    session.key(QStringLiteral("Escape"));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return !shows(session, magenta); }))
        << "once the menu is closed, the pointer outside retracts the shelf";
}

TEST(ShelfOnTheDesktop, ClickInTheTopBarHidesTheShelf) {
    E2eSession session(stayingOutOptions());
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    session.moveTo(away);
    ASSERT_TRUE(arrives(session, magenta, QStringLiteral("a.png")));
    E2eSession::allowTime(3000); // past the arrival peek: nothing but the click may hide it now
    ASSERT_TRUE(shows(session, magenta));
    session.click(QPoint(700, 4));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return !shows(session, magenta); }, 3000));
}

TEST(ShelfOnTheDesktop, FullScreenWindowKeepsTheShelfAway) {
    E2eSession session;
    WindowBelow below{session};
    ASSERT_TRUE(startOverAWindow(session, below));
    session.run(QStringLiteral("wmctrl"), {QStringLiteral("-r"), QStringLiteral("Event Tester"),
                                           QStringLiteral("-b"), QStringLiteral("add,fullscreen")});
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        return session
            .run(QStringLiteral("xprop"),
                 {QStringLiteral("-name"), QStringLiteral("Event Tester"), QStringLiteral("_NET_WM_STATE")})
            .contains(QStringLiteral("FULLSCREEN"));
    }));
    session.moveTo(away);
    ASSERT_TRUE(session.addScreenshot(E2eSession::solidImage(magenta), QStringLiteral("a.png")));
    session.moveTo(QPoint(960, 2)); // and rest in the top strip
    E2eSession::allowTime(3000);
    EXPECT_FALSE(shows(session, magenta))
        << "neither the arrival nor the hover shows the shelf over full screen";

    session.run(QStringLiteral("wmctrl"), {QStringLiteral("-r"), QStringLiteral("Event Tester"),
                                           QStringLiteral("-b"), QStringLiteral("remove,fullscreen")});
    // A hand's motion into the top strip (the hidden shelf follows the pointer's motion, which a warp has
    // none of).
    session.moveTo(away);
    session.glideTo(QPoint(960, 2));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return shows(session, magenta); }))
        << "after full screen ends, resting in the top strip shows the shelf";
}

// The status menu, opened from the tray with a right click and walked with the keyboard as a user can: each
// item does what it says. The steps count the enabled items of an empty shelf's menu from the top.
TEST(ShelfOnTheDesktop, EachStatusMenuItemDoesWhatItSays) {
    struct Case {
        const char *item;
        int downs;
        std::function<bool(E2eSession &)> done;
    };
    const Case cases[] = {
        {"Show line", 1,
         [](E2eSession &s) {
             const QImage shot = s.grab();
             return qGray(shot.pixel(300, 120)) > 200 &&
                    qGray(shot.pixel(1500, 120)) > 200; // the shelf's band
         }},
        {"Open screenshots folder", 6,
         [](E2eSession &s) { return s.openedUrls().join(u' ').contains(s.inbox()); }},
        {"Settings…", 7,
         [](E2eSession &s) {
             for (const quint32 window : s.programWindows())
                 if (const QRect frame = s.windowFrame(window); frame.width() > 300 && frame.height() > 300)
                     return true;
             return false;
         }},
        {"Sounds", 11,
         [](E2eSession &s) { return s.storedSettings().value(QStringLiteral("soundOff")).toBool(); }},
        {"Open at login", 12,
         [](E2eSession &s) {
             return QFile::exists(s.configHome() + QStringLiteral("/autostart/vormelic.desktop"));
         }},
        {"Quit Vormelic", 13, [](E2eSession &s) { return !s.programRunning(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        E2eSession::Options options;
        options.trayHost = true;
        E2eSession session(options);
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        QPoint icon;
        ASSERT_TRUE(E2eSession::waitUntil([&] { return !(icon = session.trayIcon()).isNull(); }));
        E2eSession::allowTime(500); // the shelf of the start has gone
        session.click(icon, 3);
        ASSERT_TRUE(E2eSession::waitUntil([&] {
            return qGray(session.grab().pixel(icon.x() - 100, icon.y() + 30)) > 200;
        })) << "the menu opens below the icon";
        for (int i = 0; i < c.downs; ++i)
            session.key(QStringLiteral("Down"));
        session.key(QStringLiteral("Return"));
        EXPECT_TRUE(E2eSession::waitUntil([&] { return c.done(session); }));
    }
}

TEST(ShelfOnTheDesktop, RestingInTheTopStripRevealsAnEmptyShelf) {
    E2eSession session;
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    session.moveTo(away);
    E2eSession::allowTime(1000); // nothing wants the shelf: it watches the pointer only through its motion
    ASSERT_LT(qGray(session.grab().pixel(300, 120)), 50) << "no shelf yet";
    session.glideTo(QPoint(960, 3));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return qGray(session.grab().pixel(300, 120)) > 200; }))
        << "the shelf shows after the pointer rested in the top strip";
}

TEST(ShelfOnTheDesktop, SetupWindowComesBackAfterTheShelfShownOverItHides) {
    E2eSession::Options options;
    options.settings = {{QStringLiteral("onboardingCompletedV1"), false}};
    E2eSession session(options);
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    const auto setupShown = [&] {
        for (const quint32 window : session.programWindows())
            if (const QRect frame = session.windowFrame(window); frame.width() > 300 && frame.height() > 300)
                return true;
        return false;
    };
    ASSERT_TRUE(E2eSession::waitUntil(setupShown)) << "the first start opens the setup";
    session.key(QStringLiteral("ctrl+alt+t"));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !setupShown(); })) << "the shelf is shown instead";
    session.key(QStringLiteral("ctrl+alt+t"));
    EXPECT_TRUE(E2eSession::waitUntil(setupShown)) << "hiding the shelf brings the setup back";
}

TEST(ShelfOnTheDesktop, TheWheelBetweenCardsScrollsTheLineAndClicksThereStillGoThrough) {
    NarrowShelf shelf;
    ASSERT_TRUE(shelf.open());
    E2eSession &session = shelf.session;
    const QList<QRect> before = shelf.cards(session.grab());
    // Scroll towards the end that has cards beyond it.
    const bool moreOnTheRight = NarrowShelf::cutAtTheRight(before);
    ASSERT_TRUE(NarrowShelf::cutAtAnEnd(before)) << "a card lies beyond an end";
    // Between the first two cards, level with their middles: nothing of the shelf takes the pointer there.
    const QPoint gap((before[0].right() + before[1].left()) / 2, before[0].center().y());
    ASSERT_GT(before[1].left() - before[0].right(), 24) << "a gap wider than the cards' slop";

    session.glideTo(gap);
    E2eSession::allowTime(300); // a user's pointer rests a moment before the wheel turns
    const int pressesBefore = shelf.below.count("ButtonPress");
    // The middle card stays wholly in sight after one step either way.
    const QColor middle = session.grab().pixelColor(before[1].center());
    session.click(gap, moreOnTheRight ? 5 : 4);
    const int shift = moreOnTheRight ? -80 : 80;
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        const QRect now = session.find(middle, shelf.band);
        return now.isValid() && std::abs(now.center().x() - (before[1].center().x() + shift)) <= 2;
    })) << "the wheel over the gap scrolls the line by one step";
    EXPECT_EQ(shelf.below.count("ButtonPress"), pressesBefore)
        << "the window below did not get the wheel as well";

    // A click where the gap is now still reaches the window below.
    const QList<QRect> after = shelf.cards(session.grab());
    QPoint stillGap = gap;
    for (int i = 0; i + 1 < after.size(); ++i)
        if (after[i].isValid() && after[i + 1].isValid() && after[i].right() < 500 &&
            after[i + 1].left() > 20)
            stillGap = QPoint((after[i].right() + after[i + 1].left()) / 2, after[i].center().y());
    session.glideTo(stillGap);
    E2eSession::allowTime(300);
    session.click(stillGap);
    EXPECT_TRUE(E2eSession::waitUntil([&] { return shelf.below.count("ButtonPress") == pressesBefore + 1; }))
        << "a click between the cards reaches the window below";
}

// No compositor and a tray host at the top that reserves no space (trayer without a strut): the revealed
// shelf lies over the tray, its controls at the right end partly over the icon. A click anywhere on the
// program's icon there must reach the tray host, never a control of the shelf.
TEST(ShelfOnTheDesktop, ClickOnTheTrayIconOverTheRevealedShelfOpensTheMenu) {
    struct Case {
        int button;
        QPoint offset; // from the icon's centre
    };
    // The lower left of the icon is where the settings button lies below it.
    for (const Case &c : {Case{1, QPoint(-5, 8)}, Case{3, QPoint(-5, 8)}, Case{1, QPoint(0, 0)}}) {
        SCOPED_TRACE(testing::Message()
                     << "button " << c.button << " at " << c.offset.x() << "," << c.offset.y());
        E2eSession::Options options = stayingOutOptions();
        options.trayHost = true;
        E2eSession session(options);
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        QPoint icon;
        ASSERT_TRUE(E2eSession::waitUntil([&] { return !(icon = session.trayIcon()).isNull(); }));
        ASSERT_LT(icon.y(), 24) << "the tray lies in the top strip, under the shelf's band";
        session.moveTo(away);
        ASSERT_TRUE(arrives(session, magenta, QStringLiteral("a.png")));
        E2eSession::allowTime(500);
        const auto windowShown = [&](const std::function<bool(const QRect &)> &fits) {
            for (const quint32 window : session.programWindows())
                if (const QRect frame = session.windowFrame(window); frame.isValid() && fits(frame))
                    return true;
            return false;
        };
        // The status menu hangs right below the icon; the settings window opens in the middle of the screen.
        const auto menuShown = [&] {
            return windowShown([&](const QRect &f) {
                return f.top() >= icon.y() && f.top() < 80 && f.height() >= 100 && f.width() < 600;
            });
        };
        const auto settingsShown = [&] {
            return windowShown([](const QRect &f) { return f.width() >= 500 && f.height() >= 500; });
        };
        ASSERT_FALSE(menuShown());
        const QPoint target = icon + c.offset;
        session.glideTo(target);
        E2eSession::allowTime(300); // a user's pointer rests a moment before the click
        session.click(target, c.button);
        EXPECT_TRUE(E2eSession::waitUntil(menuShown, 5000)) << "the tray host got the click: the menu opens";
        EXPECT_FALSE(settingsShown()) << "the shelf's settings button did not take the click";
    }
}

// Below the cards lie the toolbar's row and the notices: the wheel there scrolls an overflowing line as it
// does between the cards, and the window below gets none of it.
TEST(ShelfOnTheDesktop, TheWheelOverTheLowerShelfScrollsTheLine) {
    NarrowShelf shelf;
    ASSERT_TRUE(shelf.open());
    E2eSession &session = shelf.session;
    const QImage shot = session.grab();
    const QList<QRect> cards = shelf.cards(shot);
    const bool moreOnTheRight = NarrowShelf::cutAtTheRight(cards);
    ASSERT_TRUE(NarrowShelf::cutAtAnEnd(cards)) << "a card lies beyond an end";
    const QColor middle = shot.pixelColor(cards[1].center());
    const int towardsTheEnd = moreOnTheRight ? 5 : 4, back = moreOnTheRight ? 4 : 5;
    const int shift = moreOnTheRight ? -80 : 80;

    struct Turn {
        QPoint at; // below the cards, over nothing that takes a click
        int button;
        int expectedShift;
    };
    const Turn turns[] = {{QPoint(cards[1].center().x(), 185), towardsTheEnd, shift},
                          {QPoint(40, 205), back, 0},
                          {QPoint(cards[0].center().x(), 170), towardsTheEnd, shift}};
    const int pressesBefore = shelf.below.count("ButtonPress");
    for (const Turn &turn : turns) {
        SCOPED_TRACE(testing::Message() << "at " << turn.at.x() << "," << turn.at.y());
        session.glideTo(turn.at);
        E2eSession::allowTime(300); // a user's pointer rests a moment before the wheel turns
        session.click(turn.at, turn.button);
        EXPECT_TRUE(E2eSession::waitUntil([&] {
            const QRect now = session.find(middle, shelf.band);
            return now.isValid() &&
                   std::abs(now.center().x() - (cards[1].center().x() + turn.expectedShift)) <= 2;
        })) << "the wheel below the cards scrolls the line by one step";
    }
    EXPECT_EQ(shelf.below.count("ButtonPress"), pressesBefore) << "the window below did not get the wheel";
}
