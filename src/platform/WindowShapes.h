#pragma once

#include <QMap>
#include <QRegion>

#include <cstdint>
#include <optional>

class QWidget;

// What the program's own top-level windows need from the window system beyond Qt: shape regions (what shows,
// where the pointer is taken), mapping without telling Qt, the keyboard focus of windows the window manager
// does not manage, and what kind of session this is. One backend per session, chosen on first use.
class WindowShapes {
public:
    // Which of a window's two shape regions: what it shows (bounding) or where it takes the pointer (input).
    enum class Shape { bounding, input };

    // The session's backend: the X server's on the xcb platform; one that does nothing (and answers no)
    // elsewhere.
    static WindowShapes &current();

    virtual ~WindowShapes() = default;
    // Sets one shape region of the window, in logical pixels. Outside the input region clicks reach the
    // windows below; outside the bounding region nothing of the window shows.
    virtual void setShape(QWidget *window, Shape shape, const QRegion &logicalRegion) = 0;
    // Drops the window's bounding shape: the whole window shows again.
    virtual void clearBoundingShape(QWidget *window) = 0;
    // Maps or unmaps the native window without telling the widget (see X11Input::setMapped).
    virtual void setMapped(QWidget *window, bool mapped) = 0;
    // Whether a toplevel window takes every click over its whole rectangle whatever its input shape (an X
    // window under XWayland).
    virtual bool underWayland() const = 0;
    // Whether a compositing manager runs, so that transparent pixels show what lies below.
    virtual bool hasCompositor() const = 0;
    // The window that has the keyboard focus now (0 for none), and handing it to one.
    virtual std::uint32_t focusedWindow() const = 0;
    virtual void giveFocusTo(std::uint32_t window) = 0;
};

// Test double: keeps the last shapes set on each window (a cleared bounding shape is absent) and the map
// state; reports no compositor, no Wayland and no focus unless told.
class RecordingWindowShapes final : public WindowShapes {
public:
    void setShape(QWidget *window, Shape shape, const QRegion &logicalRegion) override;
    void clearBoundingShape(QWidget *window) override { m_bounding.remove(window); }
    void setMapped(QWidget *window, bool mapped) override { m_mapped[window] = mapped; }
    bool underWayland() const override { return wayland; }
    bool hasCompositor() const override { return compositor; }
    std::uint32_t focusedWindow() const override { return focused; }
    void giveFocusTo(std::uint32_t window) override { focused = window; }

    // The bounding shape set on a window; none while the whole window shows.
    std::optional<QRegion> bounding(QWidget *window) const;
    // The input shape set on a window; none when none was set.
    std::optional<QRegion> input(QWidget *window) const;

    bool wayland = false;
    bool compositor = false;
    std::uint32_t focused = 0;

private:
    QMap<QWidget *, QRegion> m_bounding, m_input;
    QMap<QWidget *, bool> m_mapped;
};
