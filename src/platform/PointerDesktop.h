#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

// Where the pointer is and what the screens around it show, for behaviour that follows the pointer. All in
// global logical coordinates. Main thread.
class PointerDesktop {
public:
    struct Screen {
        QRectF frame;
        QRectF topBar;           // the strip along the screen's top edge where the desktop's bar lies
        bool fullScreen = false; // a full-screen window covers the screen
    };

    virtual ~PointerDesktop() = default;
    virtual QPointF pointer() const = 0;
    // Every screen, in the system's order.
    virtual QList<Screen> screens() const = 0;
    // The first screen whose frame holds the point (left and top edges inside, right and bottom outside).
    std::optional<Screen> screenAt(const QPointF &point) const;
};

// Test double: the pointer and the screens are whatever the test sets.
class ManualPointerDesktop final : public PointerDesktop {
public:
    QPointF pointer() const override { return m_pointer; }
    QList<Screen> screens() const override { return m_screens; }

    void moveTo(const QPointF &point) { m_pointer = point; }
    void setScreens(const QList<Screen> &screens) { m_screens = screens; }

private:
    QPointF m_pointer;
    QList<Screen> m_screens;
};
