#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// File-system calls on folders that may stop answering (a network share, a paused FUSE mount). Each call runs
// on a thread of its own while the caller waits at most a deadline; a call that is not back by then is left
// to finish whenever it can, and its folder counts as stuck until it does: further calls on paths in that
// folder or below it give up at once instead of waiting again, so one dead share costs its caller one
// deadline, not one per call. The answer of a call that gave up is "unanswered", never a guess.
//
// Callable from any thread; the stuck folders are known process-wide.
namespace SlowFolders {

// How long a caller waits for a call on a folder outside the program's own folders.
inline constexpr double deadline = 0.25;

// What examining a file found.
enum class FileState {
    present,    // there (of whatever kind)
    absent,     // no such file
    denied,     // the system refused to look (EACCES, EPERM)
    unanswered, // the folder did not answer within the deadline, or is stuck
};

using Examine = std::function<FileState(const QString &path)>;

// The built-in examination: stat(2), classified.
FileState examineFile(const QString &path);

// Examines every path, one thread per folder, all of them within one deadline; one answer per path, in order.
// `examine` defaults to examineFile.
QList<FileState> examineAll(const QStringList &paths, const Examine &examine = {}, double seconds = deadline);

// Runs `job`, which depends on `folder` answering, on a thread of its own and waits for it at most
// `seconds`. False when it gave up (the job still runs to its end, on its own) or when the folder is stuck
// (the job never runs).
bool run(const QString &folder, std::function<void()> job, double seconds = deadline);

// `run` for a value: nothing when it gave up.
template <typename T>
std::optional<T> call(const QString &folder, std::function<T()> job, double seconds = deadline) {
    auto result = std::make_shared<std::optional<T>>();
    if (!run(
            folder, [result, job = std::move(job)] { *result = job(); }, seconds))
        return std::nullopt;
    return std::move(*result);
}

// Whether a call depending on this folder (or file) would give up at once: it is, or lies in, a folder with
// a call still outstanding.
bool isStuck(const QString &path);
// The folders with calls still outstanding.
QStringList stuckFolders();

// The folder a call on the file `path` depends on: its parent, textually (nothing is touched).
QString folderOf(const QString &path);

} // namespace SlowFolders
