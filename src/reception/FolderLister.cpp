#include "FolderLister.h"

#include "FileErrors.h"
#include "ImageCompleteness.h"
#include "Log.h"
#include "ScreenshotWatcher.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

namespace {

// Folder events that make the watcher look again, and those that say the folder itself went away.
constexpr quint32 watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A name that is not valid UTF-8 cannot be handed on as a path (it would come back as another name), so its
// file is skipped; the log says so once per name rather than at every look.
void reportUnreadableName(const QString &folder, const QByteArray &name) {
    constexpr qsizetype maxRemembered = 1000;
    static QMutex mutex;
    static QSet<QByteArray> reported;
    const QByteArray key = QFile::encodeName(folder) + '/' + name;
    {
        const QMutexLocker lock(&mutex);
        if (reported.contains(key) || reported.size() >= maxRemembered)
            return;
        reported.insert(key);
    }
    qCWarning(lcWatcher).noquote() << "Folder watcher: skipping"
                                   << QString::fromLatin1(key.toPercentEncoding("/"))
                                   << "because its name is not valid UTF-8; rename it to receive it";
}

qint64 nanoseconds(const struct statx_timestamp &t) {
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

FolderLister::FolderLister(QObject *parent)
    : QObject(parent) {}

FolderLister::~FolderLister() {
    if (m_inotify >= 0)
        ::close(m_inotify);
}

Result<QStringList> FolderLister::readFolder(const QString &folder) {
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return Failure::fromErrno(QStringLiteral("list folder"), errno);
    QStringList paths;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            const QString name = QFile::decodeName(entry->d_name);
            if (QFile::encodeName(name) == entry->d_name)
                paths << prefix + name;
            else
                reportUnreadableName(folder, entry->d_name);
        }
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return Failure::fromErrno(QStringLiteral("list folder"), error);
    return paths;
}

std::optional<ListedFile> FolderLister::examine(const QString &path) {
    struct statx info {};
    const unsigned wanted = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_STATX_SYNC_AS_STAT, wanted, &info) != 0)
        return std::nullopt;
    if (!(info.stx_mask & STATX_TYPE) || !S_ISREG(info.stx_mode))
        return std::nullopt;
    if (!(info.stx_mask & STATX_SIZE) || !(info.stx_mask & STATX_MTIME))
        return std::nullopt;
    ListedFile file;
    file.path = path;
    file.stamp = {qint64(info.stx_size), nanoseconds(info.stx_mtime)};
    file.createdNs = (info.stx_mask & STATX_BTIME) ? nanoseconds(info.stx_btime) : LLONG_MIN;
    return file;
}

ListedFile FolderLister::classified(ListedFile file, const ListRequest &request) const {
    const QString &path = file.path;
    file.candidate =
        ScreenshotWatcher::hasImageExtension(path) && (!request.onlyTagged || hasScreenCaptureTag(path));
    if (file.candidate) {
        const auto known = request.known.constFind(path);
        if (known != request.known.cend() && known.value() == file.stamp)
            file.complete = false;
        else if (request.firstScan && file.createdNs < request.launchNs)
            file.complete = false;
        else
            file.complete = isCompleteImageFile(path);
    }
    return file;
}

FolderStamp FolderLister::folderStamp(const QString &folder) {
    struct statx info {};
    const unsigned wanted = STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME;
    if (::statx(AT_FDCWD, QFile::encodeName(folder).constData(), AT_STATX_SYNC_AS_STAT, wanted, &info) != 0)
        return {};
    if (!S_ISDIR(info.stx_mode)) {
        errno = ENOTDIR;
        return {};
    }
    FolderStamp stamp;
    stamp.valid = true;
    stamp.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
    stamp.inode = info.stx_ino;
    stamp.modifiedNs = nanoseconds(info.stx_mtime);
    stamp.changedNs = nanoseconds(info.stx_ctime);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    const auto window = qint64(racyWindow * 1e9);
    stamp.racy = std::abs(nowNs - stamp.modifiedNs) < window || std::abs(nowNs - stamp.changedNs) < window;
    return stamp;
}

bool FolderLister::inotifySeesEveryChange(qint64 fileSystemType) {
    switch (quint32(fileSystemType)) {
    case 0x6969u:     // NFS
    case 0x517Bu:     // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case 0x65735546u: // FUSE (sshfs, GVfs, cloud drives, ...)
    case 0x01021997u: // 9P (virtual machine shares)
    case 0x00C36400u: // Ceph
    case 0x5346414Fu: // AFS
    case 0x6B414653u: // kAFS
    case 0x73757245u: // Coda
    case 0x564Cu:     // NCP
    case 0x47504653u: // GPFS
    case 0x013111A8u: // IBRIX
    case 0x0BD00BD0u: // Lustre
    case 0x19830326u: // FhGFS / BeeGFS
    case 0x786F4256u: // VirtualBox shared folders
        return false;
    default:
        return true;
    }
}

bool FolderLister::eventsComplete(const QString &folder) const {
    if (m_seams.eventsComplete)
        return *m_seams.eventsComplete;
    struct statfs info {};
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false; // unknown: keep listing now and then
    return inotifySeesEveryChange(qint64(info.f_type));
}

void FolderLister::list(ListRequest request) {
    if (m_seams.lookStarting)
        m_seams.lookStarting();
    auto outcome = std::make_shared<ListOutcome>(look(request));
    request = ListRequest{};
    Q_EMIT listed(outcome);
}

ListOutcome FolderLister::look(const ListRequest &request) {
    ListOutcome outcome;
    outcome.session = request.session;
    outcome.reading = request.reading;
    outcome.connect = request.connect;

    if (request.only) {
        // A quick look: the folder must still be there; only the named files are examined, unless the
        // folder itself changed since its last whole listing.
        const FolderStamp stamp = folderStamp(request.folder);
        if (!stamp.valid) {
            const int error = errno;
            outcome.listingDenied = error == EACCES || error == EPERM;
            outcome.failure = Failure::fromErrno(QStringLiteral("examine folder"), error ? error : ENOTDIR);
            return outcome;
        }
        if (stamp.unchangedSince(request.folderStamp)) {
            outcome.only = request.only;
            outcome.folderStamp = request.folderStamp;
            QList<ListedFile> entries;
            for (const QString &path : *request.only) {
                if (std::optional<ListedFile> file = examine(path)) {
                    ListedFile listed = classified(std::move(*file), request);
                    if (listed.candidate)
                        entries << std::move(listed);
                } else {
                    outcome.vanished << path;
                }
            }
            outcome.entries = std::move(entries);
            return outcome;
        }
        outcome.folderReplaced = request.folderStamp.valid && !stamp.sameFolder(request.folderStamp);
    }
    listWhole(request, outcome);
    return outcome;
}

void FolderLister::listWhole(const ListRequest &request, ListOutcome &outcome) {
    // The watch comes first: whatever changes after it is reported, so nothing falls between the listing and
    // the watch.
    if (request.connect) {
        Failure failure;
        if (ensureInotify(failure)) {
            const int watch =
                ::inotify_add_watch(m_inotify, QFile::encodeName(request.folder).constData(), watchMask);
            if (watch >= 0) {
                ++m_uses[watch];
                outcome.watch = watch;
            } else {
                failure = Failure::fromErrno(QStringLiteral("watch folder"), errno);
            }
        }
        if (!outcome.watch && (failure.errorNumber == EACCES || failure.errorNumber == EPERM)) {
            outcome.openDenied = true;
            outcome.failure = failure;
            return;
        }
        if (!outcome.watch)
            outcome.failure = failure;
    }
    const FolderStamp stamp = folderStamp(request.folder);
    const Result<QStringList> listing =
        request.readDirectory ? request.readDirectory(request.folder) : readFolder(request.folder);
    if (!listing) {
        if (outcome.watch) {
            release(*outcome.watch);
            outcome.watch.reset();
        }
        outcome.listingDenied = isPermissionError(listing.failure());
        outcome.failure = listing.failure();
        return;
    }
    outcome.folderStamp = stamp;
    outcome.eventsComplete = eventsComplete(request.folder);

    const bool seeding = request.firstScan;
    QHash<QString, FileStamp> seed;
    QList<ListedFile> entries;
    QSet<QString> present;
    present.reserve(listing.value().size());
    for (const QString &path : listing.value()) {
        std::optional<ListedFile> file = examine(path);
        if (!file)
            continue;
        present.insert(path);
        if (seeding && file->createdNs < request.launchNs) {
            seed.insert(path, file->stamp);
            if (!request.askKnownAtStart)
                continue; // known from the start: nothing to decide
        }
        const QHash<QString, FileStamp> &known = seeding ? seed : request.known;
        const auto it = known.constFind(path);
        const bool preexisting = seeding && file->createdNs < request.launchNs;
        if (it != known.cend() && it.value() == file->stamp && !preexisting)
            continue;
        ListedFile listed = classified(std::move(*file), request);
        listed.preexisting = preexisting;
        if (listed.candidate)
            entries << std::move(listed);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ListedFile &a, const ListedFile &b) { return a.createdNs < b.createdNs; });
    outcome.entries = std::move(entries);
    if (seeding) {
        outcome.seed = std::move(seed);
    } else {
        for (auto it = request.known.cbegin(); it != request.known.cend(); ++it)
            if (!present.contains(it.key()))
                outcome.vanished << it.key();
    }
    for (const QString &path : request.tracked)
        if (!present.contains(path) && (seeding || !request.known.contains(path)))
            outcome.vanished << path;
}

void FolderLister::release(int watch) {
    const auto uses = m_uses.find(watch);
    if (uses == m_uses.end())
        return; // the kernel dropped it already (folder deleted)
    if (--uses.value() > 0)
        return;
    m_uses.erase(uses);
    if (m_inotify >= 0)
        ::inotify_rm_watch(m_inotify, watch);
}

bool FolderLister::ensureInotify(Failure &failure) {
    if (m_inotify >= 0)
        return true;
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        failure = Failure::fromErrno(QStringLiteral("start inotify"), errno);
        qCWarning(lcWatcher) << "Folder watcher:" << failure.describe();
        return false;
    }
    m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

void FolderLister::readEvents() {
    alignas(inotify_event) char buffer[16384];
    QHash<int, quint32> masks;
    QHash<int, QStringList> finished;
    QSet<QString> seen; // watch and name, so a name is sent once per read
    QList<int> order;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event)) + event->len;
            if (event->mask & IN_IGNORED)
                m_uses.remove(event->wd); // the kernel removed the watch
            int wd = event->wd;
            quint32 mask = event->mask;
            if (m_seams.eventFate) {
                switch (
                    m_seams.eventFate(mask, event->len > 0 ? QFile::decodeName(event->name) : QString())) {
                case EventFate::Deliver:
                    break;
                case EventFate::Drop:
                    continue;
                case EventFate::Overflow: // as the kernel reports events it had no room for
                    wd = -1;
                    mask = IN_Q_OVERFLOW;
                    break;
                }
            }
            if (!masks.contains(wd))
                order << wd;
            masks[wd] |= mask;
            if (wd < 0)
                continue;
            if ((mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && !(mask & IN_ISDIR) && event->len > 0) {
                const QString name = QFile::decodeName(event->name);
                if (!seen.contains(QString::number(wd) + u'/' + name)) {
                    seen.insert(QString::number(wd) + u'/' + name);
                    finished[wd] << name;
                }
            }
        }
    }
    for (const int watch : order) {
        Q_EMIT folderEvent(watch, masks.value(watch));
        if (finished.contains(watch))
            Q_EMIT filesFinished(watch, finished.value(watch));
    }
}
