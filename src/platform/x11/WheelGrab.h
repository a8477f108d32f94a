#pragma once

#include <QObject>
#include <QPoint>
#include <QRegion>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

struct xcb_connection_t;

// Takes the mouse wheel over an area of the screen, leaving every click and every other wheel turn to the
// windows under the pointer. X11 routes a wheel turn like a click, by the input shape, so this is a
// synchronous grab of the wheel buttons on the root window: the server holds the pointer until each turn is
// answered, taken or replayed (handed on as if no grab had been there). The answers come from a thread of
// its own on a connection of its own, so a busy interface thread never holds up the desktop's pointer.
class WheelGrab : public QObject {
    Q_OBJECT
public:
    // None when there is no X server.
    static std::unique_ptr<WheelGrab> open();
    ~WheelGrab() override;

    // The area in root coordinates (device pixels); empty: nothing is grabbed. Main thread.
    void setArea(const QRegion &area);
    QRegion area() const;
    // Whether the wheel buttons are grabbed now (false when another program holds them on the root window).
    bool grabbed() const { return m_grabbed; }

signals:
    // A turn over the area: button 4 up, 5 down, 6 left, 7 right, at a root position in device pixels.
    // Emitted from the answering thread; connections to objects of other threads are queued.
    void turned(int button, QPoint position);

private:
    WheelGrab(xcb_connection_t *connection, int wakeRead, int wakeWrite);
    void grab(bool on);
    void wake();
    void run();
    void answer(void *event); // one xcb_generic_event_t

    xcb_connection_t *m_connection;
    std::uint32_t m_root = 0;
    int m_wakeRead, m_wakeWrite;
    mutable std::mutex m_areaLock;
    QRegion m_area;
    bool m_grabbed = false;
    bool m_refused = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
