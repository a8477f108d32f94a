#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// Other running copies of the program: same user, same executable name, same data folder, not running the
// smoke test. A copy that keeps its data elsewhere (another HOME or XDG_DATA_HOME) is a separate installation
// and never offered to quit.
class RunningCopies {
public:
    virtual ~RunningCopies() = default;
    virtual QList<pid_t> others() const = 0;
    virtual void terminate(pid_t pid) = 0;
    virtual bool isTerminated(pid_t pid) const = 0;
};

// Reads /proc; terminates with SIGTERM.
class ProcRunningCopies final : public RunningCopies {
public:
    QList<pid_t> others() const override;
    void terminate(pid_t pid) override;
    bool isTerminated(pid_t pid) const override;

    // The data folder a process with this environment block (NUL-separated "NAME=value" entries, as in
    // /proc/<pid>/environ) uses: XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. Empty
    // when neither can be told.
    static QString dataFolderOf(const QByteArray &environment);
    // The same for a running process; empty when its environment cannot be read.
    static QString dataFolderOf(pid_t pid);
    // Whether two data folders are the same folder (symbolic links resolved where they exist).
    static bool sameFolder(const QString &a, const QString &b);
};
