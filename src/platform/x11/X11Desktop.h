#pragma once

#include "DesktopWatch.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSet>

#include <cstdint>
#include <memory>

class QSocketNotifier;
class WheelGrab;
struct xcb_connection_t;

// The desktop watch of an X session, from the X server's own notifications on a connection of its own: which
// windows are in full-screen state (the window manager's client list and each client's _NET_WM_STATE, per
// screen), when the active window or the stacking of windows changes, and every press of the left or right
// button anywhere (XInput2 raw events on the root window, which need no grab). Nothing is polled: atoms are
// interned once, and the state is read again only after a root or client property change says it moved.
class X11Desktop final : public DesktopWatch {
    Q_OBJECT
public:
    // None when there is no X server to talk to.
    static std::unique_ptr<X11Desktop> open();
    ~X11Desktop() override;

    // Whether a full-screen window covers the centre of this screen geometry (logical pixels).
    bool isFullScreen(const QRect &screenGeometry) const override;
    // Whether button presses are reported (the server has XInput 2).
    bool reportsButtons() const override { return m_xinputOpcode != 0; }
    // Reports pointer motion (pointerMoved) while on; off by default. Needs XInput 2.
    void setReportsMotion(bool on) override;
    bool reportsMotion() const { return m_reportsMotion; }
    // The full-screen windows' frames on the root window, in device pixels.
    const QList<QRect> &fullScreenFrames() const { return m_fullScreen; }
    // The frames of the desktop's docks (panels, tray hosts: _NET_WM_WINDOW_TYPE_DOCK) on the root window, in
    // device pixels. A dock that reserves no space lies where the shelf goes; the shelf leaves it uncovered.
    QList<QRect> dockFrames() const override { return m_docks; }

    // Takes the mouse wheel over an area of the screen (root coordinates, device pixels) where the shelf
    // lets clicks through to the windows below: the wheel there is reported (wheelTurned), every other
    // wheel turn and every click goes on as if nothing had looked at it (see WheelGrab). An empty area
    // takes nothing.
    void setWheelArea(const QRegion &area) override;
    QRegion wheelArea() const override { return m_wheelArea; }
    // Whether the wheel is taken now (false when another program holds the wheel on the root window).
    bool takesWheel() const;

private:
    explicit X11Desktop(xcb_connection_t *connection);
    bool setUp();
    void readEvents();
    void handle(void *event); // one xcb_generic_event_t
    void scheduleRescan();
    void rescan();
    bool windowManagerAlive();
    void selectRawEvents();

    xcb_connection_t *m_connection;
    std::uint32_t m_root = 0;
    QSocketNotifier *m_notifier = nullptr;
    std::uint8_t m_xinputOpcode = 0;
    bool m_rescanPending = false;
    bool m_reportsMotion = false;
    QSet<std::uint32_t> m_watched; // client windows whose property changes we receive
    QList<QRect> m_fullScreen;
    QList<QRect> m_docks;
    QRegion m_wheelArea;
    std::unique_ptr<WheelGrab> m_wheel; // made when the wheel is first wanted
    bool m_wheelUnavailable = false;
    struct Atoms {
        std::uint32_t activeWindow = 0, clientList = 0, clientListStacking = 0, wmState = 0,
                      wmStateFullScreen = 0, wmStateHidden = 0, supportingWmCheck = 0, windowType = 0,
                      windowTypeDock = 0;
    } m_atoms;
};
