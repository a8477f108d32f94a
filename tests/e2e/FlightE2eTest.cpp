#include "E2eSession.h"

#include <QFile>

#include <optional>

#include <gtest/gtest.h>

#include <sys/xattr.h>

// The capture flight on a plain X11 desktop (openbox, no compositor, so the flight's window is shaped to the
// card): a new screenshot that carries its capture rectangle flies from there onto its card.
namespace {
const QRect shelfBand(0, 0, 1920, 210);
const QColor magenta(255, 0, 255), cyan(0, 255, 255);
const QRect capture(560, 420, 800, 450);

QJsonObject stayingOut() {
    return {{QStringLiteral("retractOnPointerExit"), false}, {QStringLiteral("retractWhenIdle"), false}};
}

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
} // namespace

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
