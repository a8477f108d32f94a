#include "ScreenshotWatcher.h"

#include "FileErrors.h"
#include "FolderAccess.h"
#include "FolderLister.h"
#include "Log.h"
#include "MainThread.h"
#include "QuietFolders.h"

#include <QStandardPaths>
#include <QThread>

#include <sys/inotify.h>
#include <utility>

namespace {

// Events that mean the folder itself was moved away, deleted or unmounted.
constexpr quint32 folderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

} // namespace

bool ScreenshotWatcher::isPermissionError(const Failure &failure) {
    return ::isPermissionError(failure);
}

QString ScreenshotWatcher::desktop() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

ScreenshotWatcher::ScreenshotWatcher(const QUrl &folder, bool allImages, ReadDirectory readDirectory,
                                     OnNew onNew, OnChange onChange, Clock &clock, Scheduler &scheduler,
                                     QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_path(FolderAccess::standardizedPath(folder))
    , m_onlyTagged(
          !allImages && !m_path.isEmpty() &&
          FolderAccess::resolvedPath(m_path) ==
              FolderAccess::resolvedPath(FolderAccess::standardizedPath(QUrl::fromLocalFile(desktop()))))
    , m_readDirectory(std::move(readDirectory))
    , m_onNew(std::move(onNew))
    , m_onChange(std::move(onChange))
    , m_clock(clock)
    , m_scheduler(scheduler)
    // The clock has whole milliseconds while files carry nanoseconds: the start counts as the end of its
    // millisecond, so a file made just before the watcher is never taken for a new one.
    , m_launchNs((clock.now().toMSecsSinceEpoch() + 1) * 1'000'000)
    , m_client(QuietFolders::newClient()) {
    qRegisterMetaType<std::shared_ptr<ListOutcome>>();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("folder-io"));
    m_inFlight = std::make_shared<SteadyLookInFlight>();
    m_stallAlarm = scheduler.alarm(this, [this] { steadyLookOverdue(); });
    m_lister = new FolderLister;
    m_lister->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_lister, &QObject::deleteLater);
    // A thread abandoned at teardown (below) frees itself once its listing returns.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(
        m_lister, &FolderLister::listed, this,
        [this](const std::shared_ptr<ListOutcome> &outcome) {
            // The maps in it are moved out, never shared with the I/O thread: changing them copies nothing.
            if (outcome)
                apply(*outcome);
        },
        Qt::QueuedConnection);
    connect(
        m_lister, &FolderLister::folderEvent, this,
        [this](int watch, quint32 mask) { onFolderEvent(watch, mask); }, Qt::QueuedConnection);
    connect(
        m_lister, &FolderLister::filesFinished, this,
        [this](int watch, const QStringList &names) { onFilesFinished(watch, names); }, Qt::QueuedConnection);
    m_thread->start(QThread::LowPriority);
}

ScreenshotWatcher::~ScreenshotWatcher() {
    stop();
    m_thread->quit();
    // A listing that never returns (a dead network share) must not hold up the main thread, the quit or the
    // restore of the screenshot settings: after a short wait the thread is left to finish on its own.
    if (m_thread->wait(QDeadlineTimer(qint64(teardownWait * 1000)))) {
        delete m_thread; // also drops its pending deleteLater
        return;
    }
    qCWarning(lcWatcher) << "Folder watcher: listing" << m_path
                         << "still running at teardown; not waiting for it";
}

void ScreenshotWatcher::setSeams(const ListerSeams &seams) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_seams = seams;
    FolderLister *lister = m_lister;
    QMetaObject::invokeMethod(
        lister, [lister, seams] { lister->setSeams(seams); }, Qt::QueuedConnection);
}

void ScreenshotWatcher::start() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (m_permissionPaused)
        return;
    stop();
    m_session = ++m_lastToken;
    m_firstScan = true;
    m_dirtySince = m_session;
    m_known.clear();
    m_folderStamp = {};
    m_lastFullListing = {};
    scan();
    m_timer = m_scheduler.after(rescanInterval, this, [this] { tick(); });
}

void ScreenshotWatcher::stop() {
    VORMELIC_MAIN_THREAD_ONLY();
    m_session = 0;
    takeBackLooks(); // and, the session over, no timer of this thread's own
    m_reading = 0;
    m_pending.cancel();
    m_pending = {};
    m_timer.cancel();
    m_timer = {};
    m_stall.cancel();
    m_stall = {};
    disconnectSource();
    m_settling.clear();
    m_finished.clear();
}

void ScreenshotWatcher::tick() {
    if (!m_session)
        return;
    if (quiet()) {
        lookSteadily(); // the quiet folders' looks take over, this look included
        return;
    }
    m_timer = m_scheduler.after(rescanInterval, this, [this] { tick(); });
    scan();
}

bool ScreenshotWatcher::quiet() const {
    // Nothing the main thread has to follow: the folder was listed whole and found available, its times
    // can be trusted, no event came since, no file is settling and no whole listing is due.
    if (!m_session || m_steady || m_reading || m_firstScan || !m_source || m_dirtySince || !m_available ||
        !m_settling.isEmpty() || !m_finished.isEmpty() || m_pending.isPending() || !m_folderStamp.valid ||
        m_folderStamp.racy || !m_lastFullListing.isValid())
        return false;
    const double wholeEvery = m_eventsComplete ? safetyRescanInterval : fullRescanInterval;
    return m_lastFullListing.msecsTo(m_clock.now()) < qint64(wholeEvery * 1000);
}

QuietFolders &ScreenshotWatcher::looks() {
    std::shared_ptr<QuietFolders> &looks = m_eventsComplete ? m_sharedLooks : m_ownLooks;
    if (!looks) {
        looks = m_eventsComplete ? QuietFolders::shared(m_clock, m_scheduler)
                                 : std::make_shared<QuietFolders>(m_clock, m_scheduler, m_thread);
        looks->connectClient(
            m_client, this, [this](quint64 session, quint64 reading) { steadyLooksEnded(session, reading); });
    }
    return *looks;
}

void ScreenshotWatcher::lookSteadily() {
    m_steady = ++m_lastToken;
    QuietFolder folder;
    folder.session = m_session;
    folder.reading = m_steady;
    folder.folder = m_path;
    folder.folderStamp = m_folderStamp;
    folder.interval = rescanInterval;
    folder.stallTimeout = stallTimeout;
    const double wholeEvery = m_eventsComplete ? safetyRescanInterval : fullRescanInterval;
    folder.wholeDue = m_lastFullListing.addMSecs(qint64(wholeEvery * 1000));
    folder.stallAlarm = m_stallAlarm;
    folder.inFlight = m_inFlight;
    folder.seams = m_seams;
    m_looks = &looks();
    m_looks->look(m_client, std::move(folder));
}

void ScreenshotWatcher::takeBackLooks() {
    if (!m_steady)
        return;
    const quint64 steady = std::exchange(m_steady, 0);
    if (m_looks)
        m_looks->end(m_client, steady);
    if (m_session && !m_timer.isPending())
        m_timer = m_scheduler.after(rescanInterval, this, [this] { tick(); });
}

void ScreenshotWatcher::steadyLooksEnded(quint64 session, quint64 reading) {
    if (!m_session || session != m_session || reading != m_steady)
        return;
    m_steady = 0; // the looks of this folder have stopped already
    m_timer = m_scheduler.after(rescanInterval, this, [this] { tick(); });
    scan(); // the whole listing that is due, or a look that lists the folder if it changed
}

void ScreenshotWatcher::steadyLookOverdue() {
    if (!m_steady)
        return;
    quint64 expected = m_steady;
    if (!m_inFlight->reading.compare_exchange_strong(expected, m_steady | SteadyLookInFlight::overdueFlag))
        return; // it came back meanwhile
    qCWarning(lcWatcher) << "Folder watcher: looking at" << m_path << "has not returned after" << stallTimeout
                         << "s";
    report(false); // the look's outcome comes back whatever it finds, and says whether the folder is there
}

void ScreenshotWatcher::scheduleScan() {
    if (!m_session)
        return;
    takeBackLooks();
    m_pending.cancel();
    m_pending = m_scheduler.after(scanDelay, this, [this] { scan(); });
}

ListRequest ScreenshotWatcher::request(quint64 reading) const {
    ListRequest request;
    request.session = m_session;
    request.reading = reading;
    request.folder = m_path;
    request.onlyTagged = m_onlyTagged;
    request.known = m_known; // shared, not copied: nothing changes it while the listing is out
    request.connect = !m_source.has_value();
    request.readDirectory = m_readDirectory;
    request.firstScan = m_firstScan;
    request.askKnownAtStart = bool(isKnownAtStart) || bool(chooseAtStart);
    request.launchNs = m_launchNs;
    request.folderStamp = m_folderStamp;
    return request;
}

void ScreenshotWatcher::scan(bool quick) {
    if (!m_session)
        return;
    takeBackLooks();
    if (m_reading)
        return; // one listing at a time; the next tick or event looks again
    const QDateTime now = m_clock.now();
    const auto since = [&](double seconds) {
        return !m_lastFullListing.isValid() || m_lastFullListing.msecsTo(now) >= qint64(seconds * 1000);
    };
    const bool whole = m_firstScan || !m_source || (m_dirtySince && !quick) ||
                       (!m_eventsComplete && since(fullRescanInterval)) || since(safetyRescanInterval);
    m_reading = ++m_lastToken;

    ListRequest request = this->request(m_reading);
    QStringList tracked = m_settling.keys();
    for (auto it = m_finished.cbegin(); it != m_finished.cend(); ++it)
        if (!m_settling.contains(it.key()))
            tracked << it.key();
    if (whole)
        request.tracked = std::move(tracked);
    else
        request.only = std::move(tracked); // a quick look; listed whole after all if the folder changed
    m_scanStarted = now;
    FolderLister *lister = m_lister;
    QMetaObject::invokeMethod(
        lister, [lister, request = std::move(request)]() mutable { lister->list(std::move(request)); },
        Qt::QueuedConnection);

    m_stall.cancel();
    m_stall = m_scheduler.after(stallTimeout, this, [this, session = m_session, reading = m_reading] {
        if (m_session == session && m_reading == reading) {
            qCWarning(lcWatcher) << "Folder watcher: listing" << m_path << "has not returned after"
                                 << stallTimeout << "s";
            report(false); // the read token stays: nothing overlaps the stalled listing
        }
    });
}

void ScreenshotWatcher::apply(ListOutcome &outcome) {
    if (!m_session || outcome.session != m_session || outcome.reading != m_reading) {
        if (outcome.watch)
            releaseWatch(*outcome.watch); // a stale listing only gives back what it opened
        return;
    }
    m_reading = 0;
    m_stall.cancel();

    if (outcome.listingDenied || outcome.openDenied) {
        if (outcome.watch)
            releaseWatch(*outcome.watch);
        qCWarning(lcWatcher) << "Folder watcher: access to" << m_path << "denied, pausing:"
                             << (outcome.failure ? outcome.failure->describe() : QString());
        m_permissionPaused = true;
        stop();
        report(false);
        if (onPermissionDenied)
            onPermissionDenied();
        return;
    }

    if (outcome.folderReplaced && m_source) {
        // Another folder now sits at the path (replaced, or mounted over): the watch still follows the old
        // one.
        qCInfo(lcWatcher) << "Folder watcher:" << m_path << "was replaced; watching the new folder";
        disconnectSource();
    }
    if (outcome.watch) {
        if (outcome.connect && !m_source)
            m_source = *outcome.watch;
        else
            releaseWatch(*outcome.watch);
    }
    if (!outcome.entries && outcome.failure)
        qCDebug(lcWatcher) << "Folder watcher:" << m_path << outcome.failure->describe();

    report(outcome.entries.has_value() && m_source.has_value());
    if (!outcome.entries)
        return;

    const bool whole = !outcome.only;
    if (whole) {
        m_lastFullListing = m_scanStarted;
        m_folderStamp = outcome.folderStamp;
        m_eventsComplete = outcome.eventsComplete;
    }
    const bool firstListing = m_firstScan && whole;
    if (firstListing) {
        m_known = outcome.seed ? std::move(*outcome.seed) : QHash<QString, FileStamp>();
        m_firstScan = false;
    }
    if (whole && m_dirtySince && m_dirtySince < outcome.reading)
        m_dirtySince = 0; // every event so far is covered by this listing
    if (!whole && outcome.only->isEmpty())
        return; // the folder alone was looked at and is as it was: no listing, nothing for the owner
    const quint64 session = m_session;
    consume(outcome, firstListing);
    if (outcome.folderReplaced && m_session == session && !m_source)
        scan(); // watch the new folder at once
}

void ScreenshotWatcher::consume(const ListOutcome &outcome, bool firstListing) {
    const quint64 reading = outcome.reading;
    // What the owner takes of the files that were there before the watcher, decided once for all of them.
    std::optional<QSet<QString>> chosen;
    if (chooseAtStart && firstListing) {
        StartFiles files;
        for (const ListedFile &file : *outcome.entries)
            if (file.preexisting)
                files << std::pair{file.path, file.stamp.modifiedNs};
        const QStringList taken = chooseAtStart(files);
        chosen = QSet<QString>(taken.cbegin(), taken.cend());
    }
    for (const QString &path : outcome.vanished) {
        m_known.remove(path);
        m_settling.remove(path);
        if (const auto it = m_finished.constFind(path); it != m_finished.cend() && it.value() < reading)
            m_finished.remove(path);
    }

    const QDateTime now = m_clock.now();
    bool rescan = false;
    QList<QUrl> taken;
    for (const ListedFile &file : *outcome.entries) {
        if (file.preexisting) {
            // Made before the watcher: known unless its owner has never seen it (it arrived while nobody
            // was watching), then it is taken like a new one.
            if (chosen ? !chosen->contains(file.path) : !isKnownAtStart || isKnownAtStart(file.path))
                continue;
            m_known.remove(file.path);
        }
        const auto known = m_known.constFind(file.path);
        if (known != m_known.cend() && known.value() == file.stamp)
            continue;
        if (!file.candidate)
            continue;
        // A file inotify reported closed or moved in before this look began is finished once it is complete.
        const auto finished = m_finished.constFind(file.path);
        const bool closed = finished != m_finished.cend() && finished.value() < reading;
        if (closed)
            m_finished.remove(file.path);
        if (closed && file.complete) {
            m_known.insert(file.path, file.stamp);
            m_settling.remove(file.path);
            taken << QUrl::fromLocalFile(file.path);
            continue;
        }
        const auto settling = m_settling.constFind(file.path);
        if (settling != m_settling.cend() && settling->stamp == file.stamp) {
            if (file.complete) {
                m_known.insert(file.path, file.stamp);
                m_settling.remove(file.path);
                taken << QUrl::fromLocalFile(file.path);
            } else if (settling->firstSeen.msecsTo(now) > qint64(giveUpAfter * 1000)) {
                qCInfo(lcWatcher) << "Folder watcher: giving up on incomplete image" << file.path;
                m_known.insert(file.path, file.stamp);
                m_settling.remove(file.path);
            } else {
                rescan = true;
            }
        } else {
            m_settling.insert(file.path, {file.stamp, now});
            rescan = true;
        }
    }
    // Delivered after the bookkeeping, oldest-created first; a callback that stops the watcher ends the rest.
    const quint64 session = m_session;
    for (const QUrl &url : taken) {
        if (m_session != session)
            return;
        m_onNew(url);
    }
    if (m_session != session)
        return;
    m_onChange();
    if (rescan)
        scheduleScan();
}

void ScreenshotWatcher::onFolderEvent(int watch, quint32 mask) {
    if (watch == -1) { // the event queue overflowed: list the whole folder again
        if (!m_dirtySince)
            m_dirtySince = ++m_lastToken;
        scheduleScan();
        return;
    }
    if (!m_source || *m_source != watch)
        return;
    if (!m_dirtySince)
        m_dirtySince = ++m_lastToken;
    if (mask & folderGone) {
        disconnectSource();
        report(false);
    }
    scheduleScan();
}

void ScreenshotWatcher::onFilesFinished(int watch, const QStringList &names) {
    if (!m_session || !m_source || *m_source != watch)
        return;
    const quint64 token = ++m_lastToken;
    bool any = false;
    for (const QString &name : names) {
        if (!hasImageExtension(name) || name.startsWith(u'.'))
            continue;
        m_finished.insert(m_path.endsWith(u'/') ? m_path + name : m_path + u'/' + name, token);
        any = true;
    }
    if (any)
        scan(true); // at once; a listing in flight leaves them to the next look
}

void ScreenshotWatcher::disconnectSource() {
    if (m_source)
        releaseWatch(*m_source);
    m_source.reset();
}

void ScreenshotWatcher::releaseWatch(int watch) {
    FolderLister *lister = m_lister;
    QMetaObject::invokeMethod(
        lister, [lister, watch] { lister->release(watch); }, Qt::QueuedConnection);
}

void ScreenshotWatcher::report(bool available) {
    m_available = available;
    if (onAvailability)
        onAvailability(available);
}
