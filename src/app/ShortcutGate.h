#pragma once

#include <chrono>
#include <limits>

// Drops a firing of a shortcut that follows the previously admitted one by less than minimumInterval. Times
// are seconds of a monotonic clock (uptimeSeconds()), so clock changes do not matter.
struct ShortcutGate {
    static constexpr double minimumInterval = 0.15;

    double last = std::numeric_limits<double>::lowest(); // the first firing is always admitted

    bool admit(double now) {
        if (now - last < minimumInterval)
            return false;
        last = now;
        return true;
    }
    bool admit() { return admit(uptimeSeconds()); }

    static double uptimeSeconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};
