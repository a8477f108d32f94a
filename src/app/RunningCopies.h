#pragma once

#include <QList>

#include <sys/types.h>

// Other running copies of the program: same user, same executable name, not running the smoke test.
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
};
