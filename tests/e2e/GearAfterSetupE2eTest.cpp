#include "E2eSession.h"

#include <gtest/gtest.h>

// The first start on a plain X11 desktop (openbox, no compositor), with the shelf's motion on as a user has
// it: the setup is ended with "Set up later", which shows the shelf, and a click on the shelf's gear opens
// the settings. Every try is a first start of its own, and the gear is clicked at a different moment after
// the setup ended, from at once to past the first start's brief showing of the empty shelf.
namespace {
const QSize screen(1280, 720);
// The gear's centre: 28 points from the panel's right edge, 32 below its top (no top bar reserves space).
const QPoint gear(screen.width() - 28, 32);
const QRect gearBox(gear - QPoint(16, 16), QSize(32, 32));
// How long each try waits between the shelf showing its gear and the click on it, in turn.
const int pausesMs[] = {0, 500, 1000, 2000, 4000};

// The first of the program's windows with this title that is on screen; 0 when there is none.
quint32 shownWindow(const E2eSession &session, const QString &title) {
    const QString found =
        session.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), u'^' + title + u'$'});
    return found.section(u'\n', 0, 0).trimmed().toUInt();
}

// The dark pixels (text, glyph strokes) of an area of a grab: their bounding box.
QRect darkArea(const QImage &image, const QRect &area) {
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 80)
                found |= QRect(x, y, 1, 1);
    return found;
}

// The gear, drawn at its resting place and no longer moving.
bool gearAtRest(const E2eSession &session, QImage &previous) {
    const QImage now = session.grab().copy(gearBox);
    const bool settled = !darkArea(now, now.rect()).isEmpty() && now == previous;
    previous = now;
    return settled;
}
} // namespace

TEST(SettingsFromTheShelf, TheGearOpensTheSettingsEveryTimeRightAfterTheSetupEnds) {
    E2eSession::Options options;
    options.screen = screen;
    options.reduceMotion = false;
    options.settings = {{QStringLiteral("onboardingCompletedV1"), false},
                        {QStringLiteral("welcomed"), false}};
    E2eSession session(options);
    ASSERT_TRUE(session.startDesktop()) << session.error().toStdString();
    const QString setupTitle = QStringLiteral("Welcome to Vormelic");
    const QString settingsTitle = QStringLiteral("Vormelic Settings");
    int opened = 0;
    constexpr int tries = 20;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const int pauseMs = pausesMs[attempt % std::size(pausesMs)];
        SCOPED_TRACE(QStringLiteral("try %1, click %2 ms after the gear showed")
                         .arg(attempt)
                         .arg(pauseMs)
                         .toStdString());
        // Each start writes the settings afresh: not yet welcomed, setup not done.
        ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
        quint32 setup = 0;
        ASSERT_TRUE(E2eSession::waitUntil([&] { return (setup = shownWindow(session, setupTitle)) != 0; }))
            << "the first start opens the setup";
        const QRect window = session.windowFrame(setup);
        ASSERT_TRUE(window.isValid());
        // "Set up later" sits alone at the left end of the setup's bottom row of buttons.
        QRect later;
        ASSERT_TRUE(E2eSession::waitUntil([&] {
            later = darkArea(session.grab(),
                             QRect(window.left() + 4, window.bottom() - 64, window.width() / 3, 60));
            return later.isValid();
        })) << "the setup shows its buttons";
        session.glideTo(later.center());
        session.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(E2eSession::waitUntil([&] { return shownWindow(session, setupTitle) == 0; }))
            << "the setup ends";

        // The user's eyes and hand go up to the shelf, which stays while the pointer is on it.
        session.glideTo(QPoint(screen.width() / 2, 120));
        QImage previous;
        ASSERT_TRUE(E2eSession::waitUntil([&] { return gearAtRest(session, previous); }, 10000, 50))
            << "the end of the setup shows the shelf with its gear";
        E2eSession::waitUntil([] { return false; }, pauseMs);
        session.glideTo(gear);
        session.run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        const bool shown =
            E2eSession::waitUntil([&] { return shownWindow(session, settingsTitle) != 0; }, 4000);
        EXPECT_TRUE(shown) << "the gear opens the settings";
        opened += shown;
        session.stopProgram();
    }
    EXPECT_EQ(opened, tries);
}
