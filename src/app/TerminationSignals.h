#pragma once

#include <functional>

// SIGTERM, SIGINT and SIGHUP are caught and handed to the main event loop, so the handler runs between two
// passes of the loop and never interrupts other code.
namespace TerminationSignals {
void install(std::function<void()> handler);
void uninstall();
} // namespace TerminationSignals
