#pragma once

#include "Clock.h"
#include "FolderListing.h"
#include "Result.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class FolderLister;
class QuietFolders;
class QThread;

// Watches one folder and hands every new image file in it to its owner once the file is finished: a complete
// image that a writer closed or that was moved in (inotify says so; taken at once), or else unchanged in size
// and modification time between two looks. Three triggers make it look: inotify events on the folder, a
// debounced rescan after an event or an unsettled file, and a steady rescan every second. The steady look
// costs the same for a folder of ten thousand files as for an empty one: it examines the folder itself and
// the files still settling, and lists the whole folder only when something could have changed unseen:
// inotify reported an event or lost some (queue overflow), no watch is connected, the folder's times or
// identity differ from those of its last listing (a missed event, a folder replaced or mounted over), its
// file system is one inotify cannot see every change on (network, FUSE: listed at least every
// fullRescanInterval), or safetyRescanInterval has passed. Looks run on the watcher's own I/O thread, which
// also compares the listing with what the watcher knows; only the differences come back to the main thread,
// where the settle decision is taken. Once the folder is quiet (listed whole, nothing settling, no event
// since), its steady looks are handed to QuietFolders, which looks at every quiet folder at one wake a
// second and hands a folder back only when a look finds it changed, so a program that is left alone does
// not wake its main thread every second, nor one thread per watched folder; a kernel timer set around each
// of those looks still has a stuck one reported. A folder on a file system where looks may hang (a network
// share) has those looks on its own I/O thread, so that it holds up no other folder. It also reports
// whether its folder is available and whether access was denied.
//
// Files present before the watcher was created are not delivered (unless rewritten later), except those the
// owner's isKnownAtStart says it does not know: they are taken like new ones. Each taken file
// is delivered once; a file rewritten in place settles again and is delivered again. Main thread only.
class ScreenshotWatcher : public QObject {
    Q_OBJECT
public:
    // Lower case; a file's extension is lower-cased before it is looked up.
    inline static const QStringList imageExtensions{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("heic"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("gif"),  QStringLiteral("webp"),
    };

    static bool hasImageExtension(const QString &fileName);
    // True when the failure, or one it wraps at any depth, is EACCES or EPERM.
    static bool isPermissionError(const Failure &failure);
    // The user's Desktop folder; a watcher of it that was not asked for all images takes only files that
    // carry the screen-capture attribute.
    static QString desktop();

    static constexpr double scanDelay = 0.25;     // after a folder event or an unsettled file
    static constexpr double rescanInterval = 1.0; // steady rescan while running
    static constexpr double stallTimeout = 2.0;   // a listing not back by then: unavailable
    static constexpr double giveUpAfter = 10.0;   // a file that never completes is given up after this long
    // Whole-folder listing at least this often where inotify cannot see every change (network, FUSE).
    static constexpr double fullRescanInterval = 30.0;
    // And on every file system, at least this often, in case a change escaped both inotify and the folder's
    // times.
    static constexpr double safetyRescanInterval = 600.0;
    static constexpr double teardownWait = 0.5; // teardown waits this long for the I/O thread, then leaves it

    using OnNew = std::function<void(const QUrl &file)>;
    // Called after every look that listed the folder or examined files in it; not after a steady look that
    // found a quiet folder unchanged, so a hidden program is not woken for nothing.
    using OnChange = std::function<void()>;

    ScreenshotWatcher(const QUrl &folder, bool allImages, ReadDirectory readDirectory, OnNew onNew,
                      OnChange onChange, Clock &clock = systemClock(),
                      Scheduler &scheduler = timerScheduler(), QObject *parent = nullptr);
    ~ScreenshotWatcher() override;

    const QUrl &folder() const { return m_folder; }
    bool onlyTaggedScreenshots() const { return m_onlyTagged; }
    bool permissionPaused() const { return m_permissionPaused; }
    bool isRunning() const { return m_session != 0; }

    // Set by the owner after creation and before start(). Availability is reported after every listing
    // applied on the main thread (not after the steady looks of a quiet folder that found it as it was):
    // treat it as a state, not an event.
    std::function<void(bool available)> onAvailability;
    // Called once, right after the watcher paused itself for a permission error.
    std::function<void()> onPermissionDenied;
    // Asked at the first look of each session for every file made before the watcher was created: false
    // takes the file like a new one (it arrived while nobody was watching). Unset: every such file is known.
    std::function<bool(const QString &path)> isKnownAtStart;
    // Asked once per session, at its first whole listing, with every image file made before the watcher was
    // created (path and modification time in nanoseconds), also when there is none: the paths it returns
    // are taken like new ones, in the order the files were made; every other one is known. Takes the place
    // of isKnownAtStart when set.
    using StartFiles = QList<std::pair<QString, qint64>>;
    std::function<QStringList(const StartFiles &files)> chooseAtStart;

    // Starts a fresh session (forgetting what was taken); does nothing once paused for permission.
    void start();
    // Tests: what the I/O side learns from the kernel (lost events, a queue overflow, the file system's
    // kind). Set before start().
    void setSeams(const ListerSeams &seams);
    // Ends the session; outcomes of listings still in flight are dropped when they arrive.
    void stop();

private:
    struct Settling {
        FileStamp stamp;
        QDateTime firstSeen;
    };

    void scheduleScan();
    void scan(bool quick = false);
    void tick();
    ListRequest request(quint64 reading) const;
    bool quiet() const;
    void lookSteadily();
    void takeBackLooks();
    void steadyLooksEnded(quint64 session, quint64 reading);
    void steadyLookOverdue();
    QuietFolders &looks();
    void apply(ListOutcome &outcome);
    void consume(const ListOutcome &outcome, bool firstListing);
    void onFolderEvent(int watch, quint32 mask);
    void onFilesFinished(int watch, const QStringList &names);
    void disconnectSource();
    void releaseWatch(int watch);
    void report(bool available);

    const QUrl m_folder;
    const QString m_path;
    const bool m_onlyTagged;
    const ReadDirectory m_readDirectory;
    const OnNew m_onNew;
    const OnChange m_onChange;
    Clock &m_clock;
    Scheduler &m_scheduler;
    const qint64 m_launchNs;

    QHash<QString, FileStamp> m_known;
    QHash<QString, Settling> m_settling;
    ScheduledTask m_timer;
    ScheduledTask m_pending;
    ScheduledTask m_stall;       // the warning for a listing that has not returned
    std::optional<int> m_source; // the connected inotify watch
    bool m_permissionPaused = false;
    quint64 m_session = 0; // 0: stopped
    quint64 m_reading = 0; // 0: no listing in flight
    quint64 m_lastToken = 0;
    bool m_firstScan = true;
    quint64 m_dirtySince = 1; // token of the first event not yet covered by a whole listing; 0: none
    QHash<QString, quint64> m_finished; // files inotify reported finished, with the token current then
    QDateTime m_lastFullListing;        // when the last whole listing that came back began
    QDateTime m_scanStarted;
    FolderStamp m_folderStamp;    // the folder as the last whole listing found it
    bool m_eventsComplete = true; // inotify sees every change of the folder's file system
    bool m_available = false;     // as last reported
    quint64 m_steady = 0;         // reading of the steady looks the I/O thread times; 0: the main thread does
    std::shared_ptr<Alarm> m_stallAlarm; // rings here when a steady look outlasts stallTimeout
    std::shared_ptr<SteadyLookInFlight> m_inFlight;
    const quint64 m_client;                      // this watcher's name for the steady looks
    std::shared_ptr<QuietFolders> m_sharedLooks; // folders whose looks cannot hang, at one wake
    std::shared_ptr<QuietFolders> m_ownLooks;    // on this watcher's I/O thread
    QuietFolders *m_looks = nullptr;             // the ones that have this folder's steady looks now
    ListerSeams m_seams;

    QThread *m_thread = nullptr;
    FolderLister *m_lister = nullptr;
};

inline bool ScreenshotWatcher::hasImageExtension(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    if (dot < 0 || dot < slash)
        return false;
    return imageExtensions.contains(fileName.mid(dot + 1).toLower());
}
