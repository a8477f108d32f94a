#pragma once

#include <functional>

// SIGTERM, SIGINT and SIGHUP are caught and handed to the main event loop, so the handler runs between two
// passes of the loop and never interrupts other code.
namespace TerminationSignals {
void install(std::function<void()> handler);
void uninstall();

// A step that must run before the process ends however it ends through exit(): Qt's X11 platform calls
// exit(1) when the display connection breaks (a logout, the X server killed), without returning to the event
// loop or emitting aboutToQuit. The step runs once, from an exit handler, and only on the thread that armed
// it (the main thread; the model it touches lives there). A normal quit, which did the step itself, disarms
// it first.
void armAtExit(std::function<void()> step);
void disarmAtExit();
} // namespace TerminationSignals
