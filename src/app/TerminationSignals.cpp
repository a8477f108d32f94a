#include "TerminationSignals.h"

#include "Log.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
QSocketNotifier *notifier = nullptr;
std::function<void()> currentHandler;
constexpr int caughtSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::function<void()> exitStep;
std::thread::id exitStepThread;
bool exitHandlerRegistered = false;

void runExitStep() {
    if (!exitStep || std::this_thread::get_id() != exitStepThread)
        return;
    // Taken out first: a step that itself ends in exit() must not run again.
    const std::function<void()> step = std::move(exitStep);
    exitStep = nullptr;
    step();
}

void onSignal(int signal) {
    const char byte = char(signal);
    // Only async-signal-safe work here: one byte into the pipe.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void TerminationSignals::install(std::function<void()> handler) {
    currentHandler = std::move(handler);
    if (notifier)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        qCWarning(lcInstance) << "Termination signals cannot be caught: socketpair failed";
        return;
    }
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        if (currentHandler)
            currentHandler();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : caughtSignals)
        ::sigaction(signal, &action, nullptr);
}

void TerminationSignals::uninstall() {
    currentHandler = nullptr;
    for (const int signal : caughtSignals)
        ::signal(signal, SIG_DFL);
    delete notifier;
    notifier = nullptr;
    for (int &fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::armAtExit(std::function<void()> step) {
    exitStep = std::move(step);
    exitStepThread = std::this_thread::get_id();
    if (exitHandlerRegistered)
        return;
    if (std::atexit(runExitStep) != 0) {
        qCWarning(lcInstance) << "The display-loss restore cannot be armed: atexit failed";
        return;
    }
    exitHandlerRegistered = true;
}

void TerminationSignals::disarmAtExit() {
    exitStep = nullptr;
}
