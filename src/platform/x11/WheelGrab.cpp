#include "WheelGrab.h"

#include "Log.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace {
constexpr std::uint8_t firstWheelButton = 4, lastWheelButton = 7;
} // namespace

std::unique_ptr<WheelGrab> WheelGrab::open() {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        qCWarning(lcDesktop) << "Taking the wheel between the cards failed: no connection to the X server";
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcDesktop) << "Taking the wheel between the cards failed: no wake-up pipe";
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<WheelGrab>(new WheelGrab(connection, wake[0], wake[1]));
}

WheelGrab::WheelGrab(xcb_connection_t *connection, int wakeRead, int wakeWrite)
    : m_connection(connection)
    , m_wakeRead(wakeRead)
    , m_wakeWrite(wakeWrite) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_thread = std::thread([this] { run(); });
}

WheelGrab::~WheelGrab() {
    m_stop = true;
    wake();
    m_thread.join();
    // Closing the connection also ends the grabs.
    xcb_disconnect(m_connection);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void WheelGrab::setArea(const QRegion &area) {
    {
        const std::lock_guard<std::mutex> lock(m_areaLock);
        m_area = area;
    }
    grab(!area.isEmpty());
}

QRegion WheelGrab::area() const {
    const std::lock_guard<std::mutex> lock(m_areaLock);
    return m_area;
}

void WheelGrab::grab(bool on) {
    if (on == m_grabbed || (on && m_refused))
        return;
    xcb_connection_t *c = m_connection;
    for (std::uint8_t button = firstWheelButton; button <= lastWheelButton; ++button) {
        if (!on) {
            xcb_ungrab_button(c, button, m_root, XCB_MOD_MASK_ANY);
            continue;
        }
        const xcb_void_cookie_t cookie = xcb_grab_button_checked(
            c, 0, m_root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_SYNC,
            XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, button, XCB_MOD_MASK_ANY);
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            qCWarning(lcDesktop) << "Taking the wheel between the cards failed: button" << button
                                 << "is held by another program (X error" << error->error_code
                                 << "); the wheel scrolls the shelf only over its cards";
            std::free(error);
            for (std::uint8_t taken = firstWheelButton; taken < button; ++taken)
                xcb_ungrab_button(c, taken, m_root, XCB_MOD_MASK_ANY);
            m_refused = true;
            break;
        }
    }
    m_grabbed = on && !m_refused;
    xcb_flush(c);
    // The check above read the socket: a turn that came meanwhile waits in the queue, and the pointer with
    // it.
    wake();
}

void WheelGrab::wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
}

void WheelGrab::run() {
    pollfd watched[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    while (!m_stop) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            answer(event);
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            qCWarning(lcDesktop)
                << "Taking the wheel between the cards stopped: the connection to the X server broke";
            return;
        }
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        char drained[64];
        while (::read(m_wakeRead, drained, sizeof drained) > 0) {
        }
    }
}

void WheelGrab::answer(void *raw) {
    const auto *event = static_cast<xcb_generic_event_t *>(raw);
    if ((event->response_type & ~0x80) != XCB_BUTTON_PRESS)
        return; // the releases of turns that were taken
    // Every press must be answered, or the pointer stays frozen for the whole desktop.
    const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(event);
    const QPoint position(press->root_x, press->root_y);
    const bool wheel = press->detail >= firstWheelButton && press->detail <= lastWheelButton;
    const bool take = wheel && area().contains(position);
    xcb_allow_events(m_connection, take ? XCB_ALLOW_ASYNC_POINTER : XCB_ALLOW_REPLAY_POINTER, press->time);
    xcb_flush(m_connection);
    if (take)
        emit turned(press->detail, position);
}
