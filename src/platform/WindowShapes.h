#pragma once

#include <QList>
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
    // The same with the region in the window's device pixels.
    virtual void setDeviceShape(QWidget *window, Shape shape, const QRegion &deviceRegion) = 0;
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
    // Sets how opaque the whole window is (0 to 1); Qt's own window opacity unless a backend knows better.
    virtual void setOpacity(QWidget *window, double opacity);
    // Sends a request that the window system answers only once it has handled every request this program
    // sent before it; its number, to ask answered() about (0 where there is nothing to wait for).
    virtual unsigned int askForAnswer() = 0;
    // Whether the answer to that request has come (true for 0). Never waits.
    virtual bool answered(unsigned int request) const = 0;
};

// Test double: keeps the last shapes set on each window (a cleared bounding shape is absent), the shapes set
// in device pixels, every opacity asked for and the map state; reports no compositor, no Wayland
// and no focus unless told, and answers every request at once.
class RecordingWindowShapes final : public WindowShapes {
public:
    void setShape(QWidget *window, Shape shape, const QRegion &logicalRegion) override;
    void setDeviceShape(QWidget *window, Shape shape, const QRegion &deviceRegion) override;
    void clearBoundingShape(QWidget *window) override { m_bounding.remove(window); }
    void setMapped(QWidget *window, bool mapped) override { m_mapped[window] = mapped; }
    bool underWayland() const override { return wayland; }
    bool hasCompositor() const override { return compositor; }
    std::uint32_t focusedWindow() const override { return focused; }
    void giveFocusTo(std::uint32_t window) override { focused = window; }
    void setOpacity(QWidget *window, double opacity) override { m_opacities[window].append(opacity); }
    unsigned int askForAnswer() override { return 0; }
    bool answered(unsigned int) const override { return true; }

    // The bounding shape set on a window; none while the whole window shows.
    std::optional<QRegion> bounding(QWidget *window) const;
    // The input shape set on a window; none when none was set.
    std::optional<QRegion> input(QWidget *window) const;
    // Every shape of one kind set on a window in device pixels, oldest first.
    QList<QRegion> deviceShapes(QWidget *window, Shape shape) const {
        return (shape == Shape::input ? m_deviceInput : m_deviceBounding).value(window);
    }
    // Every opacity asked for a window, oldest first.
    QList<double> opacities(QWidget *window) const { return m_opacities.value(window); }

    bool wayland = false;
    bool compositor = false;
    std::uint32_t focused = 0;

private:
    QMap<QWidget *, QRegion> m_bounding, m_input;
    QMap<QWidget *, bool> m_mapped;
    QMap<QWidget *, QList<QRegion>> m_deviceBounding, m_deviceInput;
    QMap<QWidget *, QList<double>> m_opacities;
};
