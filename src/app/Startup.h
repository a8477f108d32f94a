#pragma once

#include "InstanceLock.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class InstanceChannel;
class RunningCopies;
class StartupAlerts;

// What the start-up before the application loop needs from its surroundings.
struct StartupEnvironment {
    QStringList arguments; // the whole command line, program path included
    QString lockPath;
    StartupAlerts *alerts = nullptr;
    InstanceChannel *channel = nullptr;
    RunningCopies *copies = nullptr;
    Clock *clock = nullptr;
    // Lets events run for a short slice while older copies quit.
    std::function<void(int milliseconds)> waitSlice;
};

struct StartupOutcome {
    // Present when the process must end now with this status.
    std::optional<int> exitStatus;
    // The single-instance lock, held for as long as the program runs (absent in the smoke test).
    std::shared_ptr<InstanceLock> lock;
};

// How long older copies get to quit, and how often they are asked.
inline constexpr double olderCopiesGraceSeconds = 5;
inline constexpr int olderCopiesPollMilliseconds = 100;

// Takes the single-instance lock, hands over to a running copy, or offers to quit older copies.
StartupOutcome prepareStartup(const StartupEnvironment &environment);

// "instance.lock" beside the inbox folder, in the application's data folder.
QString defaultLockPath();
