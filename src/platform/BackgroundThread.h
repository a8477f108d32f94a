#pragma once

// Work that runs beside the user interface (decoding received images, making thumbnails, writing received
// images) yields the processor to it: the thread that calls this gets a lower scheduling weight, so the main
// thread, which paints the shelf, wins a core whenever both want one. Qt's thread priorities below normal do
// nothing for ordinary Linux threads; a thread's nice value does. It cannot be raised again by an ordinary
// user, so it is set only on threads the caller owns for such work, never on Qt's global pool.
namespace BackgroundThread {

inline constexpr int niceIncrement = 10; // the nice value such threads run at, above the process's own

// Lowers the calling thread's priority (once; later calls change nothing). False when the system refused.
bool yieldToInterface();

// The calling thread's nice value.
int niceValue();

} // namespace BackgroundThread
