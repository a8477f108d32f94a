#include "SlowFolders.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace SlowFolders {
namespace {

// Folders with calls that outlived their deadline, with how many are still outstanding.
std::mutex stuckMutex;
QHash<QString, int> stuck;

void markStuck(const QString &folder) {
    const std::lock_guard lock(stuckMutex);
    ++stuck[folder];
}

void markAnswered(const QString &folder) {
    {
        const std::lock_guard lock(stuckMutex);
        const auto it = stuck.find(folder);
        if (it == stuck.end())
            return;
        if (--it.value() > 0)
            return;
        stuck.erase(it);
    }
    qCInfo(lcWatcher) << "Folder" << folder << "answers again";
}

QString cleanFolder(const QString &folder) {
    return QDir::cleanPath(folder);
}

std::chrono::nanoseconds toDuration(double seconds) {
    return std::chrono::nanoseconds(qint64(seconds * 1e9));
}

// One batch of jobs that a caller waits for together.
struct Batch {
    std::mutex mutex;
    std::condition_variable finished;
    int outstanding = 0;
    bool abandoned = false; // the caller stopped waiting
};

// Starts `job` for `folder` on a detached thread that reports to `batch`; a job that ends after the caller
// gave up clears its folder's stuck mark.
void launch(const std::shared_ptr<Batch> &batch, const QString &folder, std::function<void()> job,
            const std::shared_ptr<bool> &done) {
    std::thread([batch, folder, job = std::move(job), done] {
        job();
        bool late = false;
        {
            const std::lock_guard lock(batch->mutex);
            *done = true;
            --batch->outstanding;
            late = batch->abandoned;
        }
        batch->finished.notify_all();
        if (late)
            markAnswered(folder);
    }).detach();
}

} // namespace

QString folderOf(const QString &path) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

bool isStuck(const QString &path) {
    const QString clean = QDir::cleanPath(path);
    const std::lock_guard lock(stuckMutex);
    for (auto it = stuck.cbegin(); it != stuck.cend(); ++it) {
        const QString &folder = it.key();
        if (clean == folder || folder == u'/' ||
            (clean.startsWith(folder) && clean.at(folder.size()) == u'/'))
            return true;
    }
    return false;
}

QStringList stuckFolders() {
    const std::lock_guard lock(stuckMutex);
    return stuck.keys();
}

FileState examineFile(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return FileState::present;
    if (errno == EACCES || errno == EPERM)
        return FileState::denied;
    return FileState::absent;
}

bool run(const QString &folder, std::function<void()> job, double seconds) {
    const QString key = cleanFolder(folder);
    if (isStuck(key))
        return false;
    auto batch = std::make_shared<Batch>();
    auto done = std::make_shared<bool>(false);
    batch->outstanding = 1;
    launch(batch, key, std::move(job), done);
    std::unique_lock lock(batch->mutex);
    if (batch->finished.wait_for(lock, toDuration(seconds), [&] { return batch->outstanding == 0; }))
        return true;
    batch->abandoned = true;
    markStuck(key);
    qCWarning(lcWatcher) << "Folder" << key << "did not answer within" << seconds << "s";
    return false;
}

QList<FileState> examineAll(const QStringList &paths, const Examine &examine, double seconds) {
    const Examine look = examine ? examine : Examine(examineFile);
    // Paths grouped by folder, each group looked at in order on a thread of its own.
    QHash<QString, QList<qsizetype>> groups;
    QStringList order;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString folder = folderOf(paths[i]);
        auto it = groups.find(folder);
        if (it == groups.end()) {
            it = groups.insert(folder, {});
            order << folder;
        }
        it->append(i);
    }

    auto answers = std::make_shared<QList<FileState>>(paths.size(), FileState::unanswered);
    auto batch = std::make_shared<Batch>();
    QList<std::pair<QString, std::shared_ptr<bool>>> launched;
    for (const QString &folder : std::as_const(order)) {
        if (isStuck(folder))
            continue;
        QStringList groupPaths;
        for (const qsizetype i : groups.value(folder))
            groupPaths << paths[i];
        auto done = std::make_shared<bool>(false);
        {
            const std::lock_guard lock(batch->mutex);
            ++batch->outstanding;
        }
        launched << std::pair{folder, done};
        launch(
            batch, folder,
            [batch, answers, look, groupPaths, indices = groups.value(folder)] {
                QList<FileState> found;
                found.reserve(groupPaths.size());
                for (const QString &path : groupPaths)
                    found << look(path);
                const std::lock_guard lock(batch->mutex);
                if (batch->abandoned)
                    return; // the caller has moved on: its answers are no longer wanted
                for (qsizetype k = 0; k < indices.size(); ++k)
                    (*answers)[indices[k]] = found[k];
            },
            done);
    }

    std::unique_lock lock(batch->mutex);
    if (!batch->finished.wait_for(lock, toDuration(seconds), [&] { return batch->outstanding == 0; })) {
        batch->abandoned = true;
        for (const auto &[folder, done] : std::as_const(launched)) {
            if (*done)
                continue;
            markStuck(folder);
            qCWarning(lcWatcher) << "Folder" << folder << "did not answer within" << seconds << "s";
        }
    }
    return *answers;
}

} // namespace SlowFolders
