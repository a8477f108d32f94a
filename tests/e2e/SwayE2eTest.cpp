#include "SwaySession.h"

#include <QDir>
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

// The program in a Wayland session of sway, on XWayland, with input routed by the compositor.
namespace {
const QPoint onTheBar(300, 8); // the bar at the top, inside the shelf's band

QStringList clipboardFiles(const SwaySession &session) {
    return QDir(session.inbox()).entryList({QStringLiteral("Clipboard-*.png")}, QDir::Files);
}

#define START_SWAY(session)                                                                                  \
    if (const QString reason = SwaySession::unavailableReason(); !reason.isEmpty())                          \
        GTEST_SKIP() << "sway session unavailable: " << reason.toStdString();                                \
    SwaySession session;                                                                                     \
    if (!session.startDesktop())                                                                             \
        GTEST_SKIP() << "the compositor cannot start here: " << session.error().toStdString();               \
    ASSERT_TRUE(session.startPointer()) << session.error().toStdString();
} // namespace

TEST(SwayE2e, TheHiddenShelfLetsClicksThroughToTheBarBelow) {
    START_SWAY(session);
    ASSERT_TRUE(session.click(onTheBar.x(), onTheBar.y()));
    ASSERT_TRUE(SwaySession::waitUntil([&] { return session.barClicks() == 1; }))
        << "the bar takes clicks before the program runs";

    // A screenshot arrives: the shelf peeks down over the bar, then slides up again.
    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    QImage shot(400, 300, QImage::Format_RGB32);
    shot.fill(Qt::magenta);
    const QString hidden = session.inbox() + QStringLiteral("/.a.png");
    ASSERT_TRUE(shot.save(hidden));
    ASSERT_TRUE(QFile::rename(hidden, session.inbox() + QStringLiteral("/a.png")));
    const auto panelMapped = [&] {
        const auto windows = session.programWindows(SwaySession::width, 210);
        return std::any_of(windows.cbegin(), windows.cend(),
                           [](const auto &window) { return window.second; });
    };
    ASSERT_TRUE(SwaySession::waitUntil(panelMapped)) << "the shelf is shown over the bar";

    // Once it has slid up, every click on the bar reaches the bar.
    int clicks = session.barClicks();
    EXPECT_TRUE(SwaySession::waitUntil(
        [&] {
            session.click(onTheBar.x(), onTheBar.y());
            ++clicks;
            return SwaySession::waitUntil([&] { return session.barClicks() == clicks; }, 400) ||
                   (clicks = session.barClicks(), false);
        },
        20000, 200))
        << "a click on the bar under the hidden shelf reached the bar\n"
        << session.programLog().toStdString();
    EXPECT_FALSE(panelMapped()) << "the hidden panel is off the screen";
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(session.click(onTheBar.x() + 300 * i, onTheBar.y()));
    EXPECT_TRUE(SwaySession::waitUntil([&] { return session.barClicks() == clicks + 3; }, 5000))
        << "every further click reaches the bar";

    // Started again with its card, the shelf is there from the start, slid up.
    ASSERT_EQ(session.stopProgram(), 0);
    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    ASSERT_TRUE(
        SwaySession::waitUntil([&] { return !session.programWindows(SwaySession::width, 210).isEmpty(); }));
    SwaySession::allowTime(1500);
    clicks = session.barClicks();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(session.click(onTheBar.x() + 300 * i, onTheBar.y()));
    EXPECT_TRUE(SwaySession::waitUntil([&] { return session.barClicks() == clicks + 3; }, 5000))
        << "after a restart every click reaches the bar; bar clicks: " << session.barClicks() - clicks;
    EXPECT_FALSE(panelMapped());
}

TEST(SwayE2e, AnImageCopiedInANativeProgramBecomesOneCardAndNoSecondAfterRestarts) {
    START_SWAY(session);
    ASSERT_TRUE(session.startProgram({{QStringLiteral("clipboardImagesEnabled"), true}}))
        << session.error().toStdString();
    // The program follows the Wayland clipboard through wl-paste; what it finds there at first is old.
    ASSERT_TRUE(SwaySession::waitUntil([&] {
        int found = -1;
        session.run(QStringLiteral("pgrep"),
                    {QStringLiteral("-f"), QStringLiteral("^wl-paste --watch|/wl-paste --watch")}, {},
                    &found);
        return found == 0;
    })) << session.programLog().toStdString();
    SwaySession::allowTime(500);
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    const QString file = session.scratchFile(QStringLiteral("copied.png"));
    ASSERT_TRUE(image.save(file));
    int code = -1;
    // wl-copy stays behind to offer the image until the session ends; no X window has the focus.
    session.run(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("image/png")}, file,
                &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(SwaySession::waitUntil([&] { return clipboardFiles(session).size() == 1; }))
        << "the copy arrives without any X window taking the focus\n"
        << session.programLog().toStdString();

    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_EQ(session.stopProgram(), 0);
        ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
        ASSERT_TRUE(session.click(960, 600)); // the focus moves about the desktop
        SwaySession::allowTime(2500);
        EXPECT_EQ(clipboardFiles(session).size(), 1) << "after restart " << restart + 1;
    }
}
