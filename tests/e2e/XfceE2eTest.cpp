#include "E2eSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The program on Xfce as Debian ships it: xfwm4, xfsettingsd (which binds the desktop's own keyboard
// shortcuts) and xfce4-panel with its tray, on a private session bus. Real X input; outcomes read from the
// screen, the clipboard and the disk.
namespace {

const QColor magenta(255, 0, 255);

bool skipWithoutXfce() {
    return !E2eSession::desktopAvailable(E2eSession::Desktop::xfce);
}

E2eSession::Options xfce() {
    E2eSession::Options options;
    options.desktop = E2eSession::Desktop::xfce;
    options.settings.insert(QStringLiteral("retractOnPointerExit"), false);
    options.settings.insert(QStringLiteral("retractWhenIdle"), false);
    return options;
}

// The text in an area of the screen, read by text recognition from a three-times enlarged grab.
QString readText(const E2eSession &session, const QRect &area) {
    const QString image = session.scratchFile(QStringLiteral("read.png"));
    session.grab()
        .copy(area)
        .scaled(area.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(image);
    QProcess tesseract;
    tesseract.start(QStringLiteral("tesseract"),
                    {image, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("6"),
                     QStringLiteral("-l"), QStringLiteral("eng")});
    tesseract.waitForFinished(30000);
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

// The image on the clipboard now; null when there is none.
QImage clipboardImage(const E2eSession &session) {
    const QString path = session.scratchFile(QStringLiteral("clip.png"));
    QFile::remove(path);
    session.run(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("xclip -selection clipboard -t image/png -o > \"$1\""),
                 QStringLiteral("sh"), path});
    return QImage(path);
}

// Thunar open on a new folder, its window low on the screen and clear of the shelf; 0 when no window showed.
quint32 openThunar(E2eSession &session, const QString &folder) {
    // Through GIO's local file access: gvfs's daemons, where installed, wait half a minute for system
    // services the private session does not run before Thunar shows a window. Local folders are all the
    // checks use.
    if (!QDir().mkpath(folder) ||
        !session.startClient(QStringLiteral("env"),
                             {QStringLiteral("GIO_USE_VFS=local"), QStringLiteral("thunar"), folder},
                             QStringLiteral("thunar.log")))
        return 0;
    quint32 thunar = 0;
    E2eSession::waitUntil([&] {
        const QStringList ids =
            session
                .run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--class"), QStringLiteral("Thunar")})
                .split(u'\n', Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            thunar = ids.last().toUInt();
        return thunar != 0;
    });
    if (thunar == 0) {
        QFile log(session.scratchFile(QStringLiteral("thunar.log")));
        log.open(QIODevice::ReadOnly);
        qWarning("Thunar showed no window; it said: %s", log.readAll().constData());
        return 0;
    }
    session.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(thunar),
                                            QStringLiteral("400"), QStringLiteral("450")});
    session.run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(thunar),
                                            QStringLiteral("900"), QStringLiteral("500")});
    return thunar;
}

quint32 activeWindow(const E2eSession &session) {
    return session.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed().toUInt();
}

TEST(XfceDesktop, TheDesktopsCtrlAltTIsNamedAndTheTrayMenuPrintsNoShortcutThatCannotWork) {
    if (skipWithoutXfce())
        GTEST_SKIP() << "Xfce (xfwm4, xfce4-panel, xfsettingsd, xfconf-query) is not installed";
    E2eSession session(xfce());
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    // xfsettingsd holds Ctrl+Alt+T for the terminal: the program says so and names the holder.
    EXPECT_TRUE(session.waitForLog(QStringLiteral("Ctrl+Alt+T"))) << session.programLog().toStdString();
    QPoint icon;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !(icon = session.trayIcon()).isNull(); }))
        << "the program's icon shows in Xfce's panel";
    session.click(icon, 1);
    QRect menu;
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        for (const quint32 window : session.programWindows())
            if (const QRect frame = session.windowFrame(window); frame.width() > 150 && frame.height() > 200)
                menu = frame;
        return menu.isValid();
    })) << "the tray menu opens";
    E2eSession::allowTime(500); // the menu's first frame is painted
    const QString text = readText(session, menu);
    EXPECT_TRUE(text.contains(QStringLiteral("Show line"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Alt+T"))) << "a shortcut the desktop holds is not printed:\n"
                                                         << text.toStdString();
    session.key(QStringLiteral("Escape"));
}

TEST(XfceDesktop, CtrlAltCStillCopiesTheNewestCardAfterTheKeyboardLayoutChanges) {
    if (skipWithoutXfce())
        GTEST_SKIP() << "Xfce (xfwm4, xfce4-panel, xfsettingsd, xfconf-query) is not installed";
    E2eSession session(xfce());
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    ASSERT_TRUE(session.waitForLog(QStringLiteral("Ctrl+Alt+C registered")));
    ASSERT_TRUE(
        session.addScreenshot(E2eSession::solidImage(magenta, QSize(300, 200)), QStringLiteral("a.png")));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return session.find(magenta).isValid(); }));

    int status = -1;
    session.run(QStringLiteral("setxkbmap"),
                {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"),
                 QStringLiteral("dvorak")},
                &status);
    ASSERT_EQ(status, 0) << "setxkbmap";
    E2eSession::allowTime(500); // the keymap change reaches every client
    // xdotool types the C of the layout now in use: on dvorak that is the key where qwerty has I.
    session.key(QStringLiteral("ctrl+alt+c"));
    EXPECT_TRUE(E2eSession::waitUntil([&] {
        const QImage copied = clipboardImage(session);
        return !copied.isNull() && copied.pixelColor(copied.width() / 2, copied.height() / 2) == magenta;
    })) << "the newest card is on the clipboard\n"
        << session.programLog().toStdString();
}

TEST(XfceDesktop, ACardDraggedIntoThunarIsCopiedAndTheStoredFileStays) {
    if (skipWithoutXfce() || QStandardPaths::findExecutable(QStringLiteral("thunar")).isEmpty())
        GTEST_SKIP() << "Xfce or Thunar is not installed";
    E2eSession session(xfce());
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    const QString target = session.home() + QStringLiteral("/Drop");
    const quint32 thunar = openThunar(session, target);
    ASSERT_NE(thunar, 0u) << "Thunar's window shows";
    E2eSession::allowTime(1000);

    ASSERT_TRUE(
        session.addScreenshot(E2eSession::solidImage(magenta, QSize(300, 200)), QStringLiteral("a.png")));
    QRect card;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return (card = session.find(magenta)).isValid(); }));
    const QString stored = session.inbox() + QStringLiteral("/a.png");
    ASSERT_TRUE(QFile::exists(stored));

    // A drag as a hand makes it: press on the card, move in small steps into Thunar's file list, release.
    const QPoint from = card.center();
    const QPoint to(850, 750);
    session.moveTo(from);
    session.run(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 30; ++step) {
        const QPoint at = from + (to - from) * step / 30;
        session.moveTo(at);
        E2eSession::allowTime(30);
    }
    E2eSession::allowTime(300);
    session.run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});

    const QString dropped = target + QStringLiteral("/a.png");
    ASSERT_TRUE(E2eSession::waitUntil([&] { return QFile::exists(dropped); }, 15000))
        << "Thunar received the file\n"
        << session.programLog().toStdString();
    E2eSession::allowTime(1000); // a move would take the stored file away now
    EXPECT_TRUE(QFile::exists(stored)) << "the card's own file stays in place";
    EXPECT_TRUE(session.find(magenta, QRect(0, 0, 1920, 210)).isValid()) << "the card is still on the shelf";
    EXPECT_EQ(QFileInfo(dropped).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::ReadOther)
        << "the user's copy has ordinary permissions, not the store's private ones";
}

TEST(XfceDesktop, ACopiedCardPastesIntoThunar) {
    if (skipWithoutXfce() || QStandardPaths::findExecutable(QStringLiteral("thunar")).isEmpty())
        GTEST_SKIP() << "Xfce or Thunar is not installed";
    E2eSession session(xfce());
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    const QString target = session.home() + QStringLiteral("/Paste");
    const quint32 thunar = openThunar(session, target);
    ASSERT_NE(thunar, 0u) << "Thunar's window shows";
    ASSERT_TRUE(
        session.addScreenshot(E2eSession::solidImage(magenta, QSize(300, 200)), QStringLiteral("a.png")));
    QRect card;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return (card = session.find(magenta)).isValid(); }));

    session.run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-i"), QStringLiteral("/dev/null")});
    session.click(card.center()); // a click on a card copies it
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        return session
            .run(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                  QStringLiteral("TARGETS"), QStringLiteral("-o")})
            .contains(QStringLiteral("text/uri-list"));
    })) << "the card is on the clipboard with its file";
    // A click into Thunar's empty file list gives it the keyboard, as a hand would.
    session.click(QPoint(850, 800));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return activeWindow(session) == thunar; }, 10000))
        << "Thunar has the keyboard";
    session.key(QStringLiteral("ctrl+v"));

    const QString pasted = target + QStringLiteral("/a.png");
    ASSERT_TRUE(E2eSession::waitUntil([&] { return QFile::exists(pasted); }, 15000))
        << "Thunar pasted the file\n"
        << session.programLog().toStdString();
    ASSERT_TRUE(E2eSession::waitUntil([&] { return QImage(pasted).pixelColor(10, 10) == magenta; }))
        << "the pasted file is the card's image";
    EXPECT_TRUE(QFile::exists(session.inbox() + QStringLiteral("/a.png"))) << "the stored file stays";
    EXPECT_EQ(QFileInfo(pasted).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::ReadOther)
        << "the user's copy has ordinary permissions, not the store's private ones";
}

} // namespace
