#pragma once

#include "WaylandClipboard.h"

#include <memory>

// The Wayland clipboard set through the compositor's data-control protocol (wlroots' zwlr_data_control_v1, in
// sway and KWin), by a client of this program's own on a connection and a thread of its own: the program runs
// on XWayland, and a data-control source needs no surface and no focus.
//
// An offer follows a write of the same contents to the X11 clipboard, and a compositor passes that copy on to
// Wayland itself while an X11 window has the focus (KWin, wlroots). Two owners set at once can leave KWin's
// bridge refusing every X11 paste, so an offer waits bridgeSettleMs first: if the selection
// changes meanwhile (the bridge took the X11 copy, with the same types, or another program copied), it is not
// made. Otherwise it becomes a new data source with all its types, set as the selection of the first seat;
// the source before it is destroyed. Programs that paste ask the source to send one type into a pipe; the
// bytes are written without blocking as the reader takes them, several readers at once, and a reader that
// takes nothing for stalledTransferMs is dropped. A source the compositor cancels (another program copied) is
// destroyed with its data; transfers under way finish. Where there is no Wayland display or no data-control,
// offers are dropped and that is logged once. The thread ends with the object, which the destructor waits
// for.
class DataControlSource final : public WaylandClipboard {
public:
    static constexpr int stalledTransferMs = 30'000;
    static constexpr int bridgeSettleMs = 250;

    // Connects to the display WAYLAND_DISPLAY names, on the client's own thread.
    DataControlSource();
    ~DataControlSource() override;
    DataControlSource(const DataControlSource &) = delete;
    DataControlSource &operator=(const DataControlSource &) = delete;

    void offer(const Representations &representations) override;

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};
