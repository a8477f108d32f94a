#include "AppDelegate.h"

#include "AnnotationEditor.h"
#include "ClipboardImageReceiver.h"
#include "DataControlPasteboard.h"
#include "DesktopScreenshots.h"
#include "DesktopWatch.h"
#include "FileDefaults.h"
#include "GlobalHotKeys.h"
#include "GlobalShortcuts.h"
#include "GrabView.h"
#include "HoverReveal.h"
#include "Inbox.h"
#include "IncomingSettings.h"
#include "Languages.h"
#include "Line.h"
#include "LinePanel.h"
#include "Log.h"
#include "LoginItem.h"
#include "MainThread.h"
#include "Markup.h"
#include "MenuTracker.h"
#include "Pasteboard.h"
#include "PrivateStorage.h"
#include "QtPointerDesktop.h"
#include "ReceptionActions.h"
#include "ReceptionStatus.h"
#include "ReceptionWindows.h"
#include "ScreenshotActions.h"
#include "ScreenshotIntake.h"
#include "ScreenshotPreferences.h"
#include "ScreenshotWatcher.h"
#include "SmokeSeed.h"
#include "StatusItem.h"
#include "TerminationSignals.h"
#include "TextRecognizer.h"
#include "ThumbnailCache.h"
#include "WeatherWind.h"
#include "WorkflowMenus.h"
#include "WorkflowWindows.h"
#include "Workspace.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {
const QString smokeSuiteName = QStringLiteral("app.vormelic.smoke");
const QString takeoverSuiteName = QStringLiteral("takeover");
const QString takeoverCopySuiteName = QStringLiteral("takeover-copy");
const QString smokePasteboardName = QStringLiteral("app.vormelic.smoke.images");
const QString inboxEnabledKey = QStringLiteral("inboxEnabled");
const QString welcomedKey = QStringLiteral("welcomed");

std::optional<QString> smokeFolderFrom(const QStringList &arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--smoke-test"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return QDir(arguments[at + 1]).absolutePath();
}
} // namespace

AppDelegate::AppDelegate(AppEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_clock(m_env.clock ? *m_env.clock : systemClock())
    , m_scheduler(m_env.scheduler ? *m_env.scheduler : timerScheduler())
    , m_smokeFolder(smokeFolderFrom(m_env.arguments))
    , m_receptionStatus(std::make_unique<ReceptionStatus>()) {
    if (!m_env.isFullScreen)
        m_env.isFullScreen = [this](QScreen *screen) {
            return m_desktop && m_desktop->isFullScreen(screen->geometry());
        };
    if (!m_env.updateStatusTitle)
        m_env.updateStatusTitle = [this] { updateStatusTitle(); };
    if (!m_env.beginKeyboardSession)
        m_env.beginKeyboardSession = [this] { beginKeyboardSession(); };
    if (!m_env.isDraggingOut)
        m_env.isDraggingOut = [] { return GrabView::isDragging; };
    if (!m_env.pointerLocation)
        m_env.pointerLocation = [] { return QPointF(QCursor::pos()); };
    if (!m_env.smokeOutput)
        m_env.smokeOutput = [](const QString &line) {
            std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
            std::fflush(stdout);
        };
    m_pointerDesktop = std::make_unique<QtPointerDesktop>(m_env.pointerLocation, m_env.isFullScreen);
    m_hover = std::make_unique<HoverReveal>(m_clock, *m_pointerDesktop);

    m_standard = m_env.standardDefaults;
    if (!m_standard) {
        auto standard = FileDefaults::standard();
        // The shelf saves its library at every arrival: the main thread never waits for the disk for it, and
        // a burst of arrivals is written once or twice. Flushed when the program ends.
        standard->setWritesInBackground(true);
        m_backgroundStore = standard.get();
        m_ownedStandard = std::move(standard);
        m_standard = m_ownedStandard.get();
    }

    LineServices services;
    services.clock = &m_clock;
    services.scheduler = &m_scheduler;
    services.sounds = m_env.sounds;
    services.markup = m_env.markup ? m_env.markup : &Markup::shared();
    services.thumbnailsInBackground = true;
    services.inboxCleanupInBackground = true;
    {
        // A folder of the shelf's files that stops answering (a dead network share) is listed as unavailable.
        ReceptionStatus *status = m_receptionStatus.get();
        services.onFolderAnswering = [status](const QString &folder, bool answering) {
            status->setFolderAvailability(QUrl::fromLocalFile(folder), answering);
        };
    }
    m_workspace = m_env.workspace;
    if (!m_workspace) {
        m_ownedWorkspace = makeSystemWorkspace();
        m_workspace = m_ownedWorkspace.get();
    }
    services.workspace = m_workspace;
    services.textRecognizer = m_env.textRecognizer;
    if (!services.textRecognizer) {
        m_ownedRecognizer = makeTesseractRecognizer();
        services.textRecognizer = m_ownedRecognizer.get();
    }
    Pasteboard *pasteboard = m_env.generalPasteboard;
    QString inbox = m_env.inboxFolder.isEmpty() ? Inbox::folderPath() : m_env.inboxFolder;

    if (!m_smokeFolder) {
        m_store = m_standard;
        PrivateStorage::makeFolder(inbox);
        // Folders and settings files made before storage was private are made private now.
        PrivateStorage::restrictFolders(
            {QFileInfo(Inbox::folderPath()).absolutePath(), inbox, FileDefaults::folder()});
        PrivateStorage::restrictFiles(FileDefaults::folder(), {QStringLiteral("*.json")});
        Defaults *takeoverRecord = m_env.takeoverRecord;
        if (!takeoverRecord && !m_env.standardDefaults) {
            m_ownedTakeoverRecord = FileDefaults::suite(takeoverSuiteName);
            takeoverRecord = m_ownedTakeoverRecord.get();
        }
        Defaults *takeoverRecordCopy = m_env.takeoverRecordCopy;
        if (!takeoverRecordCopy && !m_env.takeoverRecord && !m_env.standardDefaults) {
            m_ownedTakeoverRecordCopy = FileDefaults::suite(takeoverCopySuiteName);
            takeoverRecordCopy = m_ownedTakeoverRecordCopy.get();
        }
        std::optional<DesktopProbe> probe;
        if (!m_env.screenshotTools)
            probe = DesktopProbe::current();
        const auto folderOf = [&probe](const std::function<QString()> &given,
                                       QString (*detect)(const DesktopProbe &)) {
            return given ? given() : probe ? detect(*probe) : QString();
        };
        m_inbox = std::make_unique<Inbox>(
            *m_standard, probe ? desktopScreenshotTools(*probe) : m_env.screenshotTools(), inbox,
            m_receptionStatus.get(), folderOf(m_env.systemScreenshotFolder, &desktopScreenshotFolder),
            takeoverRecord, takeoverRecordCopy);
        m_receptionStatus->setTakeoverRoute(
            m_inbox->systemFolder().isEmpty()
                ? std::nullopt
                : std::optional<QUrl>(QUrl::fromLocalFile(m_inbox->systemFolder())),
            m_inbox->redirectsTools());
        // Offered only where nothing can be taken over.
        if (const QString offered = m_inbox->canTakeOver()
                                        ? QString()
                                        : folderOf(m_env.offeredScreenshotFolder, &offeredScreenshotFolder);
            !offered.isEmpty())
            m_receptionStatus->setOfferedFolder(QUrl::fromLocalFile(offered));
        if (m_env.settings) {
            m_settings = m_env.settings;
        } else {
            m_ownedSettings = std::make_unique<IncomingSettings>(*m_standard, QUrl::fromLocalFile(inbox));
            m_settings = m_ownedSettings.get();
        }
        IncomingSettings *settings = m_settings;
        services.canReadFile = [settings](const QUrl &url) { return settings->mayReadFile(url); };
        services.onReadDenied = [settings](const QUrl &url) {
            settings->pauseFolder(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
        };
        // The smoke test's shelf is another one: it keeps no thumbnails, and never prunes the real shelf's.
        services.thumbnailCache = std::make_shared<ThumbnailCache>(
            ThumbnailCache::defaultFolder(Line::thumbnailPixels), Line::thumbnailPixels);
    } else {
        m_store = m_env.smokeSuite;
        if (!m_store) {
            m_ownedSmokeSuite = FileDefaults::suite(smokeSuiteName);
            m_store = m_ownedSmokeSuite.get();
        }
        if (!m_env.removeSmokeSuite)
            m_env.removeSmokeSuite = [] { FileDefaults::removeSuite(smokeSuiteName); };
        m_store->clear();
        m_store->set(QStringLiteral("soundOff"), true);
        seedSmokeSuite(*m_store, *m_smokeFolder);
        inbox = *m_smokeFolder;
        if (m_env.settings) {
            m_settings = m_env.settings;
        } else {
            m_ownedSettings = std::make_unique<IncomingSettings>(*m_store, QUrl::fromLocalFile(inbox));
            m_settings = m_ownedSettings.get();
        }
        if (!m_env.arguments.contains(QStringLiteral("--smoke-system-clipboard"))) {
            m_ownedPasteboard = std::make_unique<MemoryPasteboard>(smokePasteboardName);
            pasteboard = m_ownedPasteboard.get();
        }
        // The smoke folder is one the user named: its cleanup only touches files this system wrote.
        services.onlyOwnInboxFiles = true;
    }
    if (!pasteboard) {
        m_ownedPasteboard = makeSessionPasteboard();
        pasteboard = m_ownedPasteboard.get();
    }
    m_weatherWind = std::make_unique<WeatherWind>(*m_store);
    m_receivingPasteboard = pasteboard;
    m_inboxFolder = inbox;
    m_line = std::make_unique<Line>(*m_store, QUrl::fromLocalFile(inbox), *pasteboard, services);
    if (m_backgroundStore) {
        // A failed write keeps what the store held before, but the changes since are not on disk: the user
        // hears of it once, when writing begins to fail.
        connect(m_backgroundStore, &FileDefaults::writingFailedChanged, this, [this](bool failing) {
            if (failing)
                m_line->notify(storeNotSavedText(), Line::noticeDuration);
        });
    }
    // The folder watchers prune the shelf whenever they find a change; a card whose file lies elsewhere (in a
    // folder no longer watched) is checked when the shelf is shown, as nobody sees it while it is hidden.
    connect(m_line.get(), &Line::revealedChanged, this, [this] {
        if (m_line->revealed())
            m_line->prune();
    });
}

QString AppDelegate::storeNotSavedText() {
    return localized(
        QStringLiteral("Could not save the shelf and settings; check the free disk space"),
        QStringLiteral("No se pudieron guardar el quorvanel ni los ajustes; comprueba el espacio "
                       "libre en disco"),
        QStringLiteral("无法保存截图架和设置，请检查磁盘剩余空间"));
}

AppDelegate::~AppDelegate() {
    TerminationSignals::disarmAtExit();
}

void AppDelegate::step(const QString &name) {
    qCDebug(lcApp).noquote() << "start:" << name;
    if (m_env.onStartStep)
        m_env.onStartStep(name);
}

void AppDelegate::startApplication() {
    if (m_applicationStarted)
        return;
    m_applicationStarted = true;

    step(QStringLiteral("panel"));
    QWidget *view = m_env.makeShelfView ? m_env.makeShelfView(*m_line) : new QWidget;
    m_panel = std::make_unique<LinePanel>(view);
    m_panel->placeOnScreen();

    step(QStringLiteral("capacity"));
    updateCapacity();

    step(QStringLiteral("wind"));
    m_weatherWind->setOnChange(
        MainThread::guarded(this, [](AppDelegate &d, const std::optional<WindWeatherSnapshot> &snapshot) {
            d.m_line->setWindWeather(snapshot);
        }));
    if (!isSmokeTest())
        m_weatherWind->start(false);

    step(QStringLiteral("lineCallbacks"));
    installLineCallbacks();

    step(QStringLiteral("windowOwners"));
    installWindowCallbacks();

    step(QStringLiteral("systemCapture"));
    m_receptionStatus->setSystemCaptureEnabled(!isSmokeTest() && takeoverEnabled());

    step(QStringLiteral("receptionHooks"));
    {
        intake().onReceived = MainThread::guarded(this, &AppDelegate::didReceive);
        intake().onDuplicate =
            MainThread::guarded(this, [](AppDelegate &d, const QUrl &file, bool clipboard) {
                const QString text = localized(QStringLiteral("Duplicate image skipped (15 seconds)"),
                                               QStringLiteral("Duplicado omitido (15 segundos)"),
                                               QStringLiteral("重复图片已跳过（15 秒内）"));
                if (clipboard) {
                    d.m_receptionStatus->setClipboardCheck(text);
                    return;
                }
                // A file refused as a repeat is an outcome of its arrival, not of a clipboard check; it is
                // handled, so no later start offers it again.
                d.m_line->markHandled(file);
                d.m_receptionStatus->setLastIssue(text);
            });
        clipboardReceiver().onObservation = MainThread::guarded(
            this, [](AppDelegate &d, const ClipboardImageReceiver::Observation &observation) {
                d.m_receptionStatus->observe(observation);
            });
    }

    step(QStringLiteral("keyboard"));
    installKeyboardHandling();

    step(QStringLiteral("inboxCleanup"));
    m_line->cleanupInbox(m_clock.now());
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setInterval(int(inboxCleanupInterval * 1000));
    connect(m_cleanupTimer, &QTimer::timeout, this, [this] { m_line->cleanupInbox(m_clock.now()); });
    m_cleanupTimer->start();

    if (!isSmokeTest() && !takeoverEnabled() && m_inbox->isApplied()) {
        // The takeover is off but a tool still saves into the inbox (a crash, a damaged settings store):
        // the user's own settings come back.
        step(QStringLiteral("takeoverRestore"));
        if (const Status restored = m_inbox->restore(); !restored)
            qCWarning(lcApp).noquote()
                << "Restoring the screenshot settings failed:" << restored.failure().describe();
    }
    if (!isSmokeTest() && takeoverEnabled()) {
        step(QStringLiteral("takeover"));
        switchTakeover(true);
    } else if (!isSmokeTest()) {
        m_receptionStatus->setSystemCaptureNote(m_inbox->note(false));
    }

    step(QStringLiteral("terminationSignals"));
    restoreSettingsOnTermination();

    step(QStringLiteral("watchers"));
    startWatcher();

    if (m_settings->clipboardEnabled()) {
        step(QStringLiteral("clipboard"));
        clipboardReceiver().start(true);
    }

    step(QStringLiteral("hotKeys"));
    registerShortcuts();

    step(QStringLiteral("statusItem"));
    setUpStatusItem();

    step(QStringLiteral("menuBarClicks"));
    watchDesktop();

    step(QStringLiteral("markup"));
    {
        Markup &markup = Markup::shared();
        markup.onSaved = MainThread::guarded(
            this, [](AppDelegate &d, const QUrl &url) { d.m_line->reloadThumbnail(url); });
        markup.onActivityChanged = MainThread::guarded(this, [](AppDelegate &d, bool active) {
            d.m_markupActive = active;
            d.refresh();
        });
        markup.onIssue = MainThread::guarded(this, [](AppDelegate &d, const QString &text) {
            d.m_workflows->showNotice(text, Line::noticeDuration);
        });
    }

    step(QStringLiteral("fall"));
    m_line->onFall = MainThread::guarded(this, &AppDelegate::fall);

    step(QStringLiteral("restoredPresence"));
    for (const Pegged &card : m_line->liveItems())
        m_lastLiveIDs.insert(card.id);
    if (!m_lastLiveIDs.isEmpty()) {
        m_wanted = true;
        refresh();
    }

    step(QStringLiteral("itemsObserver"));
    m_connections << connect(
        m_line.get(), &Line::itemsChanged, this, [this] { itemsChanged(); }, Qt::QueuedConnection);

    step(QStringLiteral("screenObserver"));
    const auto screensChanged = [this] {
        if (m_panel)
            m_panel->placeOnScreen();
        updateCapacity();
    };
    m_connections << connect(qGuiApp, &QGuiApplication::screenAdded, this, screensChanged);
    m_connections << connect(qGuiApp, &QGuiApplication::screenRemoved, this, screensChanged);
    m_connections << connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, screensChanged);
    // A top bar or work area that changes after the start (a panel added, resized or hidden).
    const auto watchScreen = [this, screensChanged](QScreen *screen) {
        m_connections << connect(screen, &QScreen::availableGeometryChanged, this, screensChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    m_connections << connect(qGuiApp, &QGuiApplication::screenAdded, this, watchScreen);

    step(QStringLiteral("preferences"));
    observePreferences();

    step(QStringLiteral("refresh"));
    refresh();

    step(QStringLiteral("menuTracking"));
    watchMenus();

    if (!isSmokeTest() && !m_settings->onboardingCompleted()) {
        step(QStringLiteral("setup"));
        m_scheduler.after(setupDelay, this, [this] { m_receptionWindows->showSetup(); });
    }

    if (isSmokeTest() || !m_standard->boolValue(welcomedKey)) {
        step(QStringLiteral("firstRunReveal"));
        firstRunReveal();
    }

    const QStringList &args = m_env.arguments;
    const bool smokeWindow = args.contains(QStringLiteral("--smoke-settings")) ||
                             args.contains(QStringLiteral("--smoke-preview")) ||
                             args.contains(QStringLiteral("--smoke-shortcuts"));
    if (isSmokeTest() && smokeWindow) {
        step(QStringLiteral("smokeWindow"));
        m_scheduler.after(smokeWindowDelay, this, [this] {
            setRevealed(false);
            m_panel->hide();
            const QStringList &arguments = m_env.arguments;
            if (arguments.contains(QStringLiteral("--smoke-settings"))) {
                m_receptionWindows->showSettings();
            } else if (arguments.contains(QStringLiteral("--smoke-shortcuts"))) {
                m_receptionWindows->showShortcuts();
            } else {
                const QList<Pegged> live = m_line->liveItems();
                m_workflows->preview(live.isEmpty() ? QList<Pegged>{} : QList<Pegged>{live.first()});
            }
        });
    }
}

void AppDelegate::installLineCallbacks() {
    using MainThread::guarded;
    Line &l = *m_line;
    l.onShowRecent = guarded(this, [](AppDelegate &d) { d.m_workflows->showRecent(); });
    l.onCompare = guarded(
        this, [](AppDelegate &d, const QList<Pegged> &cards) { d.m_workflows->showComparison(cards); });
    l.onExport = guarded(this, [](AppDelegate &d, const QList<Pegged> &cards, ExportKind kind) {
        d.m_workflows->exportShots(cards, kind);
    });
    l.onPreview =
        guarded(this, [](AppDelegate &d, const QList<Pegged> &cards) { d.m_workflows->preview(cards); });
    l.onSettings = guarded(this, [](AppDelegate &d) {
        QTimer::singleShot(0, &d, [&d] { d.m_receptionWindows->showSettings(); });
    });
    l.onTroubleshoot = guarded(this, [](AppDelegate &d) { d.m_receptionWindows->showHelp(); });
    l.onKeyboardFocus = guarded(this, &AppDelegate::beginKeyboardSession);
    l.onToolbarInteraction = guarded(this, [](AppDelegate &d, bool active) { d.m_toolbarActive = active; });
}

void AppDelegate::installWindowCallbacks() {
    using MainThread::guarded;
    if (!m_workflows) {
        m_workflows = m_env.workflows;
        if (!m_workflows) {
            auto *workflows = new WorkflowWindows(*m_line, this);
            workflows->setShotMenuBuilder(
                [](QMenu &menu, Line &line, const QUuid &id, WorkflowMenuScope scope) {
                    const ScreenshotActions actions(line, {id},
                                                    scope == WorkflowMenuScope::preview
                                                        ? ScreenshotActions::Scope::preview
                                                        : ScreenshotActions::Scope::recent);
                    QMenu *built = actions.makeEmbeddedMenu(&menu);
                    for (QAction *action : built->actions())
                        menu.addAction(action);
                });
            m_workflows = workflows;
        }
    }
    if (!m_receptionWindows) {
        m_receptionWindows = m_env.receptionWindows;
        if (!m_receptionWindows) {
            ReceptionActions actions;
            actions.setSystemCapture = guarded(this, &AppDelegate::setInbox);
            actions.addFolder = guarded(this, &AppDelegate::addScreenshotFolder);
            actions.copyTest = guarded(this, &AppDelegate::copyTestImage);
            actions.checkClipboard = guarded(this, [](AppDelegate &d) {
                d.m_receptionStatus->observe(ClipboardImageReceiver::inspect(*d.m_receivingPasteboard));
            });
            actions.showShelf = guarded(this, &AppDelegate::showShelf);
            m_receptionWindows =
                new ReceptionWindows(*m_settings, *m_receptionStatus, actions, *m_workspace, this);
        }
    }
    m_workflows->onActivityChanged = guarded(this, [](AppDelegate &d, bool active) {
        d.m_workflowActive = active;
        d.refresh();
    });
    // A result posted on the hidden shelf (an export that the shelf asked for) is seen in a brief reveal.
    m_workflows->onRevealForNotice = guarded(this, [](AppDelegate &d, double seconds) {
        if (!d.windowActivity())
            d.reveal(false, seconds);
    });
    m_receptionWindows->onActivityChanged = guarded(this, [](AppDelegate &d, bool active) {
        d.m_receptionWindowActive = active;
        d.refresh();
    });
}

void AppDelegate::firstRunReveal() {
    if (!isSmokeTest())
        m_standard->set(welcomedKey, true);
    m_keepOpen = true;
    m_wanted = true;
    refresh();
    reveal(true, 0);
    m_firstRunHoldTask = m_scheduler.after(firstRunHold, this, [this] {
        if (!m_line->liveItems().isEmpty())
            return;
        m_keepOpen = false;
        m_wanted = false;
        refresh();
    });
}

void AppDelegate::reopenExistingInstance() {
    if (!m_applicationStarted)
        return;
    qCInfo(lcApp) << "Showing the settings for another copy";
    if (m_statusItem)
        m_statusItem->makeVisible();
    m_receptionWindows->showSettings();
}

void AppDelegate::applicationWillTerminate() {
    if (!m_applicationStarted)
        return;
    if (m_cleanupTimer)
        m_cleanupTimer->stop();
    if (m_panel)
        m_panel->setIgnoresMouseEvents(true);
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    TerminationSignals::disarmAtExit();
    TerminationSignals::uninstall();
    stopMouseTracking();
    removeShellControls();
    m_receptionWindows->onActivityChanged = nullptr;
    m_receptionWindows->hideForShelf();
    if (m_panel)
        m_panel->hide();
    m_weatherWind->stop();
    if (m_clipboardReceiver)
        m_clipboardReceiver->stop();
    stopWatchers();
    if (isSmokeTest() && m_env.removeSmokeSuite)
        m_env.removeSmokeSuite();
    if (!isSmokeTest() && takeoverEnabled())
        m_inbox->restore();
    flushStore();
}

void AppDelegate::flushStore() {
    if (m_backgroundStore)
        if (const Status written = m_backgroundStore->flush(); !written)
            qCWarning(lcApp).noquote() << "Writing the settings failed:" << written.failure().describe();
}

bool AppDelegate::takeoverEnabled() const {
    return m_standard->boolValue(inboxEnabledKey);
}

void AppDelegate::restoreSettingsOnTermination() {
    const bool smoke = isSmokeTest();
    const auto putBack = MainThread::guarded(this, [smoke](AppDelegate &d) {
        if (!smoke)
            d.handleTerminationSignal();
        d.flushStore(); // nothing runs after this handler: the settings are written now
    });
    TerminationSignals::install([putBack] {
        putBack();
        std::fflush(stdout);
        ::_exit(0);
    });
    // Losing the display (a logout, the X server gone) ends the process through exit() from inside Qt,
    // with no signal and no aboutToQuit: what a quit would put back is put back from there.
    TerminationSignals::armAtExit(MainThread::guarded(this, [smoke](AppDelegate &d) {
        qCWarning(lcApp) << "Ending without a display";
        if (!smoke)
            d.putBackSettings();
        d.flushStore();
        std::fflush(stdout);
    }));
}

void AppDelegate::handleTerminationSignal() {
    qCInfo(lcApp) << "Ending on a termination signal";
    // Entries in the desktop's shortcut settings leave with us. Not on a lost display: the key grabs went
    // with the connection, and entries left in the desktop's settings are taken out at the next start.
    if (m_shortcuts)
        m_shortcuts->unregisterAll();
    putBackSettings();
}

void AppDelegate::putBackSettings() {
    if (takeoverEnabled())
        if (const Status restored = m_inbox->restore(); !restored)
            qCWarning(lcApp).noquote()
                << "Restoring the screenshot settings failed:" << restored.failure().describe();
}
