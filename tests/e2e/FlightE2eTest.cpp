#include "E2eSupport.h"

#include <QFile>

#include <atomic>
#include <optional>
#include <thread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <sys/xattr.h>

// The capture flight on a plain X11 desktop (openbox, no compositor, so the flight's window is shaped to the
// card): a new screenshot that carries its capture rectangle flies from there onto its card.
namespace {
using namespace e2e;

const QColor magenta(255, 0, 255), cyan(0, 255, 255);
const QRect capture(560, 420, 800, 450);

// The rectangle as the desktop's screenshot tool records it: an XML property list of x, y, width, height.
QByteArray captureAttribute(const QRect &rect) {
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
    for (const int n : {rect.x(), rect.y(), rect.width(), rect.height()})
        list += "<real>" + QByteArray::number(n) + "</real>";
    return list + "</array></plist>\n";
}

// The extents of a window's bounding shape, in the window's own coordinates; invalid when it has none, and
// nothing when the window has gone meanwhile.
std::optional<QRect> boundingShape(const E2eSession &session, quint32 window) {
    const QString info =
        session.run(QStringLiteral("xwininfo"),
                    {QStringLiteral("-shape"), QStringLiteral("-id"), QString::number(window)});
    // "  Window shape extents:  706x412+63+312" (the bounding shape), absent when the window has none.
    if (!info.contains(QStringLiteral("Map State: IsViewable")))
        return std::nullopt;
    const QString label = QStringLiteral("Window shape extents:");
    const qsizetype at = info.indexOf(label);
    if (at < 0)
        return QRect();
    const QString geometry = info.mid(at + label.size()).section(u'\n', 0, 0).trimmed();
    const QStringList size = geometry.section(u'+', 0, 0).split(u'x');
    const QStringList place = geometry.section(u'+', 1).split(u'+');
    if (size.size() != 2 || place.size() != 2)
        return QRect();
    return QRect(place[0].toInt(), place[1].toInt(), size[0].toInt(), size[1].toInt());
}

// Pixels outside the shelf's band that differ from `before` and lie farther than `margin` from the
// rectangle `card` (the flying photo); what a window that shows more than its card would leave.
int strayPixels(const QImage &now, const QImage &before, const QRect &card, int margin) {
    const QRect near = card.isValid() ? card.adjusted(-margin, -margin, margin, margin) : QRect();
    int stray = 0;
    for (int y = shelfBand.bottom() + 1; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            if (now.pixel(x, y) != before.pixel(x, y) && !near.contains(x, y))
                ++stray;
    return stray;
}
// Watches part of the screen as fast as the X server hands it out, on a thread of its own, and keeps of each
// look only how many pixels differ from the first look and lie farther than `margin` from the flying photo
// (pixels of exactly `photo`): a window showing more than its card, even for one frame, shows there.
class FrameWatch {
public:
    FrameWatch(const QString &display, const QRect &area, const QColor &photo, int margin)
        : m_area(area)
        , m_photo(photo.rgb() & 0xffffff)
        , m_margin(margin)
        , m_thread([this, display] { watch(display); }) {}
    ~FrameWatch() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int looks() const { return m_looks; }
    int worstStray() const { return m_worst; }
    int worstLook() const { return m_worstLook; }

private:
    void watch(const QString &display) {
        xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        QImage first;
        while (!m_stop) {
            xcb_get_image_reply_t *reply = xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(m_area.x()),
                              int16_t(m_area.y()), uint16_t(m_area.width()), uint16_t(m_area.height()), ~0u),
                nullptr);
            if (!reply)
                break;
            // Depth 24 in 32 bits a pixel: the layout of QImage::Format_RGB32.
            const QImage look =
                QImage(xcb_get_image_data(reply), m_area.width(), m_area.height(), QImage::Format_RGB32)
                    .copy();
            free(reply);
            if (first.isNull()) {
                first = look;
                continue;
            }
            const int stray = strayIn(look, first);
            if (stray > m_worst) {
                m_worst = stray;
                m_worstLook = m_looks.load();
            }
            ++m_looks;
        }
        xcb_disconnect(connection);
    }
    int strayIn(const QImage &look, const QImage &first) const {
        QRect photo;
        for (int y = 0; y < look.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(look.constScanLine(y));
            for (int x = 0; x < look.width(); ++x)
                if ((line[x] & 0xffffff) == m_photo)
                    photo |= QRect(x, y, 1, 1);
        }
        const QRect near =
            photo.isValid() ? photo.adjusted(-m_margin, -m_margin, m_margin, m_margin) : QRect();
        int stray = 0;
        for (int y = 0; y < look.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(look.constScanLine(y));
            const auto *was = reinterpret_cast<const QRgb *>(first.constScanLine(y));
            for (int x = 0; x < look.width(); ++x)
                if ((line[x] & 0xffffff) != (was[x] & 0xffffff) && !near.contains(x, y))
                    ++stray;
        }
        return stray;
    }

    const QRect m_area;
    const QRgb m_photo;
    const int m_margin;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_looks = 0, m_worst = 0, m_worstLook = -1;
    std::thread m_thread;
};

// A capture written with its rectangle and then renamed into the inbox.
bool addCapture(E2eSession &session, const QColor &colour, const QString &name) {
    const QString hidden = session.inbox() + QStringLiteral("/.") + name + QStringLiteral(".part");
    if (!E2eSession::solidImage(colour, capture.size()).save(hidden, "PNG"))
        return false;
    const QByteArray attribute = captureAttribute(capture);
    if (::setxattr(QFile::encodeName(hidden).constData(),
                   "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect", attribute.constData(),
                   size_t(attribute.size()), 0) != 0)
        return false;
    return QFile::rename(hidden, session.inbox() + u'/' + name);
}
} // namespace

// Under a compositor the flight's window is see-through and as large as the whole path. Every frame, also
// the last ones and those as the window goes, shows nothing of it but the flying card: never a dark or black
// rectangle over the path. Several flights each, over a light window (where such a frame shows).
TEST(FlightOnTheDesktop, UnderACompositorEveryFrameOfTheFlightShowsOnlyTheCard) {
    // picom drew such a frame in about one flight of four before the window waited to go.
    const struct {
        QStringList command;
        int flights;
    } compositors[] = {{{QStringLiteral("picom")}, 8}, {{QStringLiteral("xcompmgr")}, 3}};
    for (const auto &[compositor, flights] : compositors) {
        SCOPED_TRACE(compositor.join(u' ').toStdString());
        E2eSession::Options options;
        options.settings = stayingOut();
        options.reduceMotion = false;
        options.compositor = compositor;
        E2eSession session(options);
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        ASSERT_TRUE(session.compositing());
        ASSERT_TRUE(session.startClient(QStringLiteral("xev"),
                                        {QStringLiteral("-geometry"), QStringLiteral("1900x820+0+230")},
                                        QStringLiteral("xev.log")));
        session.moveTo(QPoint(100, 1000));
        ASSERT_TRUE(session.addScreenshot(E2eSession::solidImage(magenta), QStringLiteral("a.png")));
        ASSERT_TRUE(E2eSession::waitUntil([&] { return session.find(magenta, shelfBand).isValid(); }));
        E2eSession::waitUntil([] { return false; }, 1000); // the light window and the shelf settle
        // The path below the shelf, from the capture up to the band.
        const QRect path(400, shelfBand.bottom() + 1, 1100, 700);
        for (int flight = 0; flight < flights; ++flight) {
            SCOPED_TRACE(flight);
            FrameWatch watch(session.environment().value(QStringLiteral("DISPLAY")), path, cyan, 24);
            ASSERT_TRUE(addCapture(session, cyan, QStringLiteral("c%1.png").arg(flight)));
            // Landed, faded and gone: the watch goes on a while after the flight's last frame.
            ASSERT_TRUE(E2eSession::waitUntil([&] { return session.find(cyan, shelfBand).isValid(); }));
            E2eSession::waitUntil([] { return false; }, 1500);
            watch.stop();
            RecordProperty("looks", watch.looks());
            EXPECT_GT(watch.looks(), 20) << "the path was watched closely";
            // A frame of the whole window would differ in hundreds of thousands of pixels; the card's own
            // soft edge and shadow at speed in a few hundred.
            EXPECT_LT(watch.worstStray(), 2000) << "look " << watch.worstLook() << " of " << watch.looks();
        }
    }
}

TEST(FlightOnTheDesktop, CaptureFliesOntoItsCardShowingOnlyTheCardAndLeavesNothingBehind) {
    E2eSession::Options options;
    options.settings = stayingOut();
    options.reduceMotion = false;
    E2eSession session(options);
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    session.moveTo(QPoint(100, 1000));
    // A first card brings the shelf out and keeps it there.
    ASSERT_TRUE(session.addScreenshot(E2eSession::solidImage(magenta), QStringLiteral("a.png")));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return session.find(magenta, shelfBand).isValid(); }));
    const QImage before = session.grab();
    const auto mapped = [&] {
        int count = 0;
        for (const quint32 window : session.programWindows())
            count += session.windowFrame(window).isValid();
        return count;
    };
    const int windowsBefore = mapped();
    const QList<quint32> shelfWindows = session.programWindows();

    // The captured screenshot, written with its capture rectangle and then renamed into the inbox.
    const QString hidden = session.inbox() + QStringLiteral("/.b.png.part");
    ASSERT_TRUE(E2eSession::solidImage(cyan, capture.size()).save(hidden, "PNG"));
    const QByteArray attribute = captureAttribute(capture);
    if (::setxattr(QFile::encodeName(hidden).constData(),
                   "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect", attribute.constData(),
                   size_t(attribute.size()), 0) != 0)
        GTEST_SKIP() << "this file system does not keep user extended attributes";
    ASSERT_TRUE(QFile::rename(hidden, session.inbox() + QStringLiteral("/b.png")));

    // Until the card has landed, every look at the screen shows, besides the shelf, only the flying card
    // (its photo with the frame and clip around it): never the rest of the flight's window, which is shaped
    // to the card (it spans the whole path, from the capture to the shelf).
    int sightings = 0, shapes = 0;
    const bool landed = E2eSession::waitUntil(
        [&] {
            for (const quint32 window : session.programWindows()) {
                const QRect frame = shelfWindows.contains(window) ? QRect() : session.windowFrame(window);
                if (!frame.isValid())
                    continue;
                const std::optional<QRect> shaped = boundingShape(session, window);
                if (!shaped)
                    continue; // gone since its frame was read
                const QRect shape = *shaped;
                EXPECT_TRUE(shape.isValid()) << "the flight's window is shaped";
                if (!shape.isValid())
                    continue;
                ++shapes;
                EXPECT_LT(double(shape.width()) * shape.height(), 0.7 * frame.width() * frame.height());
            }
            const QImage now = session.grab();
            const QRect photo = E2eSession::findIn(now, cyan, QRect(0, shelfBand.bottom() + 1, 1920, 900));
            sightings += photo.isValid();
            EXPECT_LT(strayPixels(now, before, photo, 24), 50)
                << "photo at " << photo.x() << "," << photo.y();
            return !photo.isValid() && E2eSession::findIn(now, cyan, shelfBand).isValid();
        },
        20000, 10);
    ASSERT_TRUE(landed) << "the card lands on the shelf";
    // How often the flight was looked at in the air (usually once or twice: a look at the screen takes a
    // good part of the flight's 0.65 s, and on a busy machine none may fall within it).
    RecordProperty("mid-flight sightings", sightings);
    RecordProperty("mid-flight shapes", shapes);
    // The flight's window goes when its fade has ended, and it leaves nothing on the screen below the shelf.
    EXPECT_TRUE(E2eSession::waitUntil([&] { return mapped() == windowsBefore; }));
    EXPECT_EQ(strayPixels(session.grab(), before, QRect(), 0), 0);
    EXPECT_TRUE(session.find(cyan, shelfBand).isValid());
}
