#pragma once

#include "Clock.h"
#include "HoverReveal.h"
#include "Result.h"
#include "ShelfGeometry.h"

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

class ClipboardImageReceiver;
class GlobalHotKeys;
class GlobalShortcuts;
class KeyboardControl;
class LoginItem;
class ShortcutActions;
class StatusItem;
class StatusMenu;
class Defaults;
class FileDefaults;
class IncomingSettings;
class QScreen;
class ScreenshotIntake;
class ScreenshotWatcher;
class Inbox;
class ScreenshotTool;
class Line;
class MarkupEditing;
class TextRecognizer;
class WeatherWind;
class Workspace;
struct Pegged;
struct ReceivedPixels;
class QImage;
class LinePanel;
class MenuTracker;
class DesktopWatch;
class PointerDesktop;
class Pasteboard;
class QTimer;
class ReceptionStatus;
class ReceptionWindowOwner;
class Sounds;
class WorkflowWindowOwner;
class QWidget;

// What the application needs from its surroundings; everything left empty gets the real thing.
struct AppEnvironment {
    QStringList arguments;
    std::function<QPointF()> pointerLocation; // the pointer in global coordinates
    Clock *clock = nullptr;
    Scheduler *scheduler = nullptr;
    IncomingSettings *settings = nullptr; // used as it is when given
    Defaults *standardDefaults = nullptr; // the user's standard store
    Defaults *smokeSuite = nullptr;       // the smoke test's own store ("app.vormelic.smoke")
    // The screenshot-tool takeover's saved record: its own small file ("takeover.json") by default, the
    // standard store when that was given; and its copy ("takeover-copy.json" by default; none when the
    // standard store was given).
    Defaults *takeoverRecord = nullptr;
    Defaults *takeoverRecordCopy = nullptr;
    Pasteboard *generalPasteboard = nullptr; // the system clipboard
    QString inboxFolder;                     // the inbox; the smoke test uses its folder instead
    Sounds *sounds = nullptr;
    MarkupEditing *markup = nullptr; // the annotation editor's coordinator
    Workspace *workspace = nullptr;  // opens files and shows them in the file manager
    TextRecognizer *textRecognizer = nullptr;
    GlobalHotKeys *hotKeys = nullptr; // the desktop's global key grabs
    LoginItem *loginItem = nullptr;   // open at login
    WorkflowWindowOwner *workflows = nullptr;
    ReceptionWindowOwner *receptionWindows = nullptr;
    // The desktop's screenshot tools that the takeover redirects (the detected ones by default).
    std::function<std::vector<std::unique_ptr<ScreenshotTool>>()> screenshotTools;
    // The desktop's own screenshot folder, read instead of redirected (GNOME Shell), and the folder offered
    // as a watched folder when nothing can be taken over. Detected by default; empty when screenshotTools is
    // given.
    std::function<QString()> systemScreenshotFolder;
    std::function<QString()> offeredScreenshotFolder;
    // Builds the shelf view shown in the panel.
    std::function<QWidget *(Line &)> makeShelfView;
    // Where the smoke test's lines go (standard output, flushed at once, by default).
    std::function<void(const QString &)> smokeOutput;
    // Removes the smoke test's store at the end of the run.
    std::function<void()> removeSmokeSuite;
    // Called with the name of every start step, in order.
    std::function<void(const QString &)> onStartStep;
    // Whether cards are being dragged out of the shelf right now.
    std::function<bool()> isDraggingOut;
    // Whether a screen shows a full-screen window.
    std::function<bool(QScreen *)> isFullScreen;
    // The desktop's notifications: full screen, docks, clicks, pointer motion, the wheel (the session's
    // backend by default).
    DesktopWatch *desktop = nullptr;
    // Turns reports of the pointer's motion on or off; while on, every motion ends in
    // AppDelegate::pointerMovedWhileIdle. The X desktop's raw motion events by default.
    std::function<void(bool)> followPointerMotion;
    // Lists the watched folders on their watchers' threads (the real listing by default).
    std::function<Result<QStringList>(const QString &folder)> readDirectory;
    // Lets the user choose folders to watch (a folder dialog by default).
    std::function<QList<QUrl>()> chooseFolders;
    // Runs once the status item's title should change (pending count, copy feedback).
    std::function<void()> updateStatusTitle;
    // Starts keyboard control of the revealed shelf.
    std::function<void()> beginKeyboardSession;
    // Re-register the global shortcuts after their choice changed.
    std::function<void()> registerShortcut;
    std::function<void()> registerCopyLatestShortcut;
};

// The composition root: owns every long-lived object, starts them in a fixed order and takes them down again.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The shelf notice shown when the settings store begins to fail to write (a full disk, say).
    static QString storeNotSavedText();

    // Delays owned by the application shell.
    static constexpr double inboxCleanupInterval = 3600;
    static constexpr double setupDelay = 0.5;
    static constexpr double firstRunHold = 5;
    static constexpr double smokeWindowDelay = 0.2;
    static constexpr double dismissDelay = 0.4;
    static constexpr int minimumCapacity = 3;
    static constexpr int maximumCapacity = 12;
    static constexpr double capacityMargin = 200;
    static constexpr double cardSpacing = ShelfGeometry::cardSpacing;
    static constexpr double pointerPollInterval = 1.0 / 30;
    static constexpr double hoverDwell = HoverReveal::dwell;
    static constexpr double keyboardHold = HoverReveal::keyboardHold;
    static constexpr double arrivalPeek = 2.5;
    static constexpr double emptiedShelfDelay = 0.7;
    static constexpr double flightDelay = 0.03;
    static constexpr int flightMinimumPixels = 400;
    static constexpr int flightMaximumPixels = 3000;

    explicit AppDelegate(AppEnvironment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Launching finished: listen for other copies' reopen requests (done by the caller) and start.
    void startApplication();
    // Another copy asked this one to show itself.
    void reopenExistingInstance();
    // The command line asked the running copy for what the two global shortcuts do, through the same gates.
    void toggleFromCommandLine();
    void copyLatestFromCommandLine();
    // Orderly stop before the process ends.
    void applicationWillTerminate();

    bool isSmokeTest() const { return m_smokeFolder.has_value(); }
    Line &line() { return *m_line; }
    IncomingSettings &settings() { return *m_settings; }
    ReceptionStatus &receptionStatus() { return *m_receptionStatus; }
    LinePanel *panel() const { return m_panel.get(); }
    bool isPresent() const { return m_isPresent; }
    bool isRevealed() const { return m_isRevealed; }
    bool wanted() const { return m_wanted; }

    // Presence.
    void refresh();
    void reveal(bool intentional, double peekFor);
    void setRevealed(bool revealed);
    void retract(bool inMenuBar);
    void toggle();
    // The reception windows' "show the shelf": keyboard control when shown, else shown; pending counts
    // cleared.
    void showShelf();
    // Keyboard control of the revealed shelf: the panel takes the keys for as long as it is shown.
    void beginKeyboardSession();
    void updateStatusTitle();
    StatusItem *statusItem() const { return m_statusItem; }
    StatusMenu *statusMenu() const { return m_statusMenu; }
    void updateCapacity();
    static int capacityForWidth(double width);
    bool interactionActive() const;
    // One look at the pointer. Where the desktop reports pointer motion, a look follows each motion (at
    // most one per pointerPollInterval), each change of the shelf's cards and controls under a pointer at
    // rest, and each deadline of a countdown (exit, idle, peek, hold); the poll runs every
    // pointerPollInterval only while a hidden shelf waits for the dwell in the top bar and while a revealed
    // shelf is held by a press, a drag or a text recognition. Where the desktop reports no motion, the poll
    // runs whenever the shelf is revealed or hover reveal is on.
    void tick();
    // Whether the pointer poll runs now.
    bool pollsPointer() const { return m_mouseTimer != nullptr; }
    // Whether a look is due without motion (a countdown's deadline or a change of the shelf).
    bool looksLater() const { return m_lookTask.isPending(); }
    // The pointer moved while motion is followed: one look, and the poll while it rests in the top bar.
    void pointerMovedWhileIdle();
    // The top bar's strip of a screen, in global coordinates.
    static QRectF topBarBand(QScreen *screen);
    // A left or right button went down somewhere on the desktop: a click in the top bar hides the shelf.
    void menuBarClick();
    // The wheel anywhere over the shelf: taken from the X server while the pointer is over a revealed shelf
    // that has cards beyond an end (clicks there still go through to the windows below).
    void updateWheelArea(const QPointF &pointer);
    void wheelTurned(int button, QPoint devicePosition);
    // A menu of the application opened (true) or the last open one closed (false).
    void setTrackingMenu(bool tracking);
    bool isTrackingMenu() const { return m_isTrackingMenu; }

    // Reception.
    ScreenshotIntake &intake();
    ClipboardImageReceiver &clipboardReceiver();
    void startWatcher();
    void didReceive(const QUrl &url, bool clipboard);
    void setClipboardReceiving(bool enabled);
    void setInbox(bool enabled);
    // Applies or restores the takeover and shows the outcome in the status and the stored switch; true when
    // the desktop's screenshots now reach the shelf.
    bool switchTakeover(bool enabled);
    void addScreenshotFolder();
    void copyTestImage();
    const QList<ScreenshotWatcher *> &folderWatchers() const { return m_folderWatchers; }
    ScreenshotWatcher *inboxWatcher() const { return m_watcher; }

    // Hand-off of an accepted image to the shelf.
    void hangCapture(const QUrl &url, const ReceivedPixels &pixels);
    void fly(const QUuid &id, const QRectF &from, const QImage &image);
    std::optional<QRectF> cardFrame(const QUuid &id) const;
    void fall(const Pegged &card);

    // Termination signals (SIGTERM, SIGINT, SIGHUP) end the process with status 0 after restoring what must
    // be restored; installed by the start.
    void restoreSettingsOnTermination();

private:
    void step(const QString &name);
    void installLineCallbacks();
    void installWindowCallbacks();
    void firstRunReveal();
    void dismiss();
    bool windowActivity() const;
    void itemsChanged();
    void dismissLater();
    void startMouseTracking();
    void stopMouseTracking();
    void updateMousePassThrough(const QPointF &pointer);
    void observePreferences();
    void trackAvailability(ScreenshotWatcher &watcher);
    void stopWatchers();
    QUrl inboxFolderUrl() const;
    void peek();
    void installKeyboardHandling();
    void watchDesktop();
    void watchMenus();
    bool hoverFollowsMotion() const;
    // One look within pointerPollInterval (several changes in that time make one look).
    void lookSoon();
    // One look at `when` unless one is due earlier.
    void lookAt(const QDateTime &when);
    // A card pressed or dragged, or a text recognition running: the revealed shelf stays and counts it as
    // interaction.
    bool holdsShelf() const;
    void followMotion(bool on);
    void watchPointer();
    // The panel leaves the desktop's docks uncovered.
    void keepDocksClear();
    void registerShortcuts();
    void setUpStatusItem();
    void removeShellControls();
    void handleTerminationSignal();
    // Gives the desktop's screenshot tools back the user's settings when the takeover is on; what a
    // signal or a lost display still does before the process ends.
    void putBackSettings();
    // Waits until the settings written in the background are on disk.
    void flushStore();
    bool takeoverEnabled() const;

    AppEnvironment m_env;
    Clock &m_clock;
    Scheduler &m_scheduler;
    std::optional<QString> m_smokeFolder;
    std::unique_ptr<Defaults> m_ownedStandard;
    FileDefaults *m_backgroundStore = nullptr; // the owned standard store, which writes in the background
    std::unique_ptr<Defaults> m_ownedTakeoverRecord;
    std::unique_ptr<Defaults> m_ownedTakeoverRecordCopy;
    std::unique_ptr<Defaults> m_ownedSmokeSuite;
    std::unique_ptr<Pasteboard> m_ownedPasteboard;
    std::unique_ptr<Workspace> m_ownedWorkspace;
    std::unique_ptr<TextRecognizer> m_ownedRecognizer;
    Workspace *m_workspace = nullptr;
    std::unique_ptr<GlobalHotKeys> m_ownedHotKeys;
    std::unique_ptr<LoginItem> m_ownedLoginItem;
    GlobalShortcuts *m_shortcuts = nullptr;
    ShortcutActions *m_shortcutActions = nullptr;
    KeyboardControl *m_keyboard = nullptr;
    StatusMenu *m_statusMenu = nullptr;
    StatusItem *m_statusItem = nullptr;
    std::unique_ptr<IncomingSettings> m_ownedSettings;
    std::unique_ptr<ReceptionStatus> m_receptionStatus;
    std::unique_ptr<Inbox> m_inbox;
    std::unique_ptr<WeatherWind> m_weatherWind;
    Defaults *m_standard = nullptr;
    Defaults *m_store = nullptr; // the standard store, or the smoke suite in the smoke test
    IncomingSettings *m_settings = nullptr;
    std::unique_ptr<Line> m_line;
    std::unique_ptr<LinePanel> m_panel;
    WorkflowWindowOwner *m_workflows = nullptr;
    ReceptionWindowOwner *m_receptionWindows = nullptr;
    QTimer *m_cleanupTimer = nullptr;
    QTimer *m_mouseTimer = nullptr;
    // The next look without motion, and when it is due.
    ScheduledTask m_lookTask;
    QDateTime m_lookAt;
    // The end of the first start's showing of the empty shelf; a showing on request since then outlives it.
    ScheduledTask m_firstRunHoldTask;
    Pasteboard *m_receivingPasteboard = nullptr;
    QString m_inboxFolder;
    std::unique_ptr<ScreenshotIntake> m_intake;
    std::unique_ptr<ClipboardImageReceiver> m_clipboardReceiver;
    ScreenshotWatcher *m_watcher = nullptr;
    QList<ScreenshotWatcher *> m_folderWatchers;
    QList<QMetaObject::Connection> m_connections;

    bool m_applicationStarted = false;
    bool m_workflowActive = false;
    bool m_markupActive = false;
    bool m_receptionWindowActive = false;
    bool m_toolbarActive = false;
    bool m_isPresent = false;
    bool m_isRevealed = false;
    bool m_wanted = false;
    bool m_keepOpen = false;
    QSet<QUuid> m_lastLiveIDs;
    std::unique_ptr<PointerDesktop> m_pointerDesktop;
    std::unique_ptr<HoverReveal> m_hover; // when the pointer reveals and retracts the shelf
    bool m_isTrackingMenu = false;
    QPointer<QScreen> m_pendingScreen;
    std::unique_ptr<DesktopWatch> m_ownedDesktop;
    DesktopWatch *m_desktop = nullptr;
    MenuTracker *m_menuTracker = nullptr;
    QTimer *m_motionTimer = nullptr;
    bool m_windowsHiddenForShelf = false; // the toggle ordered reception windows out; they come back after
};
