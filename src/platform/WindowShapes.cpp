#include "WindowShapes.h"

#include "X11Input.h"

#include <QGuiApplication>
#include <QWidget>

namespace {
// The X server's shapes through Qt's own connection; every call does nothing off X11.
class X11WindowShapes final : public WindowShapes {
public:
    void setShape(QWidget *window, Shape shape, const QRegion &logicalRegion) override {
        X11Input::setShape(window, shape == Shape::input ? X11Input::Shape::input : X11Input::Shape::bounding,
                           logicalRegion);
    }
    void setDeviceShape(QWidget *window, Shape shape, const QRegion &deviceRegion) override {
        X11Input::setDeviceShape(
            window, shape == Shape::input ? X11Input::Shape::input : X11Input::Shape::bounding, deviceRegion);
    }
    void clearBoundingShape(QWidget *window) override { X11Input::clearBoundingShape(window); }
    void setMapped(QWidget *window, bool mapped) override { X11Input::setMapped(window, mapped); }
    bool underWayland() const override { return X11Input::underWayland(); }
    bool hasCompositor() const override { return X11Input::hasCompositor(); }
    std::uint32_t focusedWindow() const override { return X11Input::focusedWindow(); }
    void giveFocusTo(std::uint32_t window) override { X11Input::giveFocusTo(window); }
    unsigned int askForAnswer() override { return X11Input::askForAnswer(); }
    bool answered(unsigned int request) const override { return X11Input::answered(request); }
};

// Sessions without X11 windows: nothing to shape, no compositor to ask.
class NoWindowShapes final : public WindowShapes {
public:
    void setShape(QWidget *, Shape, const QRegion &) override {}
    void setDeviceShape(QWidget *, Shape, const QRegion &) override {}
    void clearBoundingShape(QWidget *) override {}
    void setMapped(QWidget *, bool) override {}
    bool underWayland() const override { return false; }
    bool hasCompositor() const override { return false; }
    std::uint32_t focusedWindow() const override { return 0; }
    void giveFocusTo(std::uint32_t) override {}
    unsigned int askForAnswer() override { return 0; }
    bool answered(unsigned int) const override { return true; }
};
} // namespace

WindowShapes &WindowShapes::current() {
    static X11WindowShapes x11;
    static NoWindowShapes none;
    static WindowShapes &chosen =
        QGuiApplication::platformName() == QLatin1String("xcb") ? static_cast<WindowShapes &>(x11) : none;
    return chosen;
}

void WindowShapes::setOpacity(QWidget *window, double opacity) {
    window->setWindowOpacity(opacity);
}

void RecordingWindowShapes::setDeviceShape(QWidget *window, Shape shape, const QRegion &deviceRegion) {
    (shape == Shape::input ? m_deviceInput : m_deviceBounding)[window].append(deviceRegion);
}

void RecordingWindowShapes::setShape(QWidget *window, Shape shape, const QRegion &logicalRegion) {
    (shape == Shape::input ? m_input : m_bounding)[window] = logicalRegion;
}

std::optional<QRegion> RecordingWindowShapes::bounding(QWidget *window) const {
    const auto found = m_bounding.constFind(window);
    return found == m_bounding.cend() ? std::nullopt : std::optional<QRegion>(*found);
}

std::optional<QRegion> RecordingWindowShapes::input(QWidget *window) const {
    const auto found = m_input.constFind(window);
    return found == m_input.cend() ? std::nullopt : std::optional<QRegion>(*found);
}
