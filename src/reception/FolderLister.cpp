#include "FolderLister.h"

#include "FileErrors.h"
#include "ImageCompleteness.h"
#include "Log.h"
#include "ScreenshotWatcher.h"

#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folder events that make the watcher look again, and those that say the folder itself went away.
constexpr quint32 watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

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
        if (entry->d_name[0] != '.')
            paths << prefix + QFile::decodeName(entry->d_name);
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

void FolderLister::list(const ListRequest &request) {
    ListOutcome outcome;
    outcome.session = request.session;
    outcome.reading = request.reading;
    outcome.connect = request.connect;

    if (request.only) {
        // A quick look: the folder must still be there; only the named files are examined.
        outcome.only = request.only;
        struct stat folder {};
        if (::stat(QFile::encodeName(request.folder).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
            const int error = errno;
            outcome.listingDenied = error == EACCES || error == EPERM;
            outcome.failure = Failure::fromErrno(QStringLiteral("examine folder"), error ? error : ENOTDIR);
            Q_EMIT listed(outcome);
            return;
        }
        QList<ListedFile> entries;
        for (const QString &path : *request.only)
            if (std::optional<ListedFile> file = examine(path))
                entries << classified(std::move(*file), request);
        outcome.entries = std::move(entries);
        Q_EMIT listed(outcome);
        return;
    }

    const Result<QStringList> listing =
        request.readDirectory ? request.readDirectory(request.folder) : readFolder(request.folder);
    if (!listing) {
        outcome.listingDenied = isPermissionError(listing.failure());
        outcome.failure = listing.failure();
        Q_EMIT listed(outcome);
        return;
    }

    QList<ListedFile> entries;
    entries.reserve(listing.value().size());
    for (const QString &path : listing.value())
        if (std::optional<ListedFile> file = examine(path))
            entries << classified(std::move(*file), request);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ListedFile &a, const ListedFile &b) { return a.createdNs < b.createdNs; });
    outcome.entries = std::move(entries);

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
        if (!outcome.watch) {
            outcome.openDenied = failure.errorNumber == EACCES || failure.errorNumber == EPERM;
            outcome.failure = failure;
        }
    }
    Q_EMIT listed(outcome);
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
        qCWarning(lcLine) << "Folder watcher:" << failure.describe();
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
            if (!masks.contains(event->wd))
                order << event->wd;
            masks[event->wd] |= event->mask;
            if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && !(event->mask & IN_ISDIR) &&
                event->len > 0) {
                const QString name = QFile::decodeName(event->name);
                if (!seen.contains(QString::number(event->wd) + u'/' + name)) {
                    seen.insert(QString::number(event->wd) + u'/' + name);
                    finished[event->wd] << name;
                }
            }
            if (event->mask & IN_IGNORED)
                m_uses.remove(event->wd); // the kernel removed the watch
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    for (const int watch : order) {
        Q_EMIT folderEvent(watch, masks.value(watch));
        if (finished.contains(watch))
            Q_EMIT filesFinished(watch, finished.value(watch));
    }
}
