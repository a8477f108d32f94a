#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <memory>

// What the shelf learns from the rest of the desktop: which screens show a full-screen window, where the
// desktop's docks lie, when the active window or the stacking changes, every press of the left or right
// button and (while asked for) every motion of the pointer anywhere; and the mouse wheel over an area where
// the shelf lets clicks through. Main thread.
class DesktopWatch : public QObject {
    Q_OBJECT
public:
    // The backend of this session, chosen once: the X server's own notifications on the xcb platform, none
    // elsewhere.
    static std::unique_ptr<DesktopWatch> make();

    // Whether a full-screen window covers the centre of this screen geometry (logical pixels).
    virtual bool isFullScreen(const QRect &screenGeometry) const = 0;
    // Whether button presses and pointer motion are reported.
    virtual bool reportsButtons() const = 0;
    // Reports pointer motion (pointerMoved) while on; off by default.
    virtual void setReportsMotion(bool on) = 0;
    // The frames of the desktop's docks (panels, tray hosts), in device pixels.
    virtual QList<QRect> dockFrames() const = 0;
    // Takes the mouse wheel over an area of the screen (device pixels): the wheel there is reported
    // (wheelTurned), every other wheel turn and every click goes on to the window under the pointer. An
    // empty area takes nothing.
    virtual void setWheelArea(const QRegion &area) = 0;
    virtual QRegion wheelArea() const = 0;

signals:
    void fullScreenChanged();
    void docksChanged();
    void activeWindowChanged();
    void stackingChanged();
    // The left (1) or right (3) button went down somewhere on the desktop.
    void buttonPressed(int button);
    // The pointer moved somewhere on the desktop (only while motion is reported).
    void pointerMoved();
    // The wheel turned over the wheel area: button 4 up, 5 down, 6 left, 7 right, at a position in device
    // pixels.
    void wheelTurned(int button, QPoint position);
};

// Test double: reports what the test says, and keeps what the shelf asks of it.
class ManualDesktopWatch final : public DesktopWatch {
    Q_OBJECT
public:
    bool isFullScreen(const QRect &screenGeometry) const override;
    bool reportsButtons() const override { return true; }
    void setReportsMotion(bool on) override { m_reportsMotion = on; }
    QList<QRect> dockFrames() const override { return m_docks; }
    void setWheelArea(const QRegion &area) override { m_wheelArea = area; }
    QRegion wheelArea() const override { return m_wheelArea; }

    bool reportsMotion() const { return m_reportsMotion; }
    void setFullScreenFrames(const QList<QRect> &frames);
    void setDocks(const QList<QRect> &frames);

private:
    bool m_reportsMotion = false;
    QList<QRect> m_fullScreen;
    QList<QRect> m_docks;
    QRegion m_wheelArea;
};
