#include "MainThread.h"

#include "Log.h"

#include <cstdlib>

namespace MainThread {

void violated(const char *function) {
    const QThread *thread = QThread::currentThread();
    qCCritical(lcThreads).noquote() << "Thread check: main thread only:" << function << "was called on thread"
                                    << (thread && !thread->objectName().isEmpty()
                                            ? thread->objectName()
                                            : QStringLiteral("(unnamed)"));
    std::abort();
}

} // namespace MainThread
