#pragma once

#include "FlightCard.h"
#include "WindowShapes.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class QTimer;

// The copy of a new screenshot that flies from the captured rectangle onto its card, and the drop of a card
// that leaves the shelf. Each runs in a window of its own above the shelf, placed once over the whole path of
// the animation; a frame repaints only where the card was and is, from a picture prepared off the main thread
// (FlightCard). Without a compositor the window is shaped to the card after each frame. The animations never
// change the shelf model (the flight's completion lands the card).
//
// A window that has played its animation is hidden, its store's pages handed back, and kept for the next
// one (a few at most): a burst of arrivals, each pushing a card off the shelf, then makes no new native
// window per animation.
class CaptureFlight : public QWidget {
    Q_OBJECT
public:
    static constexpr double arc = 30;
    static constexpr double flightDuration = 0.65;
    static constexpr double fallDuration = 0.55;
    static constexpr double fadeOutDuration = 0.16;
    // A compositor may draw a window that goes away once more, black at the opacity it last applied to it:
    // a see-through window stays, invisible, this long after its last frame before it goes.
    static constexpr double compositorSettle = 0.15;
    static constexpr double frameInterval = 1.0 / 120;
    static constexpr double fallDistance = 520;
    static constexpr double cardCorner = 16;
    static constexpr double cardBorder = 4;

    using Pose = FlightPose;
    static double easeInOutCubic(double t);
    static Pose flightPose(double t, const QRectF &from, const QRectF &to, double tilt);
    static Pose fallPose(double t, const QRectF &card, double tilt);

    // Starts a flight; completion runs once when it has reached the card. The window is shaped and faded
    // through `shapes`.
    static void fly(const QImage &image, const QRectF &from, const QRectF &to, double tilt,
                    std::function<void()> completion, WindowShapes &shapes = WindowShapes::current());
    static void fall(const QImage &image, const QRectF &card, double tilt,
                     WindowShapes &shapes = WindowShapes::current());
    // Animations running now.
    static int running();
    // Hidden windows kept for later animations, and how many are kept at most.
    static constexpr int windowsKept = 4;
    static int keptWindows();
    // Closes the kept windows (also those of a `shapes` that is going away).
    static void closeKeptWindows();

    // The window's rectangle (global) that holds every frame of an animation from `from` to `to`.
    static QRect windowFor(const QRectF &from, const QRectF &to, double tilt, bool falling);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit CaptureFlight(WindowShapes &shapes);
    // A kept window that suits `shapes` as things are now, or a new one.
    static CaptureFlight *window(WindowShapes &shapes);
    void begin(const QImage &image, const QRectF &from, const QRectF &to, double tilt, bool falling,
               std::function<void()> completion);
    void prepare();
    void start(FlightCard card);
    void tick();
    void apply(const Pose &pose);
    Pose poseAt(double progress) const;
    QRect frameRect(const Pose &pose) const;
    void shapeToCard();
    // Hides the window and deletes it once its store has been handed back.
    void retire();
    void withdraw();
    void releaseStore();
    // Keeps the hidden window for a later animation, or closes it where enough are kept.
    void keep();
    void setOpacity(double opacity);

    WindowShapes &m_shapes;
    QImage m_image;
    QRectF m_from;
    QRectF m_to;
    double m_tilt = 0;
    bool m_falling = false;
    double m_duration = flightDuration;
    qint64 m_startMs = 0;
    QTimer *m_timer = nullptr;
    Pose m_pose;
    double m_opacity = 1;   // the window's opacity last asked for
    QRect m_window;         // global
    QColor m_under;         // what a window without transparency shows beneath the glass
    bool m_reshape = false; // the window's shape follows the card after the frame being painted
    FlightCard m_card;
    std::function<void()> m_completion;
};
