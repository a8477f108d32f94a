/* What the Wayland pointer tools share: the connection and the registry, and the lines they read from
 * standard input and answer with "ok" once the compositor has handled them:
 *     move X Y      the pointer to (X, Y)
 *     press / release / click   the left button
 * Each tool fills in how its protocol moves and presses; a line of the tool's own goes to `other`. */
#ifndef POINTER_LINES_H
#define POINTER_LINES_H

#include <stdint.h>
#include <wayland-client.h>

struct pointer_backend {
    void (*move)(int x, int y);
    void (*button)(int pressed); /* the left button */
    /* A line the common ones do not cover: nonzero when the tool took it (may be NULL). */
    int (*other)(const char *line);
};

/* The compositor of WAYLAND_DISPLAY, its globals offered to `global` after one roundtrip; NULL (said on
 * standard error) when there is none. */
struct wl_display *pointer_connect(const char *tool,
                                   void (*global)(void *data, struct wl_registry *registry, uint32_t name,
                                                  const char *interface, uint32_t version));

/* Says "ready", then serves the lines of standard input until it ends; nonzero when the compositor went away.
 */
int pointer_serve(const char *tool, struct wl_display *display, const struct pointer_backend *backend);

#endif
