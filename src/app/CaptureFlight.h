#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class QTimer;

// The copy of a new screenshot that flies from the captured rectangle onto its card, and the drop of a card
// that leaves the shelf. Each runs in a small window of its own above the shelf, moved every frame; the
// animations never change the shelf model (the flight's completion lands the card).
class CaptureFlight : public QWidget {
    Q_OBJECT
public:
    static constexpr double arc = 30;
    static constexpr double flightDuration = 0.65;
    static constexpr double fallDuration = 0.55;
    static constexpr double fadeOutDuration = 0.16;
    static constexpr double frameInterval = 1.0 / 120;
    static constexpr double fallDistance = 520;
    static constexpr double cardCorner = 16;
    static constexpr double cardBorder = 4;

    // One frame of the flight or the fall, in global coordinates (y downwards).
    struct Pose {
        QPointF topCentre;
        QSizeF size;
        double angle = 0;  // degrees, clockwise on screen
        double radius = 0; // corner radius
        double frame = 0;  // opacity of the glass, outline and clip
        double inset = 0;  // white border around the photo
        double opacity = 1;
    };
    static double easeInOutCubic(double t);
    static Pose flightPose(double t, const QRectF &from, const QRectF &to, double tilt);
    static Pose fallPose(double t, const QRectF &card, double tilt);

    // Starts a flight; completion runs once when it has reached the card.
    static void fly(const QImage &image, const QRectF &from, const QRectF &to, double tilt,
                    std::function<void()> completion);
    static void fall(const QImage &image, const QRectF &card, double tilt);
    // Animations running now.
    static int running();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CaptureFlight(const QImage &image, const QRectF &from, const QRectF &to, double tilt, bool falling);
    void start();
    void tick();
    void apply(const Pose &pose);

    QImage m_image;
    QRectF m_from;
    QRectF m_to;
    double m_tilt;
    bool m_falling;
    double m_duration;
    qint64 m_startMs = 0;
    QTimer *m_timer = nullptr;
    Pose m_pose;
    QRectF m_windowRect;
    std::function<void()> m_completion;
};
