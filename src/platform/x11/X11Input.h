#pragma once

#include <QByteArray>
#include <QRegion>

#include <cstdint>

class QWidget;

// X11 details of the shelf window. Everything does nothing (or answers no) on other platforms.
namespace X11Input {
// Which of a window's two shape regions: what it shows (bounding) or where it takes the pointer (input).
enum class Shape { bounding, input };
// Sets one shape region of the window (logical pixels; converted to device pixels). Outside the input region,
// clicks reach the windows below; outside the bounding region nothing of the window shows.
void setShape(QWidget *window, Shape shape, const QRegion &logicalRegion);
// The same with the region in the window's device pixels.
void setDeviceShape(QWidget *window, Shape shape, const QRegion &deviceRegion);
// Drops the window's bounding shape: the whole window shows again.
void clearBoundingShape(QWidget *window);
// Sets the input region only (see setShape).
inline void setInputRegion(QWidget *window, const QRegion &logicalRegion) {
    setShape(window, Shape::input, logicalRegion);
}
// Sends a request that the X server answers only once it has handled every request this program sent
// before it; its number, to ask answered() about (0 off X11).
unsigned int askForAnswer();
// Whether the answer to that request has come (true for 0). Never waits.
bool answered(unsigned int request);
// Maps or unmaps the window's native X window without telling the widget: the widget stays shown to Qt and
// keeps its place, but an unmapped window takes no input anywhere.
void setMapped(QWidget *window, bool mapped);
// Whether the program's X server is XWayland inside a Wayland session, where a toplevel X window takes every
// click over its whole rectangle in the compositor whatever input shape it sets.
bool underWayland();
// The same decision from the session's environment (tests pass their own values).
bool underWayland(const QByteArray &sessionType, bool waylandDisplaySet);
// The Qt platform the program must ask for in this session, or nothing to keep Qt's choice. The shelf needs
// X11 (a native Wayland client cannot place an unfocused strip at the top, and becomes a tiled window that
// takes the focus), so a Wayland session with XWayland runs on "xcb" even where the environment asks for
// "wayland"; a platform chosen for a purpose (offscreen, a VNC server, ...) is kept.
QByteArray qtPlatformFor(const QByteArray &sessionType, bool waylandDisplaySet, bool x11DisplaySet,
                         const QByteArray &requested);
// Whether a compositing manager runs, so that transparent pixels show what lies below.
bool hasCompositor();
// The window that has the keyboard focus now (0 for none or pointer root, or off X11).
std::uint32_t focusedWindow();
// Hands the keyboard focus to a window that still exists, else to whatever window is under the pointer.
void giveFocusTo(std::uint32_t window);
} // namespace X11Input
