#pragma once

#include <functional>

// The application shell's reception actions, handed to the settings, troubleshooting and setup windows. Each
// callback holds the shell weakly and does nothing once it is gone; an empty callback is never called.
struct ReceptionActions {
    // Switches the system screenshot takeover on or off; the reception status then holds the new state.
    std::function<void(bool)> setSystemCapture;
    // Lets the user choose folders to watch; chosen folders are authorized and appended to the settings.
    std::function<void()> addFolder;
    // While clipboard receiving is on, puts a test image on the receiving clipboard and checks it at once.
    std::function<void()> copyTest;
    // Inspects the receiving clipboard and writes the result into the reception status's clipboard check.
    std::function<void()> checkClipboard;
    // Shows the shelf with keyboard control and clears the pending counts.
    std::function<void()> showShelf;
};

// Calls a callback when it is set.
template <typename F, typename... Args> void callIfSet(const F &callback, Args &&...args) {
    if (callback)
        callback(std::forward<Args>(args)...);
}
