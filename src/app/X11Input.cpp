#include "X11Input.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace {
xcb_connection_t *x11Connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
} // namespace

void X11Input::setInputRegion(QWidget *window, const QRegion &logical) {
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window || !window->windowHandle())
        return;
    const qreal dpr = window->devicePixelRatio();
    QList<xcb_rectangle_t> rects;
    for (const QRect &r : logical) {
        const QRect d = QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
        rects.append({int16_t(d.x()), int16_t(d.y()), uint16_t(d.width()), uint16_t(d.height())});
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window->winId()), 0, 0, uint32_t(rects.size()), rects.constData());
    xcb_flush(connection);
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

bool X11Input::activeWindowIsFullScreen(const QRect &screenGeometry) {
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    xcb_ewmh_connection_t ewmh;
    if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr))
        return false;
    const xcb_window_t root = ewmh.screens[0]->root;
    xcb_window_t wm = 0, wmAgain = 0, active = 0;
    // Root properties outlive a window manager that quit: only trust a live one.
    const bool wmAlive = xcb_ewmh_get_supporting_wm_check_reply(
                             &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, root), &wm, nullptr) &&
                         xcb_ewmh_get_supporting_wm_check_reply(
                             &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, wm), &wmAgain, nullptr) &&
                         wm == wmAgain;
    bool fullScreen = false;
    xcb_ewmh_get_atoms_reply_t state;
    if (wmAlive &&
        xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, 0), &active, nullptr) &&
        active && xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, active), &state, nullptr)) {
        for (uint32_t i = 0; i < state.atoms_len; ++i)
            fullScreen |= state.atoms[i] == ewmh._NET_WM_STATE_FULLSCREEN;
        xcb_ewmh_get_atoms_reply_wipe(&state);
        if (fullScreen) {
            // Only the screen that holds the window's centre counts.
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, active), nullptr);
            xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, active, root, 0, 0), nullptr);
            if (geometry && origin) {
                const QPoint centre(origin->dst_x + geometry->width / 2,
                                    origin->dst_y + geometry->height / 2);
                const qreal dpr = qGuiApp->devicePixelRatio();
                fullScreen = screenGeometry.contains(QPointF(centre / dpr).toPoint());
            }
            free(geometry);
            free(origin);
        }
    }
    xcb_ewmh_connection_wipe(&ewmh);
    return fullScreen;
}
