#include "BackgroundThread.h"

#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace BackgroundThread {

namespace {
thread_local bool lowered = false;
} // namespace

int niceValue() {
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(gettid())); // Linux: the nice value of this thread alone
}

bool yieldToInterface() {
    if (lowered)
        return true;
    errno = 0;
    const int process = getpriority(PRIO_PROCESS, id_t(getpid())); // the main thread's
    const int target = std::min(process + niceIncrement, 19);
    if (setpriority(PRIO_PROCESS, id_t(gettid()), target) != 0) {
        qCInfo(lcThreads) << "Background thread: could not lower its priority:" << std::strerror(errno);
        return false;
    }
    lowered = true;
    return true;
}

} // namespace BackgroundThread
