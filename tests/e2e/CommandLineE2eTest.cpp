#include "E2eSupport.h"

#include <gtest/gtest.h>

// The command line drives the running copy from outside, as a desktop's own shortcut or a launcher action
// runs it: on openbox and, where it is installed, on Xfce.
namespace {
using namespace e2e;

const QColor magenta(255, 0, 255);
const QPoint away(960, 700);

bool shows(E2eSession &session) {
    return session.find(magenta, shelfBand).isValid();
}

bool clipboardHoldsAnImage(E2eSession &session) {
    return clipboardTypes(session).contains(QStringLiteral("image/png"));
}

// Runs the command line in the session's environment; its exit status.
int request(E2eSession &session, const QString &option) {
    int status = -1;
    session.run(QStringLiteral(VORMELIC_BINARY), {option}, &status);
    return status;
}
} // namespace

TEST(CommandLineOnTheDesktop, RequestsShowTheShelfAndCopyTheNewestCardInTheRunningCopy) {
    for (const E2eSession::Desktop desktop : {E2eSession::Desktop::openbox, E2eSession::Desktop::xfce}) {
        const char *name = desktop == E2eSession::Desktop::xfce ? "xfce" : "openbox";
        if (!E2eSession::desktopAvailable(desktop)) {
            std::cout << name << " is not installed; skipped there\n";
            continue;
        }
        E2eSession::Options options;
        options.desktop = desktop;
        E2eSession session(options);
        ASSERT_TRUE(session.start()) << name << ": " << session.error().toStdString();
        session.moveTo(away);
        ASSERT_TRUE(session.addScreenshot(E2eSession::solidImage(magenta), QStringLiteral("a.png")));
        ASSERT_TRUE(E2eSession::waitUntil([&] { return shows(session); })) << name << ": the arrival peek";
        ASSERT_TRUE(E2eSession::waitUntil([&] { return !shows(session); })) << name << ": the peek ends";

        EXPECT_EQ(request(session, QStringLiteral("--toggle-shelf")), 0) << name;
        EXPECT_TRUE(E2eSession::waitUntil([&] { return shows(session); })) << name << ": the shelf shows";

        clearClipboard(session);
        EXPECT_EQ(request(session, QStringLiteral("--copy-latest")), 0) << name;
        EXPECT_TRUE(E2eSession::waitUntil([&] { return clipboardHoldsAnImage(session); }))
            << name << ": the newest card is copied";

        // With the copy gone a request says so and starts nothing.
        EXPECT_EQ(session.stopProgram(), 0) << name;
        EXPECT_EQ(request(session, QStringLiteral("--toggle-shelf")), 1) << name;
        EXPECT_FALSE(E2eSession::waitUntil([&] { return shows(session); }, 1000)) << name;
    }
}
