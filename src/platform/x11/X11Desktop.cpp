#include "X11Desktop.h"

#include "Log.h"
#include "WheelGrab.h"
#include "XcbFreed.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

QList<std::uint32_t> windowList(xcb_connection_t *c, std::uint32_t window, std::uint32_t property,
                                std::uint32_t type) {
    Freed<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr)};
    QList<std::uint32_t> values;
    if (!reply || reply->format != 32)
        return values;
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.reply));
    const int count = xcb_get_property_value_length(reply.reply) / 4;
    for (int i = 0; i < count; ++i)
        values << data[i];
    return values;
}
} // namespace

std::unique_ptr<X11Desktop> X11Desktop::open() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        qCWarning(lcDesktop) << "Watching the desktop failed: no connection to the X server";
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11Desktop> desktop(new X11Desktop(connection));
    if (!desktop->setUp())
        return nullptr;
    return desktop;
}

X11Desktop::X11Desktop(xcb_connection_t *connection)
    : m_connection(connection) {}

X11Desktop::~X11Desktop() {
    delete m_notifier;
    xcb_disconnect(m_connection);
}

bool X11Desktop::setUp() {
    xcb_connection_t *c = m_connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    // Every atom once, in one round trip.
    const std::pair<const char *, std::uint32_t *> names[] = {
        {"_NET_ACTIVE_WINDOW", &m_atoms.activeWindow},
        {"_NET_CLIENT_LIST", &m_atoms.clientList},
        {"_NET_CLIENT_LIST_STACKING", &m_atoms.clientListStacking},
        {"_NET_WM_STATE", &m_atoms.wmState},
        {"_NET_WM_STATE_FULLSCREEN", &m_atoms.wmStateFullScreen},
        {"_NET_WM_STATE_HIDDEN", &m_atoms.wmStateHidden},
        {"_NET_SUPPORTING_WM_CHECK", &m_atoms.supportingWmCheck},
        {"_NET_WM_WINDOW_TYPE", &m_atoms.windowType},
        {"_NET_WM_WINDOW_TYPE_DOCK", &m_atoms.windowTypeDock},
    };
    QList<xcb_intern_atom_cookie_t> cookies;
    for (const auto &[name, slot] : names)
        cookies << xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, cookies[i], nullptr)};
        if (!reply) {
            qCWarning(lcDesktop) << "Watching the desktop failed: interning" << names[i].first;
            return false;
        }
        *names[i].second = reply->atom;
    }

    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &rootMask);

    // Raw button presses reach the root window's listeners wherever the click lands, without a grab.
    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (xinput && xinput->present) {
        Freed<xcb_input_xi_query_version_reply_t> version{
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)};
        if (version && version->major_version >= 2) {
            m_xinputOpcode = xinput->major_opcode;
            selectRawEvents();
        }
    }
    if (!m_xinputOpcode)
        qCWarning(lcDesktop) << "The X server has no XInput 2: clicks in the top bar do not hide the shelf";
    xcb_flush(c);

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Desktop::readEvents);
    rescan();
    return true;
}

void X11Desktop::selectRawEvents() {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
               (m_reportsMotion ? XCB_INPUT_XI_EVENT_MASK_RAW_MOTION : 0u)};
    xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
    xcb_flush(m_connection);
}

void X11Desktop::setReportsMotion(bool on) {
    if (on == m_reportsMotion || !m_xinputOpcode)
        return;
    m_reportsMotion = on;
    selectRawEvents();
}

void X11Desktop::setWheelArea(const QRegion &area) {
    if (area == m_wheelArea)
        return;
    m_wheelArea = area;
    if (!m_wheel && !area.isEmpty() && !m_wheelUnavailable) {
        m_wheel = WheelGrab::open();
        m_wheelUnavailable = !m_wheel;
        if (m_wheel)
            connect(m_wheel.get(), &WheelGrab::turned, this, &X11Desktop::wheelTurned);
    }
    if (m_wheel)
        m_wheel->setArea(area);
}

bool X11Desktop::takesWheel() const {
    return m_wheel && m_wheel->grabbed();
}

void X11Desktop::readEvents() {
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(lcDesktop) << "Watching the desktop stopped: the connection to the X server broke";
        m_notifier->setEnabled(false);
        return;
    }
    // A burst of motion makes one report.
    bool moved = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
        if ((event->response_type & ~0x80) == XCB_GE_GENERIC && generic->extension == m_xinputOpcode &&
            generic->event_type == XCB_INPUT_RAW_MOTION)
            moved = true;
        else
            handle(event);
        std::free(event);
    }
    if (moved && m_reportsMotion)
        emit pointerMoved();
}

void X11Desktop::handle(void *raw) {
    auto *event = static_cast<xcb_generic_event_t *>(raw);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type == XCB_GE_GENERIC) {
        const auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
        if (!m_xinputOpcode || generic->extension != m_xinputOpcode)
            return;
        if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            const int button = int(reinterpret_cast<xcb_input_raw_button_press_event_t *>(event)->detail);
            if (button == 1 || button == 3)
                emit buttonPressed(button);
        } else if (generic->event_type == XCB_INPUT_RAW_MOTION && m_reportsMotion) {
            emit pointerMoved();
        }
        return;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notify->window == m_root) {
            if (notify->atom == m_atoms.activeWindow) {
                emit activeWindowChanged();
                scheduleRescan();
            } else if (notify->atom == m_atoms.clientListStacking) {
                emit stackingChanged();
            } else if (notify->atom == m_atoms.clientList || notify->atom == m_atoms.supportingWmCheck) {
                scheduleRescan();
            }
        } else if (notify->atom == m_atoms.wmState) {
            scheduleRescan();
        }
        return;
    }
    if (type == XCB_CONFIGURE_NOTIFY || type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY ||
        type == XCB_MAP_NOTIFY) {
        // A full-screen window or a dock that moves, grows or goes.
        if (!m_fullScreen.isEmpty() || !m_docks.isEmpty() || type == XCB_MAP_NOTIFY)
            scheduleRescan();
    }
}

void X11Desktop::scheduleRescan() {
    // Several notifications of one change make one look.
    if (m_rescanPending)
        return;
    m_rescanPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rescanPending = false;
        rescan();
    });
}

bool X11Desktop::windowManagerAlive() {
    // Root properties outlive a window manager that quit: only trust a live one.
    const QList<std::uint32_t> check =
        windowList(m_connection, m_root, m_atoms.supportingWmCheck, XCB_ATOM_WINDOW);
    if (check.isEmpty() || !check.first())
        return false;
    const QList<std::uint32_t> again =
        windowList(m_connection, check.first(), m_atoms.supportingWmCheck, XCB_ATOM_WINDOW);
    return !again.isEmpty() && again.first() == check.first();
}

void X11Desktop::rescan() {
    xcb_connection_t *c = m_connection;
    QList<QRect> frames;
    const QList<std::uint32_t> clients = windowManagerAlive()
                                             ? windowList(c, m_root, m_atoms.clientList, XCB_ATOM_WINDOW)
                                             : QList<std::uint32_t>();
    // Each client's state changes come to us as well, from the moment it is listed.
    const std::uint32_t clientMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    QSet<std::uint32_t> listed;
    for (const std::uint32_t client : clients) {
        listed.insert(client);
        if (!m_watched.contains(client))
            xcb_change_window_attributes(c, client, XCB_CW_EVENT_MASK, &clientMask);
    }
    m_watched = listed;

    QList<xcb_get_property_cookie_t> states, types;
    for (const std::uint32_t client : clients) {
        states << xcb_get_property(c, 0, client, m_atoms.wmState, XCB_ATOM_ATOM, 0, 64);
        types << xcb_get_property(c, 0, client, m_atoms.windowType, XCB_ATOM_ATOM, 0, 64);
    }
    const auto frameOf = [c, this](std::uint32_t window) {
        Freed<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
        Freed<xcb_translate_coordinates_reply_t> origin{
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr)};
        return geometry && origin ? QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
                                  : QRect();
    };
    const auto hasAtom = [](const Freed<xcb_get_property_reply_t> &reply, std::uint32_t atom) {
        if (!reply || reply->format != 32)
            return false;
        const auto *atoms = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.reply));
        const int count = xcb_get_property_value_length(reply.reply) / 4;
        return std::find(atoms, atoms + count, atom) != atoms + count;
    };
    QList<QRect> docks;
    for (qsizetype i = 0; i < clients.size(); ++i) {
        Freed<xcb_get_property_reply_t> state{xcb_get_property_reply(c, states[i], nullptr)};
        Freed<xcb_get_property_reply_t> windowType{xcb_get_property_reply(c, types[i], nullptr)};
        const bool hidden = hasAtom(state, m_atoms.wmStateHidden);
        if (hidden)
            continue;
        if (hasAtom(windowType, m_atoms.windowTypeDock)) {
            if (const QRect frame = frameOf(clients[i]); frame.isValid())
                docks << frame;
        }
        if (hasAtom(state, m_atoms.wmStateFullScreen))
            if (const QRect frame = frameOf(clients[i]); frame.isValid())
                frames << frame;
    }
    // Replies may have brought events along: handle them now, the socket will not say so again.
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(c)) {
        handle(event);
        std::free(event);
    }
    if (docks != m_docks) {
        m_docks = docks;
        emit docksChanged();
    }
    if (frames != m_fullScreen) {
        m_fullScreen = frames;
        emit fullScreenChanged();
    }
}

bool X11Desktop::isFullScreen(const QRect &screenGeometry) const {
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1;
    for (const QRect &frame : m_fullScreen) {
        const QPointF centre = QRectF(frame).center() / dpr;
        if (screenGeometry.contains(centre.toPoint()))
            return true;
    }
    return false;
}
