/* A pointer and a keyboard for KWin, driven from standard input: it moves, clicks and types through KWin's
 * fake input protocol (org_kde_kwin_fake_input, version 4), which KWin routes like a hand's mouse and
 * keyboard to Wayland and XWayland clients alike; keys go to the window with the keyboard focus. KWin offers
 * the protocol only to programs whose desktop entry asks for it
 * (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input, Exec naming this program). Lines it reads:
 *     move X Y      the pointer to (X, Y) in the compositor's coordinates
 *     press / release / click   the left button
 *     keydown CODE / keyup CODE   a key by its Linux input code (29 left Ctrl, 47 V, 46 C)
 * Each line is answered with "ok" once the compositor has handled it. Usage: kwin-fake-pointer
 * The protocol's interface is written out here from its documentation (only the requests used). */
#include "pointer-lines.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>

static const struct wl_interface *no_types[] = {NULL, NULL};
static const struct wl_message fake_input_requests[] = {
    {"authenticate", "ss", no_types},  {"pointer_motion", "ff", no_types},
    {"button", "uu", no_types},        {"axis", "uf", no_types},
    {"touch_down", "3uff", no_types},  {"touch_motion", "3uff", no_types},
    {"touch_up", "3u", no_types},      {"touch_cancel", "3", no_types},
    {"touch_frame", "3", no_types},    {"pointer_motion_absolute", "4ff", no_types},
    {"keyboard_key", "4uu", no_types},
};
static const struct wl_interface fake_input_interface = {"org_kde_kwin_fake_input", 4, 11,
                                                         fake_input_requests,       0, NULL};

enum { AUTHENTICATE = 0, BUTTON = 2, POINTER_MOTION_ABSOLUTE = 9, KEYBOARD_KEY = 10 };

static struct wl_proxy *fake_input;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
    (void)data;
    if (strcmp(interface, fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &fake_input_interface, 4);
}

static void move(int x, int y) {
    wl_proxy_marshal(fake_input, POINTER_MOTION_ABSOLUTE, wl_fixed_from_int(x), wl_fixed_from_int(y));
}
/* keydown CODE / keyup CODE: a key by its Linux input code. */
static int key(const char *line) {
    unsigned code;
    if (sscanf(line, "keydown %u", &code) == 1) {
        wl_proxy_marshal(fake_input, KEYBOARD_KEY, code, 1);
        return 1;
    }
    if (sscanf(line, "keyup %u", &code) == 1) {
        wl_proxy_marshal(fake_input, KEYBOARD_KEY, code, 0);
        return 1;
    }
    return 0;
}

static void button(int pressed) {
    wl_proxy_marshal(fake_input, BUTTON, BTN_LEFT, pressed);
}

int main(void) {
    struct wl_display *display = pointer_connect("kwin-fake-pointer", global);
    if (!display)
        return 1;
    if (!fake_input) {
        fprintf(stderr,
                "kwin-fake-pointer: the compositor offers this program no org_kde_kwin_fake_input 4\n");
        return 1;
    }
    wl_proxy_marshal(fake_input, AUTHENTICATE, "vormelic end-to-end tests", "drives the pointer");
    wl_display_roundtrip(display);
    const struct pointer_backend backend = {move, button, key};
    if (pointer_serve("kwin-fake-pointer", display, &backend) != 0)
        return 1;
    wl_proxy_destroy(fake_input);
    wl_display_disconnect(display);
    return 0;
}
