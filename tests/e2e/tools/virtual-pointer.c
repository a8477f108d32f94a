/* A pointer device for a wlroots compositor, driven from standard input: it joins the seat through the
 * zwlr_virtual_pointer_v1 protocol, so its motion and clicks reach Wayland and XWayland clients alike, routed
 * by the compositor like a hand's. Lines it reads:
 *     move X Y      the pointer to (X, Y) of the output, in pixels of a WIDTH x HEIGHT output
 *     press / release / click   the left button
 * Each line is answered with "ok" once the compositor has handled it. Usage: virtual-pointer WIDTH HEIGHT
 * The protocol's interfaces are written out here from its documentation (only the requests used). */
#include "pointer-lines.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const struct wl_interface virtual_pointer_interface;

static const struct wl_interface *create_types[] = {&wl_seat_interface, &virtual_pointer_interface};

static const struct wl_message manager_requests[] = {
    {"create_virtual_pointer", "?on", create_types},
    {"destroy", "", NULL},
};
static const struct wl_interface manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, manager_requests, 0, NULL};

static const struct wl_interface *no_types[] = {NULL, NULL, NULL, NULL, NULL};
static const struct wl_message pointer_requests[] = {
    {"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},   {"axis", "uuf", no_types},
    {"frame", "", no_types},       {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
static const struct wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9,
                                                              pointer_requests,          0, NULL};

enum { MOTION_ABSOLUTE = 1, BUTTON = 2, FRAME = 4 };

static struct wl_proxy *manager;
static struct wl_seat *seat;
static struct wl_proxy *pointer;
static uint32_t width, height;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, manager_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &manager_interface, 1);
    else if (strcmp(interface, "wl_seat") == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static void move(int x, int y) {
    wl_proxy_marshal(pointer, MOTION_ABSOLUTE, now_ms(), (uint32_t)x, (uint32_t)y, width, height);
    wl_proxy_marshal(pointer, FRAME);
}
static void button(int pressed) {
    wl_proxy_marshal(pointer, BUTTON, now_ms(), BTN_LEFT, pressed);
    wl_proxy_marshal(pointer, FRAME);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: virtual-pointer WIDTH HEIGHT\n");
        return 2;
    }
    width = (uint32_t)atoi(argv[1]);
    height = (uint32_t)atoi(argv[2]);
    struct wl_display *display = pointer_connect("virtual-pointer", global);
    if (!display)
        return 1;
    if (!manager) {
        fprintf(stderr, "virtual-pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    pointer = wl_proxy_marshal_constructor(manager, 0, &virtual_pointer_interface, seat, NULL);
    wl_display_roundtrip(display);
    const struct pointer_backend backend = {move, button, NULL};
    if (pointer_serve("virtual-pointer", display, &backend) != 0)
        return 1;
    wl_proxy_marshal(pointer, 8);
    wl_proxy_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
