#pragma once

#include <QtGlobal>

// Tests that need an X server skip with a message when there is none; the test main then runs them offscreen
// (the xcb platform would abort at start).
inline bool x11DisplayMissing() {
    return qEnvironmentVariableIsEmpty("DISPLAY");
}
