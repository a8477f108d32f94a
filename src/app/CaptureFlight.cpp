#include "CaptureFlight.h"

#include "X11Input.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QTransform>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
QList<CaptureFlight *> &current() {
    static QList<CaptureFlight *> list;
    return list;
}

qint64 nowMs() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// The clip stands on the card's top edge and reaches this far above it.
constexpr double clipWidth = 9;
constexpr double clipHeight = 26;
constexpr double clipAbove = 14;

// The card's outline with its clip, its top centre at the origin, turned by the pose's angle.
QPainterPath cardPath(const CaptureFlight::Pose &pose) {
    QPainterPath path;
    path.addRoundedRect(QRectF(-pose.size.width() / 2, 0, pose.size.width(), pose.size.height()), pose.radius,
                        pose.radius);
    path.addRect(QRectF(-clipWidth / 2, -clipAbove, clipWidth, clipHeight));
    return QTransform().rotate(pose.angle).map(path.simplified());
}
} // namespace

double CaptureFlight::easeInOutCubic(double t) {
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2;
}

CaptureFlight::Pose CaptureFlight::flightPose(double t, const QRectF &from, const QRectF &to, double tilt) {
    const double e = easeInOutCubic(std::clamp(t, 0.0, 1.0));
    Pose pose;
    pose.size = QSizeF(from.width() + (to.width() - from.width()) * e,
                       from.height() + (to.height() - from.height()) * e);
    // Screen y grows downwards here, so the arc lifts the card by subtracting.
    pose.topCentre = QPointF(from.center().x() + (to.center().x() - from.center().x()) * e,
                             from.top() + (to.top() - from.top()) * e - std::sin(M_PI * e) * arc);
    pose.angle = tilt * e;
    pose.radius = cardCorner * e;
    const double fade = std::clamp((e - 0.35) / 0.65, 0.0, 1.0);
    pose.frame = fade * fade * (3 - 2 * fade);
    pose.inset = cardBorder * e;
    return pose;
}

CaptureFlight::Pose CaptureFlight::fallPose(double t, const QRectF &card, double tilt) {
    const double p = std::pow(std::clamp(t, 0.0, 1.0), 3);
    Pose pose = flightPose(1, card, card, tilt);
    pose.topCentre = QPointF(card.center().x(), card.top() + fallDistance * p);
    pose.angle = tilt + (7 * tilt + 20) * p;
    pose.opacity = 1 - p;
    return pose;
}

CaptureFlight::CaptureFlight(const QImage &image, const QRectF &from, const QRectF &to, double tilt,
                             bool falling)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    , m_image(image)
    , m_from(from)
    , m_to(to)
    , m_tilt(tilt)
    , m_falling(falling)
    , m_duration(falling ? fallDuration : flightDuration) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, X11Input::hasCompositor());
    setAttribute(Qt::WA_DeleteOnClose);
}

void CaptureFlight::fly(const QImage &image, const QRectF &from, const QRectF &to, double tilt,
                        std::function<void()> completion) {
    auto *flight = new CaptureFlight(image, from, to, tilt, false);
    flight->m_completion = std::move(completion);
    current().append(flight);
    flight->start();
}

void CaptureFlight::fall(const QImage &image, const QRectF &card, double tilt) {
    auto *drop = new CaptureFlight(image, card, card, tilt, true);
    current().append(drop);
    drop->start();
}

int CaptureFlight::running() {
    return int(current().size());
}

void CaptureFlight::start() {
    apply(m_falling ? fallPose(0, m_to, m_tilt) : flightPose(0, m_from, m_to, m_tilt));
    show();
    m_startMs = nowMs();
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(int(frameInterval * 1000));
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer->start();
}

void CaptureFlight::tick() {
    const double progress = std::min((nowMs() - m_startMs) / 1000.0 / m_duration, 1.0);
    apply(m_falling ? fallPose(progress, m_to, m_tilt) : flightPose(progress, m_from, m_to, m_tilt));
    if (progress < 1)
        return;
    m_timer->stop();
    current().removeOne(this);
    if (m_completion)
        std::exchange(m_completion, {})();
    if (m_falling) {
        close();
        return;
    }
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(int(fadeOutDuration * 1000));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setWindowOpacity(v.toDouble()); });
    connect(fade, &QVariantAnimation::finished, this, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void CaptureFlight::apply(const Pose &pose) {
    m_pose = pose;
    // The window is just large enough for the turned card, so nothing else on screen is covered.
    const QRectF bounds = cardPath(pose).boundingRect().translated(pose.topCentre).adjusted(-2, -2, 2, 2);
    m_windowRect = bounds;
    setGeometry(bounds.toAlignedRect());
    if (!testAttribute(Qt::WA_TranslucentBackground))
        setMask(QRegion(cardPath(pose)
                            .translated(pose.topCentre - QPointF(geometry().topLeft()))
                            .toFillPolygon()
                            .toPolygon()));
    setWindowOpacity(pose.opacity);
    update();
}

void CaptureFlight::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(m_pose.topCentre - QPointF(geometry().topLeft()));
    painter.rotate(m_pose.angle);
    const QRectF card(-m_pose.size.width() / 2, 0, m_pose.size.width(), m_pose.size.height());
    QPainterPath outline;
    outline.addRoundedRect(card, m_pose.radius, m_pose.radius);
    painter.fillPath(outline, QColor::fromRgbF(0.97, 0.97, 0.97, 0.72 * m_pose.frame));
    const QRectF photo = card.adjusted(m_pose.inset, m_pose.inset, -m_pose.inset, -m_pose.inset);
    QPainterPath photoPath;
    const double photoRadius = std::max(m_pose.radius - m_pose.inset, 0.0);
    photoPath.addRoundedRect(photo, photoRadius, photoRadius);
    painter.save();
    painter.setClipPath(photoPath);
    const QSizeF fill = QSizeF(m_image.size()).scaled(photo.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(photo.center() - QPointF(fill.width() / 2, fill.height() / 2), fill), m_image);
    painter.restore();
    painter.setOpacity(m_pose.frame);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9), 1.5));
    painter.drawPath(outline);
    const QRectF clip(-clipWidth / 2, -clipAbove, clipWidth, clipHeight);
    QLinearGradient metal(clip.topLeft(), clip.topRight());
    metal.setColorAt(0, QColor::fromRgbF(0.7, 0.7, 0.7));
    metal.setColorAt(0.35, QColor::fromRgbF(0.93, 0.93, 0.93));
    metal.setColorAt(0.65, QColor::fromRgbF(0.82, 0.82, 0.82));
    metal.setColorAt(1, QColor::fromRgbF(0.62, 0.62, 0.62));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.7), 0.6));
    painter.setBrush(metal);
    painter.drawRoundedRect(clip, 3.5, 3.5);
}
