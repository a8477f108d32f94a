#include "AppDelegate.h"
#include "Defaults.h"
#include "DesktopWatch.h"
#include "GlobalHotKeys.h"
#include "IncomingSettings.h"
#include "Line.h"
#include "LinePanel.h"
#include "LoginItem.h"
#include "ManualTime.h"
#include "Pasteboard.h"
#include "ReceptionStatus.h"
#include "ScreenshotPreferences.h"
#include "StatusMenu.h"
#include "StoredRecords.h"
#include "StuckListing.h"
#include "WindowOwnerDoubles.h"
#include "WindowOwners.h"
#include "Workspace.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
class Delegate : public ::testing::Test {
protected:
    Delegate() { QDir().mkpath(smokePath()); }
    QString smokePath() const { return dir.path() + "/smoke"; }
    QString toolFile() const { return dir.path() + "/tool/screencapture.ini"; }
    std::optional<QString> toolLocation() const { return keyFileTool(toolFile())->value("location"); }

    AppDelegate &make(QStringList arguments) {
        AppEnvironment env;
        env.arguments = arguments;
        env.pointerLocation = [this] { return pointer; };
        env.clock = &time;
        env.scheduler = &time;
        env.standardDefaults = &standard;
        env.smokeSuite = &smoke;
        env.generalPasteboard = &general;
        env.inboxFolder = dir.path() + "/inbox";
        env.workflows = &workflows;
        env.receptionWindows = &windows;
        env.smokeOutput = [this](const QString &line) { output << line; };
        env.removeSmokeSuite = [this] { smokeRemoved = true; };
        env.onStartStep = [this](const QString &name) { steps << name; };
        env.readDirectory = readDirectory;
        env.hotKeys = &hotKeys;
        env.loginItem = &loginItem;
        env.followPointerMotion = followPointerMotion;
        env.desktop = desktop;
        env.screenshotTools = [this] {
            std::vector<std::unique_ptr<ScreenshotTool>> tools;
            tools.push_back(keyFileTool(toolFile()));
            return tools;
        };
        delegate = std::make_unique<AppDelegate>(env);
        return *delegate;
    }

    void seedCards(int count) {
        QList<StoredShot> shots;
        for (int i = 0; i < count; ++i) {
            const QString path = smokePath() + QStringLiteral("/card%1.png").arg(i);
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::gray);
            ASSERT_TRUE(image.save(path));
            shots << StoredShot{QUuid::createUuid(), QUrl::fromLocalFile(path), false, time.now(), {}};
        }
        QFile library(smokePath() + "/library.json");
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        library.write(Library{shots, {}}.encode());
    }

    QTemporaryDir dir;
    ManualTime time;
    Defaults standard;
    Defaults smoke;
    MemoryPasteboard general;
    RecordingWorkflows workflows;
    RecordingReceptionWindows windows;
    QStringList output;
    QStringList steps;
    bool smokeRemoved = false;
    FakeGlobalHotKeys hotKeys;
    MemoryLoginItem loginItem;
    QPointF pointer{400, 500};
    std::function<Result<QStringList>(const QString &)> readDirectory;
    std::function<void(bool)> followPointerMotion; // none: the desktop reports no motion (offscreen)
    DesktopWatch *desktop = nullptr;               // none: offscreen has no desktop to watch
    std::unique_ptr<AppDelegate> delegate;
};
} // namespace

TEST_F(Delegate, NormalStartRunsItsStepsInOrderOnce) {
    AppDelegate &d = make({"vormelic"});
    EXPECT_FALSE(d.isSmokeTest());
    d.startApplication();
    d.startApplication();
    EXPECT_EQ(steps.join(' '),
              QStringLiteral(
                  "panel capacity wind lineCallbacks windowOwners systemCapture receptionHooks keyboard "
                  "inboxCleanup terminationSignals watchers hotKeys statusItem menuBarClicks markup fall "
                  "restoredPresence itemsObserver screenObserver preferences refresh menuTracking setup "
                  "firstRunReveal"));
    EXPECT_TRUE(standard.boolValue("welcomed"));
    EXPECT_TRUE(output.isEmpty()); // no smoke lines outside the smoke test
    EXPECT_TRUE(d.isRevealed());
    d.applicationWillTerminate();
}

TEST_F(Delegate, SetupOpensHalfASecondAfterEveryStartUntilOnboardingIsDone) {
    AppDelegate &d = make({"vormelic"});
    d.startApplication();
    time.advance(0.49);
    EXPECT_FALSE(windows.calls.contains("setup"));
    time.advance(0.01);
    EXPECT_TRUE(windows.calls.contains("setup"));
    d.applicationWillTerminate();

    standard.set("onboardingCompletedV1", true);
    windows.calls.clear();
    steps.clear();
    AppDelegate &again = make({"vormelic"});
    again.startApplication();
    time.advance(1);
    EXPECT_FALSE(windows.calls.contains("setup"));
    EXPECT_FALSE(steps.contains("firstRunReveal")); // welcomed already
    again.applicationWillTerminate();
}

// The first start shows the empty shelf for a few seconds. When the setup ends within them, the shelf it
// shows on request stays for the user's next click (the gear, say) instead of going with that first showing.
TEST_F(Delegate, TheShelfShownWhenASwiftSetupEndsOutlivesTheFirstStartsShowing) {
    AppDelegate &d = make({"vormelic"});
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    time.advance(0.5); // the setup opens
    ASSERT_TRUE(windows.calls.contains("setup"));
    windows.onActivityChanged(true);
    ASSERT_FALSE(d.isRevealed());
    time.advance(1.5); // "Set up later": the setup closes and shows the shelf
    windows.onActivityChanged(false);
    d.showShelf();
    ASSERT_TRUE(d.isRevealed());
    pointer = d.panel()->geometry().center(); // the user heads for the shelf
    time.advance(AppDelegate::firstRunHold);
    EXPECT_TRUE(d.isRevealed());
    EXPECT_TRUE(d.wanted());
    d.applicationWillTerminate();
}

TEST_F(Delegate, SmokeTestRevealsWithTheSeededCardsAndStaysWithCards) {
    seedCards(2);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    ASSERT_TRUE(d.isSmokeTest());
    EXPECT_TRUE(smoke.boolValue("soundOff"));
    d.startApplication();
    EXPECT_EQ(output, QStringList{"SMOKE: shelf revealed with 2 cards"});
    time.advance(AppDelegate::firstRunHold);
    EXPECT_EQ(output.size(), 1);
    EXPECT_FALSE(standard.contains("welcomed")); // the smoke test leaves the user's store alone
    d.applicationWillTerminate();
    EXPECT_TRUE(smokeRemoved);
}

TEST_F(Delegate, EmptySmokeShelfHidesAfterFiveSeconds) {
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.startApplication();
    time.advance(AppDelegate::firstRunHold - 0.01);
    EXPECT_EQ(output, QStringList{"SMOKE: shelf revealed with 0 cards"});
    time.advance(0.01);
    EXPECT_EQ(output,
              (QStringList{"SMOKE: shelf revealed with 0 cards", "SMOKE: shelf hidden with 0 cards"}));
    EXPECT_FALSE(d.wanted());
    d.setRevealed(false); // unchanged: no line
    EXPECT_EQ(output.size(), 2);
}

TEST_F(Delegate, SmokeWindowsHideTheShelfFirst) {
    struct Case {
        QString argument;
        QString windowCall;
        QString workflowCall;
    };
    const Case cases[] = {
        {"--smoke-settings", "settings", {}},
        {"--smoke-shortcuts", "shortcuts", {}},
        {"--smoke-preview", {}, "preview 1"},
    };
    seedCards(1);
    for (const Case &c : cases) {
        output.clear();
        windows.calls.clear();
        workflows.calls.clear();
        AppDelegate &d = make({"vormelic", "--smoke-test", smokePath(), c.argument});
        d.startApplication();
        time.advance(AppDelegate::smokeWindowDelay);
        EXPECT_EQ(output,
                  (QStringList{"SMOKE: shelf revealed with 1 cards", "SMOKE: shelf hidden with 1 cards"}))
            << c.argument.toStdString();
        if (!c.windowCall.isEmpty()) {
            EXPECT_TRUE(windows.calls.contains(c.windowCall)) << c.argument.toStdString();
        }
        if (!c.workflowCall.isEmpty()) {
            EXPECT_TRUE(workflows.calls.contains(c.workflowCall)) << c.argument.toStdString();
        }
        d.applicationWillTerminate();
    }
}

TEST_F(Delegate, SmokeTestAsTheLastArgumentRunsTheNormalMode) {
    AppDelegate &d = make({"vormelic", "--smoke-test"});
    EXPECT_FALSE(d.isSmokeTest());
    AppDelegate &twice = make({"vormelic", "--smoke-test", smokePath(), "--smoke-test", "/elsewhere"});
    ASSERT_TRUE(twice.isSmokeTest());
}

TEST_F(Delegate, ReopenShowsTheSettingsOnceStarted) {
    AppDelegate &d = make({"vormelic"});
    d.reopenExistingInstance();
    EXPECT_TRUE(windows.calls.isEmpty());
    d.startApplication();
    d.reopenExistingInstance();
    EXPECT_TRUE(windows.calls.contains("settings"));
    d.applicationWillTerminate();
}

TEST_F(Delegate, AWindowOpeningHidesTheShelfAndClosingBringsThePanelBack) {
    seedCards(1);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    windows.onActivityChanged(true);
    EXPECT_FALSE(d.isRevealed());
    EXPECT_FALSE(d.isPresent());
    windows.onActivityChanged(false);
    EXPECT_TRUE(d.isPresent());
    EXPECT_FALSE(d.isRevealed());
    d.toggle();
    EXPECT_TRUE(d.isRevealed());
    EXPECT_TRUE(windows.calls.contains("hide"));
    d.applicationWillTerminate();
}

TEST_F(Delegate, TheTakeoverIsAppliedAtStartAndGivenBackAtQuit) {
    standard.set("inboxEnabled", true);
    standard.set("welcomed", true);
    standard.set("onboardingCompletedV1", true);
    AppDelegate &d = make({"vormelic"});
    d.startApplication();
    EXPECT_TRUE(d.receptionStatus().systemCaptureEnabled());
    EXPECT_TRUE(steps.contains("takeover"));
    ASSERT_TRUE(toolLocation());
    EXPECT_EQ(*toolLocation(), dir.path() + "/inbox");
    d.applicationWillTerminate();
    EXPECT_FALSE(toolLocation()); // the user had no location of their own: the key is gone again
}

// A watched folder on a dead share (its listing never returns) holds up neither a change of the watched
// folders nor the quit: the takeover is given back while the listing is still stuck.
TEST_F(Delegate, AFolderWhoseListingNeverReturnsBlocksNeitherChangesNorTheRestore) {
    standard.set("inboxEnabled", true);
    standard.set("welcomed", true);
    standard.set("onboardingCompletedV1", true);
    const QString stuck = dir.path() + "/share";
    const QString other = dir.path() + "/other";
    ASSERT_TRUE(QDir().mkpath(stuck) && QDir().mkpath(other));
    StuckListing share(dir.path() + "/share.fifo");
    readDirectory = share.reader(stuck);
    AppDelegate &d = make({"vormelic"});
    d.startApplication();
    ASSERT_TRUE(toolLocation());
    d.settings().authorizeFolders({QUrl::fromLocalFile(stuck), QUrl::fromLocalFile(other)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return share.entered() == 1; }, 20000));

    d.settings().setFolders(
        {QUrl::fromLocalFile(stuck)}); // the other folder is removed: watchers are rebuilt
    ASSERT_TRUE(QTest::qWaitFor([&] { return share.entered() == 2; }, 20000));
    QTest::qWait(50); // the old watchers' deferred deletion runs

    d.applicationWillTerminate();
    delegate.reset();
    EXPECT_FALSE(toolLocation()) << "the takeover was given back";
    EXPECT_FALSE(share.guardFired()) << "something waited for the stuck listing";
}

TEST_F(Delegate, AStartWithTheTakeoverOffGivesBackAToolStillPointingIntoTheInbox) {
    // A crash left the tool saving into the inbox, then the settings lost the takeover switch.
    keyFileTool(toolFile())->write({{"location", QStringLiteral("/home/me/Shots")}});
    standard.set("inboxEnabled", true);
    {
        AppDelegate &first = make({"vormelic"});
        first.startApplication();
        ASSERT_EQ(*toolLocation(), dir.path() + "/inbox");
        delegate.reset(); // no orderly stop
    }
    standard.remove("inboxEnabled");
    steps.clear();
    AppDelegate &d = make({"vormelic"});
    d.startApplication();
    EXPECT_TRUE(steps.contains("takeoverRestore"));
    EXPECT_EQ(toolLocation(), QStringLiteral("/home/me/Shots"));
    d.applicationWillTerminate();
}

TEST_F(Delegate, TheSmokeTestNeverTouchesTheScreenshotTools) {
    standard.set("inboxEnabled", true);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.startApplication();
    EXPECT_FALSE(d.receptionStatus().systemCaptureEnabled());
    EXPECT_FALSE(steps.contains("takeover"));
    d.applicationWillTerminate();
    EXPECT_FALSE(QFile::exists(toolFile()));
}

TEST_F(Delegate, ImagesSavedIntoTheInboxHangAndCountWhileTheShelfIsHidden) {
    standard.set("welcomed", true);
    standard.set("onboardingCompletedV1", true);
    AppDelegate &d = make({"vormelic"});
    d.startApplication();
    ASSERT_FALSE(d.isRevealed());
    QImage image(50, 40, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    ASSERT_TRUE(image.save(dir.path() + "/inbox/shot.png"));
    // The watcher settles the file over two looks; its timers run on the injected clock.
    const bool hung = QTest::qWaitFor(
        [&] {
            time.advance(0.3);
            return !d.line().liveItems().isEmpty();
        },
        10000);
    ASSERT_TRUE(hung);
    EXPECT_EQ(d.receptionStatus().receivedCount(), 1);
    QTest::qWait(10);            // the shelf reacts one pass after the change
    EXPECT_TRUE(d.isRevealed()); // automatic reveal: a peek
    d.applicationWillTerminate();
}

TEST_F(Delegate, ArrivalsWhileHiddenRaiseThePendingCount) {
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.startApplication();
    d.setRevealed(false);
    d.didReceive(QUrl::fromLocalFile("/x.png"), true);
    d.didReceive(QUrl::fromLocalFile("/y.png"), false);
    EXPECT_EQ(d.line().pendingIncomingCount(), 2);
    EXPECT_EQ(d.receptionStatus().pendingCount(), 2);
    EXPECT_EQ(d.receptionStatus().receivedCount(), 2);
    d.setRevealed(true);
    EXPECT_EQ(d.line().pendingIncomingCount(), 0);
    EXPECT_EQ(d.receptionStatus().pendingCount(), 0);
    d.didReceive(QUrl::fromLocalFile("/z.png"), true);
    EXPECT_EQ(d.line().pendingIncomingCount(), 0);
}

TEST_F(Delegate, RestingInTheTopBarRevealsAndLeavingRetracts) {
    seedCards(1);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.settings().setPointerExitDelay(1);
    d.startApplication();
    time.advance(AppDelegate::keyboardHold);
    pointer = QPointF(400, 500); // far below the shelf
    d.tick();
    time.advance(0.5);
    d.tick();
    time.advance(0.6);
    d.tick();
    EXPECT_FALSE(d.isRevealed());

    pointer = QPointF(300, 5); // in the top bar strip
    d.tick();
    time.advance(0.2);
    d.tick();
    EXPECT_FALSE(d.isRevealed());
    time.advance(0.05);
    d.tick();
    EXPECT_TRUE(d.isRevealed());
    d.applicationWillTerminate();
}

TEST_F(Delegate, AHiddenShelfWithCardsPollsThePointerOnlyWhileItRestsInTheTopBar) {
    std::optional<bool> following;
    followPointerMotion = [&](bool on) { following = on; };
    seedCards(1);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.settings().setPointerExitDelay(1);
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    EXPECT_FALSE(d.pollsPointer()) << "the revealed shelf follows motion and its own deadlines";
    EXPECT_EQ(following, true);

    time.advance(AppDelegate::keyboardHold);
    pointer = QPointF(400, 500); // far below the shelf
    d.tick();
    time.advance(1.1);
    d.tick();
    ASSERT_FALSE(d.isRevealed());
    ASSERT_TRUE(d.wanted());
    EXPECT_FALSE(d.pollsPointer()) << "a hidden shelf waits for motion";
    EXPECT_EQ(following, true);

    d.pointerMovedWhileIdle(); // a motion away from the top bar: one look
    EXPECT_FALSE(d.pollsPointer());
    pointer = QPointF(300, 5); // into the top bar strip: the dwell needs the poll
    d.pointerMovedWhileIdle();
    EXPECT_TRUE(d.pollsPointer());
    time.advance(AppDelegate::hoverDwell);
    d.tick();
    EXPECT_TRUE(d.isRevealed());
    EXPECT_FALSE(d.pollsPointer());
    EXPECT_EQ(following, true);

    pointer = QPointF(400, 500);
    d.pointerMovedWhileIdle(); // a motion away: the exit count starts
    time.advance(AppDelegate::keyboardHold);
    d.tick();
    time.advance(1.1);
    d.tick();
    ASSERT_FALSE(d.isRevealed());
    pointer = QPointF(300, 5);
    d.pointerMovedWhileIdle();
    ASSERT_TRUE(d.pollsPointer());
    pointer = QPointF(300, 200); // left the strip before the dwell passed
    d.tick();
    EXPECT_FALSE(d.pollsPointer());
    EXPECT_FALSE(d.isRevealed());
    d.applicationWillTerminate();
}

// Where the desktop reports motion, a revealed shelf runs no poll: its retracts come from the countdowns'
// own deadlines, with time passing and no look asked for.
TEST_F(Delegate, ARevealedShelfFollowingMotionRetractsAtItsDeadlinesWithoutAPoll) {
    followPointerMotion = [](bool) {};
    seedCards(1);
    struct Case {
        const char *name;
        bool exitRetract;
        double moveBackAt; // seconds after the start, for 0.1 s; 0: the pointer stays away
        double hiddenAt;   // seconds after the start
    };
    // Exit delay 1 s, the start's hold 1.5 s, idle delay 5 s; the pointer is away from the start on.
    for (const Case &c : {Case{"exit after the start's hold", true, 0, AppDelegate::keyboardHold},
                          Case{"exit counted again from leaving after a visit", true, 1.2, 2.3},
                          Case{"idle with the exit retract off", false, 0, 5}}) {
        AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
        d.settings().setPointerExitDelay(1);
        d.settings().setIdleRetractDelay(5);
        d.settings().setRetractOnPointerExit(c.exitRetract);
        pointer = QPointF(400, 500); // far below the shelf
        const QDateTime start = time.now();
        d.startApplication();
        ASSERT_TRUE(d.isRevealed()) << c.name;
        EXPECT_FALSE(d.pollsPointer()) << c.name;
        const auto advanceTo = [&](double seconds) {
            time.advance((time.now().msecsTo(start.addMSecs(qint64(seconds * 1000)))) / 1000.0);
        };
        if (c.moveBackAt > 0) {
            advanceTo(c.moveBackAt);
            pointer = QPointF(400, 20); // back over the shelf, then away again
            d.pointerMovedWhileIdle();
            advanceTo(c.moveBackAt + 0.1);
            pointer = QPointF(400, 500);
            d.pointerMovedWhileIdle();
        }
        advanceTo(c.hiddenAt - 0.05);
        EXPECT_TRUE(d.isRevealed()) << c.name << ": not before the deadline";
        EXPECT_FALSE(d.pollsPointer()) << c.name;
        EXPECT_TRUE(d.looksLater()) << c.name;
        advanceTo(c.hiddenAt + 0.05);
        EXPECT_FALSE(d.isRevealed()) << c.name << ": at the deadline";
        EXPECT_FALSE(d.looksLater()) << c.name << ": nothing left to wake for";
        d.applicationWillTerminate();
    }
}

TEST_F(Delegate, APressedCardHoldsTheShelfFollowingMotionAndTheExitCountStartsAtTheRelease) {
    followPointerMotion = [](bool) {};
    seedCards(1);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.settings().setPointerExitDelay(1);
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    const QUuid card = d.line().liveItems().first().id;
    d.line().setPressedID(card);
    time.advance(0.1);
    EXPECT_TRUE(d.pollsPointer()) << "a press is followed closely";
    pointer = QPointF(400, 500); // the pointer leaves while the card is held
    d.pointerMovedWhileIdle();
    time.advance(5);
    EXPECT_TRUE(d.isRevealed());
    d.line().setPressedID(std::nullopt);
    time.advance(0.1);
    EXPECT_FALSE(d.pollsPointer());
    time.advance(0.8);
    EXPECT_TRUE(d.isRevealed()) << "the exit count starts at the release";
    time.advance(0.2);
    EXPECT_FALSE(d.isRevealed());
    d.applicationWillTerminate();
}

TEST_F(Delegate, ACardThatMovesUnderAPointerAtRestIsHoveredWithoutMotion) {
    followPointerMotion = [](bool) {};
    seedCards(1);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.settings().setRetractOnPointerExit(false);
    d.settings().setRetractWhenIdle(false);
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    time.advance(1);
    pointer = QPointF(30, 100); // over the shelf, where no card hangs yet
    d.pointerMovedWhileIdle();
    const std::optional<QPointF> at = d.panel()->contentPoint(pointer);
    ASSERT_TRUE(at);
    const QUuid card = d.line().liveItems().first().id;
    d.line().setHitRects({{card, QRectF(*at - QPointF(200, 200), QSizeF(1, 1))}});
    time.advance(0.1);
    ASSERT_FALSE(d.line().hoveredID());
    const QPoint local = d.panel()->mapFromGlobal(pointer.toPoint());
    EXPECT_FALSE(d.panel()->inputRegion().contains(local)) << "clicks go through where no card is";
    d.line().setHitRects({{card, QRectF(*at - QPointF(20, 20), QSizeF(40, 40))}});
    time.advance(0.1);
    EXPECT_EQ(d.line().hoveredID(), card);
    EXPECT_TRUE(d.panel()->inputRegion().contains(local)) << "the card takes the click";
    d.applicationWillTerminate();
}

TEST_F(Delegate, AHiddenShelfPollsOnlyForHoverWhereTheDesktopReportsNoMotion) {
    seedCards(1);
    for (const bool hover : {true, false}) {
        AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
        d.settings().setHoverReveal(hover);
        d.settings().setPointerExitDelay(1);
        d.startApplication();
        time.advance(AppDelegate::keyboardHold);
        pointer = QPointF(400, 500);
        d.tick();
        time.advance(1.1);
        d.tick();
        ASSERT_FALSE(d.isRevealed());
        EXPECT_EQ(d.pollsPointer(), hover) << "hover reveal " << hover;
        d.toggle();
        EXPECT_TRUE(d.pollsPointer()) << "hover reveal " << hover;
        d.applicationWillTerminate();
    }
}

TEST_F(Delegate, StatusMenuOpensTheScreenshotsFolderAndAWatchedFolderThroughTheWorkspace) {
    RecordingWorkspace workspace;
    const QString watched = dir.path() + "/watched";
    QDir().mkpath(watched);
    AppDelegate &d = make({"vormelic"});
    d.settings().setFolders({QUrl::fromLocalFile(watched)});
    delegate.reset();
    // The same delegate again, now with a workspace that records what it opens.
    AppDelegate &again = [&]() -> AppDelegate & {
        AppEnvironment recorded;
        recorded.arguments = {"vormelic"};
        recorded.pointerLocation = [this] { return pointer; };
        recorded.clock = &time;
        recorded.scheduler = &time;
        recorded.standardDefaults = &standard;
        recorded.generalPasteboard = &general;
        recorded.inboxFolder = dir.path() + "/inbox";
        recorded.workflows = &workflows;
        recorded.receptionWindows = &windows;
        recorded.hotKeys = &hotKeys;
        recorded.loginItem = &loginItem;
        recorded.workspace = &workspace;
        recorded.screenshotTools = [] { return std::vector<std::unique_ptr<ScreenshotTool>>(); };
        delegate = std::make_unique<AppDelegate>(recorded);
        return *delegate;
    }();
    again.startApplication();
    QMenu *menu = again.statusMenu()->menu();
    emit menu->aboutToShow();
    const auto find = [](QMenu *in, const QString &text) -> QAction * {
        for (QAction *action : in->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    QAction *open = find(menu, "Open screenshots folder");
    ASSERT_TRUE(open);
    open->trigger();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first(), QUrl::fromLocalFile(dir.path() + "/inbox"));

    QAction *folders = find(menu, "Screenshot folders");
    ASSERT_TRUE(folders && folders->menu());
    QAction *entry = find(folders->menu(), watched);
    ASSERT_TRUE(entry && entry->menu());
    QAction *openFolder = find(entry->menu(), "Open folder");
    ASSERT_TRUE(openFolder);
    openFolder->trigger();
    ASSERT_EQ(workspace.opened.size(), 2);
    EXPECT_EQ(workspace.opened.last(), QUrl::fromLocalFile(watched));
    again.applicationWillTerminate();
}

TEST_F(Delegate, EveryMenuOfTheApplicationFreezesThePollWhileOpen) {
    seedCards(1);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.settings().setPointerExitDelay(1);
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    // A card's context menu, not the status menu: nobody tells the delegate but the menu itself.
    auto *menu = new QMenu;
    menu->addAction("Copy");
    menu->popup(QPoint(10, 10));
    EXPECT_TRUE(d.isTrackingMenu());
    pointer = QPointF(400, 500); // far below the shelf
    for (int i = 0; i < 10; ++i) {
        time.advance(AppDelegate::keyboardHold);
        d.tick();
    }
    EXPECT_TRUE(d.isRevealed()) << "the shelf stays while its menu is open";
    menu->hide();
    EXPECT_FALSE(d.isTrackingMenu());
    d.tick();
    time.advance(1.1);
    d.tick();
    EXPECT_FALSE(d.isRevealed());
    delete menu;
    d.applicationWillTerminate();
}

TEST_F(Delegate, ClickInTheTopBarHidesTheShelfAndKeepsHoverAway) {
    seedCards(1);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    pointer = QPointF(300, 600); // a click elsewhere changes nothing
    d.menuBarClick();
    EXPECT_TRUE(d.isRevealed());
    pointer = QPointF(300, 5); // in the top bar strip
    d.menuBarClick();
    EXPECT_FALSE(d.isRevealed());
    for (int i = 0; i < 5; ++i) {
        time.advance(AppDelegate::hoverDwell);
        d.tick();
    }
    EXPECT_FALSE(d.isRevealed()) << "no hover reveal until the pointer has left the strip";
    d.applicationWillTerminate();
}

TEST_F(Delegate, CtrlClickOnACardStartsKeyboardControl) {
    seedCards(2);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    d.panel()->setKeyboardMode(false);
    ASSERT_TRUE(d.line().onKeyboardFocus);
    d.line().select(d.line().liveItems().first().id, true, false);
    d.line().onKeyboardFocus();
    EXPECT_TRUE(d.panel()->keyboardMode());
    EXPECT_EQ(d.line().selection().size(), 1) << "the selection made by the click stays";
    d.applicationWillTerminate();
}

TEST_F(Delegate, WindowsTheShelfToggleHidBackAfterTheShelfHides) {
    AppDelegate &d = make({"vormelic"});
    d.startApplication();
    d.toggle(); // the first-run reveal is over: hide
    d.toggle(); // show over the setup window
    ASSERT_TRUE(d.isRevealed());
    EXPECT_TRUE(windows.calls.contains("hide"));
    EXPECT_FALSE(windows.calls.contains("restore"));
    d.toggle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.calls.contains("restore"); }, 1000));
    EXPECT_EQ(windows.calls.count("restore"), 1);
    d.applicationWillTerminate();
}

TEST_F(Delegate, TheMenuShowsOnlyTheShortcutsThatWork) {
    hotKeys.taken = {KeyCombination{'t', Qt::ControlModifier | Qt::AltModifier}};
    AppDelegate &d = make({"vormelic"});
    d.startApplication();
    QMenu *menu = d.statusMenu()->menu();
    emit menu->aboutToShow();
    const auto keysOf = [menu](const QStringList &texts) {
        for (QAction *action : menu->actions())
            if (texts.contains(action->text()))
                return action->shortcut().toString(QKeySequence::PortableText);
        return QStringLiteral("(missing)");
    };
    EXPECT_EQ(keysOf({QStringLiteral("Show line"), QStringLiteral("Hide line")}), QString())
        << "Ctrl+Alt+T belongs to someone else";
    EXPECT_EQ(keysOf({QStringLiteral("Copy latest screenshot")}), QStringLiteral("Ctrl+Alt+C"));
    EXPECT_TRUE(d.receptionStatus().shortcutIssue().has_value());
    d.applicationWillTerminate();
}

// A dock that reserves no space (a tray host along the top edge) lies where the shelf goes: the shelf leaves
// it uncovered, so that a click there reaches the dock even where the shelf would take it.
TEST_F(Delegate, TheRevealedShelfLeavesTheDesktopsDocksToThem) {
    ManualDesktopWatch watch;
    desktop = &watch;
    seedCards(1);
    AppDelegate &d = make({"vormelic", "--smoke-test", smokePath()});
    d.startApplication();
    ASSERT_TRUE(d.isRevealed());
    LinePanel &panel = *d.panel();
    panel.takeWholeAreaForDrag(); // the shelf takes the pointer everywhere over itself
    const QRect frame = panel.geometry();
    const QRect dock(frame.right() - 60, frame.top(), 60, 24);
    const QRegion localDock(dock.translated(-frame.topLeft()));
    pointer = QPointF(dock.center()); // in the top bar's strip
    d.menuBarClick();
    ASSERT_TRUE(d.isRevealed()) << "without a dock there the click belongs to the shelf";

    watch.setDocks({dock});
    EXPECT_EQ(panel.keptClear(), QRegion(dock));
    EXPECT_EQ(panel.inputRegion(), QRegion(panel.rect()) - localDock)
        << "the shelf takes nothing under the dock";
    d.menuBarClick();
    EXPECT_FALSE(d.isRevealed()) << "the click went to the dock in the top bar, like any click there";

    watch.setDocks({});
    EXPECT_TRUE(panel.keptClear().isEmpty()) << "a dock that goes gives its place back";
    d.applicationWillTerminate();
}
