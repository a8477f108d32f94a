#include "E2eSupport.h"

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
using namespace e2e;

const QColor magenta(255, 0, 255);

bool skipWithoutXfce() {
    return !E2eSession::desktopAvailable(E2eSession::Desktop::xfce);
}

constexpr int thunarShowsMs = 15000;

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
    const quint32 thunar = waitForWindow(session, QStringLiteral("Thunar"), thunarShowsMs);
    if (thunar == 0) {
        QFile log(session.scratchFile(QStringLiteral("thunar.log")));
        log.open(QIODevice::ReadOnly);
        qWarning("Thunar showed no window; it said: %s", log.readAll().constData());
        return 0;
    }
    place(session, thunar, QRect(400, 450, 900, 500));
    return thunar;
}

// Xfce with Thunar open on a new folder of the home, low on the screen, and a card (magenta) on the shelf.
struct ThunarAndACard {
    E2eSession session{stayingOutOptions(E2eSession::Desktop::xfce)};
    QString folder;
    quint32 thunar = 0;
    QRect card;

    static bool available() {
        return !skipWithoutXfce() && !QStandardPaths::findExecutable(QStringLiteral("thunar")).isEmpty();
    }
    // `settleMs` lets Thunar finish showing its folder before the card comes.
    testing::AssertionResult open(const QString &name, int settleMs = 0) {
        if (!session.start())
            return testing::AssertionFailure() << session.error().toStdString();
        folder = session.home() + u'/' + name;
        if ((thunar = openThunar(session, folder)) == 0)
            return testing::AssertionFailure() << "Thunar's window did not show";
        E2eSession::allowTime(settleMs);
        return arrives(session, magenta, QStringLiteral("a.png"), &card, QRect(), QSize(300, 200));
    }
};

TEST(XfceDesktop, TheDesktopsCtrlAltTIsNamedAndTheTrayMenuPrintsNoShortcutThatCannotWork) {
    if (skipWithoutXfce())
        GTEST_SKIP() << "Xfce (xfwm4, xfce4-panel, xfsettingsd, xfconf-query) is not installed";
    E2eSession session(stayingOutOptions(E2eSession::Desktop::xfce));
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
    E2eSession session(stayingOutOptions(E2eSession::Desktop::xfce));
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    ASSERT_TRUE(session.waitForLog(QStringLiteral("Ctrl+Alt+C registered")));
    ASSERT_TRUE(arrives(session, magenta, QStringLiteral("a.png"), nullptr, QRect(), QSize(300, 200)));

    int status = -1;
    session.run(QStringLiteral("setxkbmap"),
                {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"),
                 QStringLiteral("dvorak")},
                &status);
    ASSERT_EQ(status, 0) << "setxkbmap";
    E2eSession::allowTime(500); // the keymap change reaches every client
    // xdotool types the C of the layout now in use: on dvorak that is the key where qwerty has I.
    session.key(QStringLiteral("ctrl+alt+c"));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return clipboardImageIs(session, magenta); }))
        << "the newest card is on the clipboard\n"
        << session.programLog().toStdString();
}

TEST(XfceDesktop, ACardDraggedIntoThunarIsCopiedAndTheStoredFileStays) {
    if (!ThunarAndACard::available())
        GTEST_SKIP() << "Xfce or Thunar is not installed";
    ThunarAndACard desk;
    ASSERT_TRUE(desk.open(QStringLiteral("Drop"), 1000));
    E2eSession &session = desk.session;
    const QString &target = desk.folder;
    const QRect &card = desk.card;
    const QString stored = session.inbox() + QStringLiteral("/a.png");
    ASSERT_TRUE(QFile::exists(stored));

    // A drag as a hand makes it from the card into Thunar's file list.
    drag(session, card.center(), QPoint(850, 750));

    const QString dropped = target + QStringLiteral("/a.png");
    ASSERT_TRUE(E2eSession::waitUntil([&] { return QFile::exists(dropped); }, 15000))
        << "Thunar received the file\n"
        << session.programLog().toStdString();
    E2eSession::allowTime(1000); // a move would take the stored file away now
    EXPECT_TRUE(QFile::exists(stored)) << "the card's own file stays in place";
    EXPECT_TRUE(session.find(magenta, shelfBand).isValid()) << "the card is still on the shelf";
    EXPECT_EQ(QFileInfo(dropped).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::ReadOther)
        << "the user's copy has ordinary permissions, not the store's private ones";
}

TEST(XfceDesktop, ACopiedCardPastesIntoThunar) {
    if (!ThunarAndACard::available())
        GTEST_SKIP() << "Xfce or Thunar is not installed";
    ThunarAndACard desk;
    ASSERT_TRUE(desk.open(QStringLiteral("Paste")));
    E2eSession &session = desk.session;
    const QString &target = desk.folder;
    const QRect &card = desk.card;

    clearClipboard(session);
    session.click(card.center()); // a click on a card copies it
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        return clipboardTypes(session).contains(QStringLiteral("text/uri-list"));
    })) << "the card is on the clipboard with its file";
    // A click into Thunar's empty file list gives it the keyboard, as a hand would.
    session.click(QPoint(850, 800));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return activeWindow(session) == desk.thunar; }, 10000))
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
