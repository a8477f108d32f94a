#pragma once

#include <QRegion>

class QWidget;

// X11 details of the shelf window. Everything does nothing (or answers no) on other platforms.
namespace X11Input {
// Sets the window's input region (logical pixels; converted to device pixels). Outside it, clicks reach the
// windows below. On platforms without input shapes the widget mask is left alone and nothing happens.
void setInputRegion(QWidget *window, const QRegion &logicalRegion);
// Whether a compositing manager runs, so that transparent pixels show what lies below.
bool hasCompositor();
// Whether the active window on the screen with this geometry is in full-screen state (EWMH).
bool activeWindowIsFullScreen(const QRect &screenGeometry);
} // namespace X11Input
