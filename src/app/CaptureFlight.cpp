#include "CaptureFlight.h"

#include "BackgroundThread.h"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <sys/mman.h>
#include <unistd.h>

namespace {
QList<CaptureFlight *> &current() {
    static QList<CaptureFlight *> list;
    return list;
}

// Hidden windows whose animation is over, kept for the next ones (main thread only).
QList<QPointer<CaptureFlight>> &kept() {
    static QList<QPointer<CaptureFlight>> list;
    return list;
}

qint64 nowMs() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// Poses looked at to find the window that holds a whole animation; the window has room for the motion between
// two of them.
constexpr int windowSamples = 240;
constexpr int windowMargin = 4;
// How often a retired window looks whether the display server is done with its store (ms).
constexpr int answerPoll = 4;
// How much of a retired window's store is handed back at a time.
constexpr quintptr releaseStep = quintptr(1) << 20;
// Room around a card's outline for its antialiased edge and stroke.
constexpr int frameMargin = 2;

double screenRatio(const QRectF &at) {
    QScreen *screen = QGuiApplication::screenAt(at.center().toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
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

CaptureFlight::CaptureFlight(WindowShapes &shapes)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    , m_shapes(shapes) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (m_shapes.hasCompositor()) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // Only the card shows (the window is shaped to it), and the card paints all of itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        m_under = palette().color(QPalette::Window);
    }
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(int(frameInterval * 1000));
    connect(m_timer, &QTimer::timeout, this, &CaptureFlight::tick);
}

CaptureFlight *CaptureFlight::window(WindowShapes &shapes) {
    // A window made for the other kind of desktop (a compositor came or went meanwhile) is closed.
    const bool translucent = shapes.hasCompositor();
    while (!kept().isEmpty()) {
        const QPointer<CaptureFlight> window = kept().takeLast();
        if (!window)
            continue;
        if (&window->m_shapes == &shapes &&
            window->testAttribute(Qt::WA_TranslucentBackground) == translucent)
            return window;
        window->deleteLater();
    }
    static const bool closedAtQuit = [] {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &CaptureFlight::closeKeptWindows);
        return true;
    }();
    Q_UNUSED(closedAtQuit);
    return new CaptureFlight(shapes);
}

void CaptureFlight::begin(const QImage &image, const QRectF &from, const QRectF &to, double tilt,
                          bool falling, std::function<void()> completion) {
    m_image = image;
    m_from = from;
    m_to = to;
    m_tilt = tilt;
    m_falling = falling;
    m_duration = falling ? fallDuration : flightDuration;
    m_completion = std::move(completion);
    m_reshape = false;
    current().append(this);
    prepare();
}

void CaptureFlight::fly(const QImage &image, const QRectF &from, const QRectF &to, double tilt,
                        std::function<void()> completion, WindowShapes &shapes) {
    window(shapes)->begin(image, from, to, tilt, false, std::move(completion));
}

void CaptureFlight::fall(const QImage &image, const QRectF &card, double tilt, WindowShapes &shapes) {
    window(shapes)->begin(image, card, card, tilt, true, {});
}

int CaptureFlight::keptWindows() {
    int count = 0;
    for (const QPointer<CaptureFlight> &window : std::as_const(kept()))
        count += window ? 1 : 0;
    return count;
}

void CaptureFlight::closeKeptWindows() {
    for (const QPointer<CaptureFlight> &window : std::exchange(kept(), {}))
        delete window.data();
}

int CaptureFlight::running() {
    return int(current().size());
}

QRect CaptureFlight::windowFor(const QRectF &from, const QRectF &to, double tilt, bool falling) {
    QRectF bounds;
    for (int i = 0; i <= windowSamples; ++i) {
        const double t = double(i) / windowSamples;
        const Pose pose = falling ? fallPose(t, to, tilt) : flightPose(t, from, to, tilt);
        bounds |= FlightCard::outlineBounds(pose).translated(pose.topCentre);
    }
    return bounds.toAlignedRect().adjusted(-windowMargin, -windowMargin, windowMargin, windowMargin);
}

void CaptureFlight::prepare() {
    // The window and its store are made now, and on a worker the copies of the image and the store's pages:
    // a store as large as the screen takes the system tens of milliseconds to hand out page by page, which
    // the first frame would otherwise wait for on the main thread. The animation starts when both are ready.
    m_window = windowFor(m_from, m_to, m_tilt, m_falling);
    setGeometry(m_window);
    winId();
    uchar *store = nullptr;
    qsizetype storeBytes = 0;
    if (QBackingStore *backing = backingStore()) {
        backing->resize(m_window.size());
        // An empty paint makes the store's image at the screen's pixel density.
        backing->beginPaint(QRegion());
        QPaintDevice *device = backing->paintDevice();
        if (device && device->devType() == QInternal::Image) {
            const auto *image = static_cast<const QImage *>(device);
            // Written through the image's own buffer, never a detached copy of it.
            store = const_cast<uchar *>(image->constBits());
            storeBytes = image->sizeInBytes();
        }
        backing->endPaint();
    }
    // A window without transparency is shown now with nothing in its shape, so that showing it is done
    // before the first frame (a transparent one has its whole store cleared when it shows, which waits for
    // the store's pages below).
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        m_shapes.setDeviceShape(this, WindowShapes::Shape::bounding, QRegion());
        show();
    }
    const double ratio = screenRatio(m_to);
    const QSizeF smallest =
        (m_to.size() - QSizeF(2 * cardBorder, 2 * cardBorder)).expandedTo(QSizeF(1, 1)) * ratio;
    BackgroundThread::run(
        this,
        [image = m_image, smallest, store, storeBytes] {
            const qsizetype page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
            for (qsizetype at = 0; at < storeBytes; at += page)
                store[at] = 0; // unpainted yet: any value will do
            return FlightCard::prepare(image, smallest);
        },
        [](CaptureFlight &flight, FlightCard card) { flight.start(std::move(card)); });
    m_image = QImage();
}

CaptureFlight::Pose CaptureFlight::poseAt(double progress) const {
    return m_falling ? fallPose(progress, m_to, m_tilt) : flightPose(progress, m_from, m_to, m_tilt);
}

QRect CaptureFlight::frameRect(const Pose &pose) const {
    return FlightCard::outlineBounds(pose)
        .translated(pose.topCentre - QPointF(m_window.topLeft()))
        .toAlignedRect()
        .adjusted(-frameMargin, -frameMargin, frameMargin, frameMargin);
}

void CaptureFlight::start(FlightCard card) {
    m_card = std::move(card);
    // A fall draws the finished card look first (its first pose is that look).
    m_pose = poseAt(0);
    setOpacity(m_pose.opacity);
    if (isVisible()) {
        // Shown already: the first frame is painted like any other, and the window takes the card's shape
        // once it has gone to the server.
        m_reshape = true;
        update(frameRect(m_pose));
    } else {
        // Showing paints the whole window once, cleared first; later frames repaint only where the card
        // was and is.
        shapeToCard();
        show();
    }
    m_startMs = nowMs();
    m_timer->start();
}

void CaptureFlight::tick() {
    const double progress = std::min((nowMs() - m_startMs) / 1000.0 / m_duration, 1.0);
    apply(poseAt(progress));
    if (progress < 1)
        return;
    m_timer->stop();
    current().removeOne(this);
    if (m_completion)
        std::exchange(m_completion, {})();
    if (m_falling) {
        retire();
        return;
    }
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(int(fadeOutDuration * 1000));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setOpacity(v.toDouble()); });
    connect(fade, &QVariantAnimation::finished, this, &CaptureFlight::retire);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void CaptureFlight::retire() {
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        withdraw();
        return;
    }
    // Wholly transparent first, and gone only once the compositor has shown it so.
    setOpacity(0);
    QTimer::singleShot(int(compositorSettle * 1000), this, &CaptureFlight::withdraw);
}

void CaptureFlight::withdraw() {
    hide();
    // The system takes back a screen-sized store page by page when the window goes, tens of milliseconds
    // of the main thread. Once the display server has handled every frame and the hiding (so that it never
    // reads the store again), a worker gives the store's pages back: then going costs the main thread
    // little.
    const unsigned int request = m_shapes.askForAnswer();
    auto *wait = new QTimer(this);
    connect(wait, &QTimer::timeout, this, [this, wait, request] {
        if (!m_shapes.answered(request))
            return;
        wait->stop();
        wait->deleteLater();
        releaseStore();
    });
    wait->start(answerPoll);
}

void CaptureFlight::releaseStore() {
    auto pages = std::pair<quintptr, quintptr>();
    if (QBackingStore *backing = backingStore()) {
        QPaintDevice *device = backing->paintDevice();
        if (device && device->devType() == QInternal::Image) {
            const auto *image = static_cast<const QImage *>(device);
            const quintptr page = quintptr(std::max(::sysconf(_SC_PAGESIZE), 4096L));
            const auto start = quintptr(image->constBits());
            pages = {(start + page - 1) & ~(page - 1),
                     (start + quintptr(image->sizeInBytes())) & ~(page - 1)};
        }
    }
    // The card's copies of the screenshot go on the worker too (unmapping them costs milliseconds).
    BackgroundThread::run(
        this,
        [pages, card = std::exchange(m_card, FlightCard())]() mutable {
            card = FlightCard();
            // A megabyte at a time: the address space's lock is let go between steps, so that the main thread
            // mapping memory meanwhile never waits for the whole store. Memory shared with the display server
            // is freed; a store of this process's own only leaves this process's pages.
            for (quintptr at = pages.first; at < pages.second; at += releaseStep) {
                auto *step = reinterpret_cast<void *>(at);
                const size_t length = std::min(releaseStep, pages.second - at);
                if (::madvise(step, length, MADV_REMOVE) != 0)
                    ::madvise(step, length, MADV_DONTNEED);
            }
        },
        [](CaptureFlight &flight) { flight.keep(); });
}

void CaptureFlight::keep() {
    kept().removeIf([](const QPointer<CaptureFlight> &window) { return window.isNull(); });
    if (kept().size() >= windowsKept) {
        deleteLater();
        return;
    }
    kept().append(this);
}

void CaptureFlight::apply(const Pose &pose) {
    // Repaint where the card was and where it is now; nothing else of the window changes.
    const QRect before = frameRect(m_pose);
    m_pose = pose;
    m_reshape = !testAttribute(Qt::WA_TranslucentBackground);
    if (!qFuzzyCompare(m_opacity, pose.opacity))
        setOpacity(pose.opacity);
    update(before | frameRect(pose));
}

void CaptureFlight::setOpacity(double opacity) {
    m_opacity = opacity;
    m_shapes.setOpacity(this, opacity);
}

void CaptureFlight::shapeToCard() {
    if (testAttribute(Qt::WA_TranslucentBackground))
        return;
    const double ratio = devicePixelRatioF();
    const QPointF at = (m_pose.topCentre - QPointF(m_window.topLeft())) * ratio;
    const QPainterPath outline = QTransform::fromScale(ratio, ratio).map(FlightCard::outline(m_pose));
    m_shapes.setDeviceShape(this, WindowShapes::Shape::bounding,
                            QRegion(outline.translated(at).toFillPolygon().toPolygon()));
}

bool CaptureFlight::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // After the frame went to the server, so the shape never shows a place the new frame has not painted.
    if (event->type() == QEvent::UpdateRequest && std::exchange(m_reshape, false))
        shapeToCard();
    return handled;
}

void CaptureFlight::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    m_card.paint(painter, m_pose, m_pose.topCentre - QPointF(m_window.topLeft()), devicePixelRatioF(),
                 m_under);
}
