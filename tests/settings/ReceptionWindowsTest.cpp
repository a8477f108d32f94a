#include "ReceptionWindows.h"
#include "KeyedWindows.h"
#include "PageScrollArea.h"
#include "SetupProgress.h"
#include "WindowsFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
class ReceptionWindowsTest : public WindowsFixture {
protected:
    ReceptionWindowsTest() {
        owner = std::make_unique<ReceptionWindows>(*settings, status, actions, workspace);
        owner->onActivityChanged = [this](bool active) { reports << active; };
    }
    ~ReceptionWindowsTest() override { owner.reset(); }

    QWidget *window(const char *key) { return owner->windows().window(QString::fromLatin1(key)); }

    std::unique_ptr<ReceptionWindows> owner;
    QList<bool> reports;
};

TEST_F(ReceptionWindowsTest, EveryShowReportsTrueAndReusesTheWindow) {
    owner->showSettings();
    QWidget *first = window("settings");
    ASSERT_NE(first, nullptr);
    owner->showSettings();
    EXPECT_EQ(window("settings"), first);
    EXPECT_EQ(reports, (QList<bool>{true, true}));
    EXPECT_EQ(first->windowTitle(), "Vormelic Settings");
    EXPECT_EQ(first->size(), QSize(640, 650));
    EXPECT_EQ(first->minimumSize(), QSize(560, 450));
}

TEST_F(ReceptionWindowsTest, TitlesAndSizesOfTheFourWindows) {
    struct Case {
        void (ReceptionWindows::*show)();
        const char *key;
        QString title;
        QSize size;
    };
    const QList<Case> cases{
        {&ReceptionWindows::showSettings, "settings", "Vormelic Settings", {640, 650}},
        {&ReceptionWindows::showHelp, "help", "Screenshot not appearing?", {600, 570}},
        {&ReceptionWindows::showSetup, "setup", "Welcome to Vormelic", {620, 550}},
        {&ReceptionWindows::showShortcuts, "shortcuts", "Actions and shortcuts", {660, 700}},
    };
    for (const Case &c : cases) {
        (owner.get()->*c.show)();
        ASSERT_NE(window(c.key), nullptr) << c.key;
        EXPECT_EQ(window(c.key)->windowTitle(), c.title);
        EXPECT_EQ(window(c.key)->size(), c.size);
        EXPECT_TRUE(window(c.key)->isVisible());
    }
    EXPECT_EQ(reports, (QList<bool>{true, true, true, true}));
}

TEST_F(ReceptionWindowsTest, TitleFollowsTheLanguageAtCreation) {
    language("zh-Hans");
    owner->showHelp();
    EXPECT_EQ(window("help")->windowTitle(), "截图没出现？");
    language("es-ES");
    owner->showSetup();
    EXPECT_EQ(window("setup")->windowTitle(), "Bienvenido a Vormelic");
}

TEST_F(ReceptionWindowsTest, CloseReportsWhetherAnotherWindowIsVisible) {
    owner->showSettings();
    owner->showHelp();
    reports.clear();
    window("help")->close();
    window("settings")->close();
    EXPECT_EQ(reports, (QList<bool>{true, false}));
    EXPECT_FALSE(window("help")->isVisible());
}

TEST_F(ReceptionWindowsTest, MinimizedWindowDoesNotCountAsVisible) {
    owner->showSettings();
    owner->showHelp();
    window("settings")->showMinimized();
    reports.clear();
    window("help")->close();
    EXPECT_EQ(reports, QList<bool>{false});
}

TEST_F(ReceptionWindowsTest, HideForShelfReportsFalseAndKeepsTheWindows) {
    owner->hideForShelf();
    EXPECT_EQ(reports, QList<bool>{false});

    owner->showSettings();
    QWidget *settingsWindow = window("settings");
    settingsWindow->resize(700, 600);
    settingsWindow->move(40, 50);
    const QPoint position = settingsWindow->pos();
    reports.clear();
    owner->hideForShelf();
    EXPECT_FALSE(settingsWindow->isVisible());
    EXPECT_EQ(reports, QList<bool>{false});
    owner->showSettings();
    EXPECT_EQ(window("settings"), settingsWindow);
    EXPECT_EQ(settingsWindow->size(), QSize(700, 600));
    EXPECT_EQ(settingsWindow->pos(), position);
}

TEST_F(ReceptionWindowsTest, WindowsHiddenForTheShelfComeBackAsTheyWere) {
    owner->showSetup();
    owner->showHelp();
    owner->setup().setStep(1);
    const int step = owner->setup().step();
    owner->hideForShelf();
    ASSERT_FALSE(window("setup")->isVisible());
    reports.clear();
    owner->showHiddenForShelf();
    EXPECT_TRUE(window("setup")->isVisible());
    EXPECT_TRUE(window("help")->isVisible());
    EXPECT_FALSE(window("settings") && window("settings")->isVisible());
    EXPECT_EQ(owner->setup().step(), step) << "the setup keeps its place";
    EXPECT_EQ(reports, QList<bool>{true});
    reports.clear();
    owner->showHiddenForShelf(); // only once
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ReceptionWindowsTest, SetupResetsUnlessItsWindowIsVisible) {
    SetupProgress &setup = owner->setup();
    owner->showSetup();
    EXPECT_TRUE(setup.wantsClipboard()) << "first run: clipboard wanted even with receiving off";
    EXPECT_FALSE(settings->clipboardEnabled());

    setup.beginTest(0);
    setup.setWantsClipboard(false);
    owner->showSetup();
    EXPECT_EQ(setup.step(), 2) << "a visible setup keeps its progress";
    EXPECT_TRUE(setup.waiting());
    EXPECT_FALSE(setup.wantsClipboard());

    window("setup")->close();
    settings->setOnboardingCompleted(true);
    status.setSystemCaptureEnabled(true);
    setup.setTestPassed(true);
    owner->showSetup();
    EXPECT_EQ(setup.step(), 0);
    EXPECT_FALSE(setup.waiting());
    EXPECT_FALSE(setup.testPassed());
    EXPECT_FALSE(setup.wantsClipboard()) << "onboarded and clipboard off";
    EXPECT_TRUE(setup.wantsSystemCapture());

    window("setup")->close();
    settings->setClipboardEnabled(true);
    owner->showSetup();
    EXPECT_TRUE(setup.wantsClipboard());
}

TEST_F(ReceptionWindowsTest, FinishSetupCompletesOnboardingClosesTheWindowAndShowsTheShelf) {
    owner->showSettings();
    owner->showSetup();
    reports.clear();
    owner->finishSetup();
    EXPECT_TRUE(settings->onboardingCompleted());
    EXPECT_TRUE(defaults.boolValue(IncomingSettings::onboardingKey));
    EXPECT_FALSE(window("setup")->isVisible());
    EXPECT_EQ(reports, QList<bool>{true}) << "the settings window is still open";
    EXPECT_EQ(calls, QStringList{"showShelf"});
}

TEST_F(ReceptionWindowsTest, CloseShortcutsClosesOnlyAnExistingGuide) {
    owner->closeShortcuts();
    EXPECT_TRUE(reports.isEmpty());
    owner->showShortcuts();
    owner->closeShortcuts();
    EXPECT_EQ(reports, (QList<bool>{true, false}));
    EXPECT_FALSE(window("shortcuts")->isVisible());
}

TEST_F(ReceptionWindowsTest, ContentButtonsOpenTheOtherWindowsAndCallTheActions) {
    owner->showSettings();
    QWidget *settingsWindow = window("settings");
    child<QPushButton>(settingsWindow, "helpButton")->click();
    ASSERT_NE(window("help"), nullptr);
    EXPECT_TRUE(window("help")->isVisible());
    child<QPushButton>(settingsWindow, "shortcutsButton")->click();
    ASSERT_NE(window("shortcuts"), nullptr);
    child<QPushButton>(settingsWindow, "setupButton")->click();
    ASSERT_NE(window("setup"), nullptr);
    child<QPushButton>(settingsWindow, "addFolderButton")->click();

    window("settings")->close();
    child<QPushButton>(window("help"), "openSettingsButton")->click();
    EXPECT_TRUE(window("settings")->isVisible());
    child<QPushButton>(window("help"), "showShelfButton")->click();
    EXPECT_EQ(calls, (QStringList{"addFolder", "showShelf"}));
}

TEST_F(ReceptionWindowsTest, CallbacksOfTheContentDoNothingOnceTheOwnerIsGone) {
    owner->showSettings();
    QPointer<QPushButton> help = child<QPushButton>(window("settings"), "helpButton");
    // The windows go with the owner; a callback copied out of them must not reach a deleted owner.
    owner.reset();
    EXPECT_TRUE(help.isNull());
}

TEST_F(ReceptionWindowsTest, SettingsScrollOnlyVertically) {
    owner->showSettings();
    auto *scroll = child<QScrollArea>(window("settings"), "settingsScroll");
    EXPECT_TRUE(scroll->widgetResizable());
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCoreApplication::processEvents();
    const int before = scroll->widget()->height();
    EXPECT_EQ(scroll->widget()->width(), scroll->viewport()->width());
    settings->setFolders({folder("a"), folder("b"), folder("c")});
    // The page is measured again in the next pass of the event loop.
    QCoreApplication::processEvents();
    EXPECT_GT(scroll->widget()->height(), before);
    EXPECT_EQ(scroll->widget()->width(), scroll->viewport()->width());

    // At the smallest window size, a long folder path still fits the visible width.
    window("settings")->resize(560, 450);
    settings->setFolders({folder(QString(120, QLatin1Char('x')))});
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->widget()->width(), scroll->viewport()->width());
}

TEST_F(ReceptionWindowsTest, ConstructorWithoutActionsLeavesButtonsHarmless) {
    ReceptionWindows bare(*settings, status);
    bare.showSettings();
    QWidget *settingsWindow = bare.windows().window(QStringLiteral("settings"));
    child<QPushButton>(settingsWindow, "addFolderButton")->click();
    bare.finishSetup();
    EXPECT_TRUE(settings->onboardingCompleted());
    EXPECT_TRUE(calls.isEmpty());
}
} // namespace

namespace {
using ChooserTest = ReceptionWindowsTest;

TEST_F(ChooserTest, ShelfShortcutDuringTheChooserLeavesNoWindowCountedOpen) {
    owner->showSettings();
    reports.clear();
    // The user presses the shelf shortcut while the chooser is open, then cancels it.
    const QList<QUrl> chosen = owner->chooseFolders([this] {
        EXPECT_TRUE(owner->choosingFolders());
        owner->hideForShelf();
        return QList<QUrl>{};
    });
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_FALSE(window("settings")->isVisible());
    EXPECT_EQ(reports, (QList<bool>{true, false, false})) << "the last word is what is on screen: nothing";
}

TEST_F(ChooserTest, ChooserReportsWhetherAWindowIsStillOpenAfterIt) {
    owner->chooseFolders([] { return QList<QUrl>{}; });
    EXPECT_EQ(reports, (QList<bool>{true, false}));
    owner->showSettings();
    reports.clear();
    const QUrl shots = folder("Shots");
    EXPECT_EQ(owner->chooseFolders([&] { return QList<QUrl>{shots}; }), QList<QUrl>{shots});
    EXPECT_EQ(reports, (QList<bool>{true, true}));
}

TEST_F(ChooserTest, ClosingTheLastWindowWhileTheChooserRunsStillCountsTheChooser) {
    owner->showSettings();
    reports.clear();
    owner->chooseFolders([this] {
        window("settings")->close();
        return QList<QUrl>{};
    });
    EXPECT_EQ(reports, (QList<bool>{true, true, false}));
}

TEST_F(ChooserTest, SystemChooserIsParentedToTheVisibleSettingsWindow) {
    QWidget *parentSeen = nullptr;
    const QString shots = folder("Shots").toLocalFile();
    owner->setFolderDialog([&](QWidget *parent, const FolderChooser::Texts &, const QString &) {
        parentSeen = parent;
        return QStringList{shots};
    });
    owner->showSettings();
    const QList<QUrl> chosen = owner->chooseFolders({});
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(parentSeen, window("settings"));
}
} // namespace

namespace {
// After a copy test the status block and the check's line grow. The window, opened at its default size,
// grows with them as far as its screen allows, so the note under the test button is in view without
// scrolling; every text of the page keeps the height its lines need, and what the screen cannot hold
// scrolls.
TEST_F(ReceptionWindowsTest, TroubleshootingWindowGrowsToShowTheTestNoteAfterACopyTest) {
    for (const char *language : {"en-US", "es-ES", "zh-Hans-CN"}) {
        SCOPED_TRACE(language);
        WindowsFixture::language(language);
        owner = std::make_unique<ReceptionWindows>(*settings, status, actions, workspace);
        settings->setClipboardEnabled(true);
        owner->showHelp();
        QWidget *help = window("help");
        ASSERT_NE(help, nullptr);
        QCoreApplication::processEvents();
        const int opened = help->height();
        EXPECT_GE(opened, 570);

        actions.copyTest = [this] { status.observe(ClipboardImageReceiver::Observation::images(1)); };
        help->findChild<QPushButton *>(QStringLiteral("copyTestButton"))->click();
        status.received(QStringLiteral("Clipboard"), QDateTime::currentDateTime());
        status.setPendingCount(1);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();

        auto *scroll = help->findChild<QScrollArea *>(QStringLiteral("helpScroll"));
        ASSERT_NE(scroll, nullptr);
        QWidget *page = scroll->widget();
        auto *note = help->findChild<QLabel *>(QStringLiteral("testNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_GT(help->height(), opened) << "the window grew with its page";
        EXPECT_EQ(help->width(), 600);
        const int room = help->screen()->availableGeometry().height() -
                         std::max(0, help->frameGeometry().height() - help->height());
        const QRect noteInView(note->mapTo(scroll->viewport(), QPoint(0, 0)), note->size());
        if (help->height() < room)
            EXPECT_TRUE(scroll->viewport()->rect().contains(noteInView))
                << "the note shows without scrolling";
        else
            EXPECT_EQ(help->height(), room) << "as tall as the screen allows";

        for (QLabel *label : page->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(page) || label->text().isEmpty())
                continue;
            SCOPED_TRACE(label->text().toStdString());
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            else
                EXPECT_GE(label->height(), label->sizeHint().height());
        }
        EXPECT_GE(page->height(), page->layout()->totalHeightForWidth(page->width()));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const QRect scrolled(note->mapTo(scroll->viewport(), QPoint(0, 0)), note->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(scrolled)) << "the note can be scrolled into view";
        owner.reset();
    }
}
} // namespace

namespace {
// A window whose page grows gets taller by what the page needs, so its last line shows without scrolling;
// it never grows past its screen, and one made smaller than it was keeps its size and scrolls.
TEST(PageScrollAreaTest, TheWindowGrowsWithItsPageWithinItsScreen) {
    // New lines show, then their layout settles, over a few rounds of posted events.
    const auto settle = [] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    };
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget;
    auto *lines = new QVBoxLayout(page);
    const auto addLine = [&](const QString &text) {
        auto *label = new QLabel(text, page);
        label->setWordWrap(true);
        lines->addWidget(label);
        return label;
    };
    for (int i = 0; i < 3; ++i)
        addLine(QStringLiteral("Line %1").arg(i));
    auto *scroll = new PageScrollArea(page);
    scroll->setGrowsWindow(true);
    layout->addWidget(scroll);
    window.resize(300, 200);
    window.show();
    settle();
    EXPECT_EQ(window.height(), 200) << "a page that fits leaves the window as it is";

    QLabel *last = nullptr;
    for (int i = 0; i < 8; ++i)
        last = addLine(QStringLiteral("A later line of status %1").arg(i));
    settle();
    const int needed = page->layout()->totalHeightForWidth(scroll->viewport()->width());
    ASSERT_GT(needed, 200);
    ASSERT_LT(needed, window.screen()->availableGeometry().height() - 50)
        << "room on the screen for the test";
    EXPECT_EQ(scroll->viewport()->height(), needed);
    const QRect lastInView(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(lastInView));

    // Made smaller, it stays smaller and scrolls, also when its page grows again.
    window.resize(300, 150);
    settle();
    addLine(QStringLiteral("One more line"));
    settle();
    EXPECT_EQ(window.height(), 150);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

    // A page taller than the screen: the window stops at the screen's height.
    window.resize(300, 200);
    window.hide();
    window.show();
    for (int i = 0; i < 120; ++i)
        addLine(QStringLiteral("Many lines %1").arg(i));
    settle();
    EXPECT_LE(window.frameGeometry().height(), window.screen()->availableGeometry().height());
    EXPECT_GT(window.height(), 200);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}
} // namespace
