#pragma once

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

} // namespace BackgroundThread
