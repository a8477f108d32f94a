#include "X11Input.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {
xcb_connection_t *x11Connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
} // namespace

namespace {
void setRectangles(QWidget *window, X11Input::Shape shape, const QRegion &region, qreal dpr) {
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window || !window->windowHandle())
        return;
    QList<xcb_rectangle_t> rects;
    rects.reserve(region.rectCount());
    for (const QRect &r : region) {
        const QRect d = QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
        rects.append({int16_t(d.x()), int16_t(d.y()), uint16_t(d.width()), uint16_t(d.height())});
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET,
                         shape == X11Input::Shape::input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window->winId()), 0, 0,
                         uint32_t(rects.size()), rects.constData());
    xcb_flush(connection);
}
} // namespace

void X11Input::setShape(QWidget *window, Shape shape, const QRegion &logical) {
    if (window)
        setRectangles(window, shape, logical, window->devicePixelRatio());
}

void X11Input::setDeviceShape(QWidget *window, Shape shape, const QRegion &device) {
    setRectangles(window, shape, device, 1);
}

void X11Input::clearBoundingShape(QWidget *window) {
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window || !window->windowHandle())
        return;
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, xcb_window_t(window->winId()), 0, 0,
                   XCB_NONE);
    xcb_flush(connection);
}

unsigned int X11Input::askForAnswer() {
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return 0;
    const unsigned int request = xcb_get_input_focus(connection).sequence;
    xcb_flush(connection);
    return request;
}

bool X11Input::answered(unsigned int request) {
    xcb_connection_t *connection = x11Connection();
    if (!connection || request == 0)
        return true;
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    const bool done = xcb_poll_for_reply(connection, request, &reply, &error) != 0;
    free(reply);
    free(error);
    return done || xcb_connection_has_error(connection);
}

void X11Input::setMapped(QWidget *window, bool mapped) {
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window || !window->windowHandle())
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    if (mapped)
        xcb_map_window(connection, id);
    else
        xcb_unmap_window(connection, id);
    xcb_flush(connection);
}

bool X11Input::underWayland(const QByteArray &sessionType, bool waylandDisplaySet) {
    return sessionType.compare("wayland", Qt::CaseInsensitive) == 0 || waylandDisplaySet;
}

bool X11Input::underWayland() {
    return x11Connection() &&
           underWayland(qgetenv("XDG_SESSION_TYPE"), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

QByteArray X11Input::qtPlatformFor(const QByteArray &sessionType, bool waylandDisplaySet, bool x11DisplaySet,
                                   const QByteArray &requested) {
    if (!underWayland(sessionType, waylandDisplaySet) || !x11DisplaySet)
        return {};
    // "wayland", "wayland-egl", "wayland;xcb", ...: every list that would pick a Wayland platform first.
    const QByteArray first = requested.split(';').first().trimmed();
    if (first.isEmpty() || first.startsWith("wayland"))
        return QByteArrayLiteral("xcb");
    return {};
}

bool X11Input::hasCompositor() {
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool present = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return present;
}

std::uint32_t X11Input::focusedWindow() {
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return 0;
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t window = focus ? focus->focus : XCB_NONE;
    free(focus);
    return window == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : window;
}

void X11Input::giveFocusTo(std::uint32_t window) {
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    xcb_window_t target = XCB_INPUT_FOCUS_POINTER_ROOT;
    if (window) {
        // A window that went away meanwhile cannot take the focus.
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            target = window;
        free(attributes);
    }
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
    xcb_flush(connection);
}
