#include "pointer-lines.h"

#include <stdio.h>
#include <string.h>

static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

struct wl_display *pointer_connect(const char *tool,
                                   void (*global)(void *data, struct wl_registry *registry, uint32_t name,
                                                  const char *interface, uint32_t version)) {
    static struct wl_registry_listener listener;
    listener.global = global;
    listener.global_remove = global_remove;
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "%s: no Wayland display\n", tool);
        return NULL;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    return display;
}

int pointer_serve(const char *tool, struct wl_display *display, const struct pointer_backend *backend) {
    printf("ready\n");
    fflush(stdout);
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        int x, y;
        if (sscanf(line, "move %d %d", &x, &y) == 2) {
            backend->move(x, y);
        } else if (strncmp(line, "press", 5) == 0 || strncmp(line, "release", 7) == 0 ||
                   strncmp(line, "click", 5) == 0) {
            const int click = strncmp(line, "click", 5) == 0;
            if (click || line[0] == 'p')
                backend->button(1);
            if (click || line[0] == 'r') {
                wl_display_roundtrip(display);
                backend->button(0);
            }
        } else if (!backend->other || !backend->other(line)) {
            fprintf(stderr, "%s: unknown line %s", tool, line);
            continue;
        }
        if (wl_display_roundtrip(display) < 0)
            return 1;
        printf("ok\n");
        fflush(stdout);
    }
    return 0;
}
