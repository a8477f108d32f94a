#pragma once

#include "MainThread.h"

#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Work that may wait (thumbnails of stored cards and reloads) yields the processor to the user interface: the
// thread that calls this gets a lower scheduling weight, so the main thread, which paints the shelf, wins a
// core whenever both want one. Qt's thread priorities below normal do nothing for ordinary Linux threads; a
// thread's nice value does. It cannot be raised again by an ordinary user, so it is set only on threads the
// caller owns for such work, never on Qt's global pool. Received images are not decoded at a lower priority:
// on a busy machine that would hold back the arrival of a new screenshot.
namespace BackgroundThread {

inline constexpr int niceIncrement = 10; // the nice value such threads run at, above the process's own

// Lowers the calling thread's priority (once; later calls change nothing). False when the system refused.
bool yieldToInterface();

// The calling thread's nice value.
int niceValue();

// The one way to move work off the main thread and report back. Runs work() on pool and then, on the main
// thread, done(owner, what work returned) (done(owner) when work returns nothing) if owner still exists by
// then; once owner has gone the result is dropped. work runs on copies of its inputs and touches nothing
// shared; a failure is part of what it returns (a Result or Status), so done hears of it like of a success.
// Called on the main thread, with owner a QObject of the main thread.
template <typename T, typename Work, typename Done>
void run(QThreadPool &pool, T *owner, Work work, Done done) {
    // Held by pointer, as the pool takes only copyable tasks: work ends on the pool's thread, done is handed
    // on to the main thread and ends there.
    pool.start([guard = QPointer<T>(owner), work = std::make_shared<Work>(std::move(work)),
                done = std::make_shared<Done>(std::move(done))]() mutable {
        using Returned = std::invoke_result_t<Work &>;
        if constexpr (std::is_void_v<Returned>) {
            std::invoke(*work);
            MainThread::post(guard, [done = std::move(done)](T &alive) { std::invoke(*done, alive); });
        } else {
            MainThread::post(guard, [done = std::move(done), result = Returned(std::invoke(*work))](
                                        T &alive) mutable { std::invoke(*done, alive, std::move(result)); });
        }
    });
}

// The same on Qt's global pool.
template <typename T, typename Work, typename Done> void run(T *owner, Work work, Done done) {
    run(*QThreadPool::globalInstance(), owner, std::move(work), std::move(done));
}

} // namespace BackgroundThread
