#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <type_traits>
#include <utility>

// The thread rules of the program, checked and served in one place.
//
// VORMELIC_MAIN_THREAD_ONLY() stands first in every entry point of a class documented "Main thread only". With
// the CMake option VORMELIC_THREAD_CHECKS (on by default, also in release builds) a call from another thread
// logs the function's name and ends the process, so a wrong thread shows in the first test that takes it
// instead of as a rare race in the field. Without the option it compiles to nothing.
//
// MainThread::post() and MainThread::guarded() are the one way back onto the main thread and the one way to
// hand out a callback that outlives its owner: both carry their own lifetime guard. Work that runs elsewhere
// and reports back goes through BackgroundThread::run() (BackgroundThread.h), which reports through post().
namespace MainThread {

// True on the thread the application object lives on, and before there is an application object.
inline bool isCurrent() {
    const QCoreApplication *app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

// Logs the violation with the function's name and aborts.
[[noreturn]] void violated(const char *function);

// What a guarded callback does once its owner has gone when no other path is given: nothing, and a callback
// that returns a value returns an empty one.
struct Nothing {};

// Runs work on the main thread's event loop if owner still exists by then; callable from any thread. owner
// must be a QObject of the main thread, guarded where the caller still knows it is alive.
template <typename T, typename Work> void post(const QPointer<T> &owner, Work &&work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, work = std::forward<Work>(work)]() mutable {
            if (T *alive = owner.data())
                std::invoke(work, *alive);
        },
        Qt::QueuedConnection);
}

// A callback that calls work with owner while owner exists, and once owner has gone calls gone with the same
// arguments (when given) or does nothing and returns an empty value: for the callbacks one object hands
// another that may outlive it. work is a member function of T or a callable taking T & first; the callback
// takes whatever arguments work takes after that and returns what work returns.
template <typename T, typename Work, typename Gone = Nothing>
auto guarded(T *owner, Work work, Gone gone = {}) {
    // Constrained, so that Qt's connect() can count the arguments work takes.
    return [self = QPointer<T>(owner), work = std::move(work),
            gone = std::move(gone)]<typename... Arguments>(Arguments &&...arguments)
        requires std::is_invocable_v<const Work &, T &, Arguments...>
    {
        using Returned = std::invoke_result_t<const Work &, T &, Arguments...>;
        if (T *alive = self.data())
            return std::invoke(work, *alive, std::forward<Arguments>(arguments)...);
        if constexpr (!std::is_same_v<Gone, Nothing>)
            return static_cast<Returned>(std::invoke(gone, std::forward<Arguments>(arguments)...));
        else if constexpr (!std::is_void_v<Returned>)
            return Returned{};
    };
}

} // namespace MainThread

#if VORMELIC_THREAD_CHECKS
#define VORMELIC_MAIN_THREAD_ONLY()                                                                           \
    do {                                                                                                      \
        if (!MainThread::isCurrent())                                                                         \
            MainThread::violated(Q_FUNC_INFO);                                                                \
    } while (false)
#else
#define VORMELIC_MAIN_THREAD_ONLY()                                                                           \
    do {                                                                                                      \
    } while (false)
#endif
