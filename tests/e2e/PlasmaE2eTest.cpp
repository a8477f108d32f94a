#include "E2eSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

// The program in KDE Plasma on X11 as Debian 12 ships it: kwin_x11 (compositing), plasmashell with its panel
// and system tray (status notifier items), kglobalaccel and kded started on demand, Konsole and Dolphin as
// the other programs. Real X input; outcomes read from the screen, the clipboard and the disk.
namespace {
using namespace e2e;

const QColor magenta(255, 0, 255), cyan(0, 255, 255);
// Plasma's default panel runs along the bottom edge; its tray sits left of the clock at the right end (the
// clock itself stays out: it changes every minute).
const QRect trayArea(960, 1030, 830, 50);

bool skipWithoutPlasma() {
    return !E2eSession::desktopAvailable(E2eSession::Desktop::plasma);
}

bool shows(const E2eSession &session, const QColor &colour) {
    return session.find(colour, shelfBand).isValid();
}

// Activates a window with a click into it, as a user gives it the keyboard.
bool focusByClick(E2eSession &session, quint32 window, QPoint at) {
    session.click(at);
    return E2eSession::waitUntil([&] { return activeWindow(session) == window; }, 10000);
}

// The tray area once it stayed the same for two seconds: the panel has loaded and drawn its widgets.
QImage settledTray(const E2eSession &session) {
    constexpr int calmGrabs = 4;
    QImage last;
    int same = 0;
    const bool settled = E2eSession::waitUntil(
        [&] {
            const QImage now = session.grab().copy(trayArea);
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= calmGrabs;
        },
        45000, 500);
    return settled ? last : QImage();
}

// The program's icon in Plasma's tray: the tray inserts a new item left of the ones it shows and moves those
// along, so the icon is the leftmost run of changed columns where the panel was bare before the program
// started; a null point while there is none.
QPoint trayIcon(const E2eSession &session, const QImage &before) {
    const QImage now = session.grab().copy(trayArea);
    if (before.isNull() || now.size() != before.size())
        return {};
    const auto columnChanged = [&](int x) {
        for (int y = 0; y < now.height(); ++y)
            if (now.pixel(x, y) != before.pixel(x, y))
                return true;
        return false;
    };
    int left = 0;
    while (left < now.width() && !columnChanged(left))
        ++left;
    int right = left;
    while (right + 1 < now.width() && columnChanged(right + 1))
        ++right;
    QRect icon;
    for (int y = 0; y < now.height(); ++y)
        for (int x = left; x <= right; ++x)
            if (now.pixel(x, y) != before.pixel(x, y))
                icon |= QRect(x, y, 1, 1);
    constexpr int smallest = 12, largest = 48;
    if (icon.width() < smallest || icon.height() < smallest || icon.width() > largest ||
        icon.height() > largest)
        return {};
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x)
            if (std::abs(qGray(before.pixel(x, y)) - qGray(before.pixel(icon.topLeft()))) > 24)
                return {};
    return icon.translated(trayArea.topLeft()).center();
}

// The status item's menu: Plasma's tray asks the program to show it, or draws it itself from the exported
// menu; either way a menu-sized window at the panel.
QRect trayMenu(const E2eSession &session) {
    QList<quint32> windows = session.programWindows();
    for (const QString &id :
         session
             .run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--class"), QStringLiteral("plasmashell")})
             .split(u'\n', Qt::SkipEmptyParts))
        windows << id.toUInt();
    for (const quint32 window : std::as_const(windows))
        if (const QRect frame = session.windowFrame(window);
            frame.width() > 150 && frame.width() < 900 && frame.height() > 200 && frame.height() < 1000)
            return frame;
    return {};
}

// Dolphin showing an empty folder of the scratch home, low on the screen, clear of the shelf.
struct Dolphin {
    E2eSession &session;
    QString folder;
    quint32 window = 0;
    static constexpr QRect frame{400, 450, 900, 500};

    bool open() {
        if (QStandardPaths::findExecutable(QStringLiteral("dolphin")).isEmpty())
            return false;
        folder = session.home() + QStringLiteral("/Drop");
        QDir().mkpath(folder);
        if (!session.startClient(QStringLiteral("dolphin"), {QStringLiteral("--new-window"), folder},
                                 QStringLiteral("dolphin.log")))
            return false;
        window = waitForWindow(session, QStringLiteral("dolphin"));
        if (window == 0)
            return false;
        place(session, window, frame);
        return E2eSession::waitUntil([&] { return session.windowFrame(window).contains(fileList()); });
    }
    // A point in the file list, away from the folder's banners.
    QPoint fileList() const { return QPoint(frame.x() + 550, frame.bottom() - 120); }
};

// Plasma with Dolphin open and a card on the shelf: where a card goes into Dolphin.
struct DolphinAndACard {
    E2eSession session{stayingOutOptions(E2eSession::Desktop::plasma)};
    Dolphin dolphin{session, {}, 0};
    QRect card; // magenta, from a.png

    static bool available() {
        return !skipWithoutPlasma() && !QStandardPaths::findExecutable(QStringLiteral("dolphin")).isEmpty();
    }
    testing::AssertionResult open() {
        if (!session.start())
            return testing::AssertionFailure() << session.error().toStdString();
        if (!dolphin.open())
            return testing::AssertionFailure() << "Dolphin's window did not show";
        return arrives(session, magenta, QStringLiteral("a.png"), &card, shelfBand, QSize(300, 200));
    }
};

// Dolphin's menu for a drop, where it shows one: the "Copy Here" item.
std::optional<Word> copyHereItem(const E2eSession &session, const QRect &around) {
    const QList<Word> words = readWords(session, around);
    for (qsizetype i = 0; i + 1 < words.size(); ++i)
        if (words.at(i).text == QLatin1String("Copy") &&
            words.at(i + 1).text.startsWith(QLatin1String("Here")))
            return words.at(i);
    return std::nullopt;
}

} // namespace

TEST(PlasmaDesktop, TheIconShowsInPlasmasTrayAndAClickOpensItsMenuWithTheShortcuts) {
    if (skipWithoutPlasma())
        GTEST_SKIP() << "Plasma (kwin_x11, plasmashell) is not installed";
    E2eSession session(stayingOutOptions(E2eSession::Desktop::plasma));
    ASSERT_TRUE(session.startDesktop()) << session.error().toStdString();
    const QImage before = settledTray(session);
    ASSERT_FALSE(before.isNull()) << "Plasma's panel settles";
    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    ASSERT_TRUE(session.waitForLog(QStringLiteral("Ctrl+Alt+T registered")))
        << session.programLog().toStdString();

    QPoint icon;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !(icon = trayIcon(session, before)).isNull(); }))
        << "the program's icon shows in Plasma's system tray\n"
        << session.programLog().toStdString();
    session.click(icon, 1);
    QRect menu;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return (menu = trayMenu(session)).isValid(); }))
        << "a click on the icon opens its menu";
    EXPECT_LT(std::abs(menu.center().x() - icon.x()), menu.width()) << "the menu opens at the icon";
    E2eSession::allowTime(500); // the menu's first frame is painted
    const QString text = readText(session, menu);
    EXPECT_TRUE(text.contains(QStringLiteral("Show line"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Quit Vormelic"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ctrl+Alt+T"))) << "a shortcut that works is printed:\n"
                                                             << text.toStdString();
    session.key(QStringLiteral("Escape"));
}

TEST(PlasmaDesktop, ShortcutsShowTheShelfAndCopyTheNewestCardWhileKonsoleHasTheKeyboard) {
    if (skipWithoutPlasma() || QStandardPaths::findExecutable(QStringLiteral("konsole")).isEmpty())
        GTEST_SKIP() << "Plasma (kwin_x11, plasmashell) or Konsole is not installed";
    E2eSession session(stayingOutOptions(E2eSession::Desktop::plasma));
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    ASSERT_TRUE(session.waitForLog(QStringLiteral("Ctrl+Alt+C registered")))
        << session.programLog().toStdString();
    ASSERT_TRUE(session.startClient(QStringLiteral("konsole"), {}, QStringLiteral("konsole.log")));
    const quint32 konsole = waitForWindow(session, QStringLiteral("konsole"));
    ASSERT_NE(konsole, 0u) << "Konsole's window shows";
    const QRect konsoleFrame(300, 500, 900, 450);
    place(session, konsole, konsoleFrame);
    const QPoint inKonsole = konsoleFrame.center();
    ASSERT_TRUE(focusByClick(session, konsole, inKonsole)) << "Konsole has the keyboard";

    ASSERT_TRUE(arrives(session, magenta, QStringLiteral("a.png"), nullptr, shelfBand, QSize(300, 200)))
        << "the arrival shows the shelf";
    EXPECT_EQ(activeWindow(session), konsole) << "the shelf takes no focus when it shows";
    // Shown by an arrival, the first press takes the keyboard to the shelf and the second hides it.
    session.key(QStringLiteral("ctrl+alt+t"));
    E2eSession::allowTime(300);
    session.key(QStringLiteral("ctrl+alt+t"));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !shows(session, magenta); }))
        << "the shortcut hides the shelf";

    ASSERT_TRUE(focusByClick(session, konsole, inKonsole));
    session.key(QStringLiteral("ctrl+alt+t"));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return shows(session, magenta); }))
        << "the shortcut shows the shelf while Konsole has the keyboard\n"
        << session.programLog().toStdString();
    session.key(QStringLiteral("Escape"));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !shows(session, magenta); })) << "Escape hides the shelf";

    ASSERT_TRUE(focusByClick(session, konsole, inKonsole));
    clearClipboard(session);
    session.key(QStringLiteral("ctrl+alt+c"));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return clipboardImageIs(session, magenta); }))
        << "the newest card is on the clipboard\n"
        << session.programLog().toStdString();
    EXPECT_FALSE(shows(session, magenta)) << "copying the newest card shows nothing";
}

TEST(PlasmaDesktop, ACtrlAltTGivenToKonsoleIsNamedAndTheTrayMenuPrintsNoShortcutThatCannotWork) {
    if (skipWithoutPlasma())
        GTEST_SKIP() << "Plasma (kwin_x11, plasmashell) is not installed";
    E2eSession session(stayingOutOptions(E2eSession::Desktop::plasma));
    // Ctrl+Alt+T given to Konsole as Plasma 5.27's shortcut settings store it (in a fresh home Plasma binds
    // nothing to it): current, default and friendly name.
    ASSERT_TRUE(writeBytes(session.configHome() + QStringLiteral("/kglobalshortcutsrc"),
                           "[org.kde.konsole.desktop]\n_k_friendly_name=Konsole\n"
                           "_launch=Ctrl+Alt+T,none,Launch Konsole\n"));
    ASSERT_TRUE(session.startDesktop()) << session.error().toStdString();
    const QImage before = settledTray(session);
    ASSERT_FALSE(before.isNull()) << "Plasma's panel settles";
    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    EXPECT_TRUE(session.waitForLog(QStringLiteral("Konsole"))) << "the holder is named\n"
                                                               << session.programLog().toStdString();
    EXPECT_FALSE(session.programLog().contains(QStringLiteral("Xfce"))) << session.programLog().toStdString();

    QPoint icon;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !(icon = trayIcon(session, before)).isNull(); }));
    session.click(icon, 1);
    QRect menu;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return (menu = trayMenu(session)).isValid(); }));
    E2eSession::allowTime(500);
    const QString text = readText(session, menu);
    EXPECT_TRUE(text.contains(QStringLiteral("Show line"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Alt+T"))) << "a shortcut the desktop holds is not printed:\n"
                                                         << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ctrl+Alt+C"))) << text.toStdString();
    session.key(QStringLiteral("Escape"));
}

TEST(PlasmaDesktop, HoverAtTheTopRevealsAndTheHiddenShelfLetsClicksThroughWithoutTakingTheFocus) {
    if (skipWithoutPlasma())
        GTEST_SKIP() << "Plasma (kwin_x11, plasmashell) is not installed";
    E2eSession::Options options = stayingOutOptions(E2eSession::Desktop::plasma);
    options.settings.insert(QStringLiteral("retractOnPointerExit"), true);
    options.settings.insert(QStringLiteral("pointerExitDelay"), 0.5);
    E2eSession session(options);
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    // A plain window of another program under the shelf's band; xev reports every event it receives.
    ASSERT_TRUE(session.startClient(QStringLiteral("xev"),
                                    {QStringLiteral("-geometry"), QStringLiteral("1900x600+0+0")},
                                    QStringLiteral("xev.log")));
    // xev names its window first thing: "Outer window is 0x…".
    quint32 below = 0;
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        const QByteArray log = readBytes(session.scratchFile(QStringLiteral("xev.log"))).value_or("");
        const qsizetype at = log.indexOf("Outer window is ");
        if (at >= 0)
            below = QString::fromLatin1(log.mid(at + 16)).section(u',', 0, 0).trimmed().toUInt(nullptr, 0);
        return below != 0 && session.windowFrame(below).isValid();
    })) << "xev's window shows";
    const auto presses = [&] {
        return int(readBytes(session.scratchFile(QStringLiteral("xev.log")))
                       .value_or("")
                       .count("ButtonPress event"));
    };
    ASSERT_TRUE(focusByClick(session, below, QPoint(960, 400))) << "the window below has the keyboard";

    ASSERT_TRUE(arrives(session, magenta, QStringLiteral("a.png"))) << "the arrival shows the shelf";
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !shows(session, magenta); })) << "then the shelf retracts";
    EXPECT_EQ(activeWindow(session), below) << "the shelf took no focus";

    const int before = presses();
    for (const QPoint point : {QPoint(1500, 150), QPoint(300, 60), QPoint(960, 200)})
        session.click(point);
    EXPECT_TRUE(E2eSession::waitUntil([&] { return presses() == before + 3; }))
        << "clicks over the hidden shelf reach the window below";

    session.glideTo(QPoint(960, 3));
    EXPECT_TRUE(E2eSession::waitUntil([&] { return shows(session, magenta); }))
        << "resting at the top edge reveals the shelf";
    EXPECT_EQ(activeWindow(session), below) << "the revealed shelf took no focus";
}

TEST(PlasmaDesktop, SpectacleUnderKWinAndPlasmaSavesIntoTheInboxAndQuittingGivesItsSettingsBack) {
    if (skipWithoutPlasma() || QStandardPaths::findExecutable(QStringLiteral("spectacle")).isEmpty())
        GTEST_SKIP() << "Plasma (kwin_x11, plasmashell) or Spectacle is not installed";
    E2eSession::Options options = stayingOutOptions(E2eSession::Desktop::plasma);
    options.settings.insert(QStringLiteral("inboxEnabled"), true);
    E2eSession session(options);
    // The user's settings as Spectacle 22.12 writes them.
    const QString spectaclerc = session.configHome() + QStringLiteral("/spectaclerc");
    const QString own = session.home() + QStringLiteral("/Pictures");
    ASSERT_TRUE(writeBytes(spectaclerc, "[General]\nautoSaveImage=false\n\n[GuiConfig]\ncaptureMode=0\n\n"
                                        "[Save]\ndefaultSaveLocation=file://" +
                                            QFile::encodeName(own) + "/\n"));
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(session.startDesktop()) << session.error().toStdString();
    // Spectacle as the Print key starts it: full screen, in the background, saved without asking. Once
    // before the program starts, as its user has used it: the desktop and Spectacle bring the file up to
    // date (their kconf_update scripts record themselves in it), and the program takes the file over as they
    // left it.
    const QStringList print{QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("-f")};
    int exitCode = -1;
    session.run(QStringLiteral("spectacle"), print, &exitCode);
    ASSERT_EQ(exitCode, 0);
    ASSERT_TRUE(E2eSession::waitUntil([&] { return QDir(own).entryList(QDir::Files).size() == 1; }))
        << "before the takeover Spectacle saves into the user's folder";
    QByteArray user;
    ASSERT_TRUE(E2eSession::waitUntil(
        [&] {
            const QByteArray now = readBytes(spectaclerc).value_or("");
            const bool same = now == user;
            user = now;
            return same && now.contains("update_info=spectacle");
        },
        30000, 1000))
        << readBytes(spectaclerc).value_or("(none)").toStdString();
    ASSERT_TRUE(user.contains("defaultSaveLocation=file://" + QFile::encodeName(own) + "/\n"));
    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    const QString inboxUrl = QUrl::fromLocalFile(session.inbox() + u'/').toString(QUrl::FullyEncoded);
    ASSERT_TRUE(readBytes(spectaclerc).value_or("").contains("defaultSaveLocation=" + inboxUrl.toUtf8()))
        << "the takeover points Spectacle at the inbox:\n"
        << readBytes(spectaclerc).value_or("(none)").toStdString();

    session.run(QStringLiteral("spectacle"), print, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(E2eSession::waitUntil([&] { return cardCount(session) == 1; }))
        << "a card for the screenshot; inbox: "
        << QDir(session.inbox()).entryList(QDir::Files).join(u' ').toStdString()
        << "; own folder: " << QDir(own).entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_EQ(QDir(own).entryList(QDir::Files).size(), 1)
        << "nothing more saved where the user's setting points";

    EXPECT_EQ(session.stopProgram(), 0);
    EXPECT_EQ(readBytes(spectaclerc).value_or("(none)").toStdString(), user.toStdString());
}

TEST(PlasmaDesktop, AnImageAnotherProgramCopiesBecomesOneCardAndNoneAgainAfterARestart) {
    if (skipWithoutPlasma())
        GTEST_SKIP() << "Plasma (kwin_x11, plasmashell) is not installed";
    E2eSession::Options options = stayingOutOptions(E2eSession::Desktop::plasma);
    options.settings.insert(QStringLiteral("clipboardImagesEnabled"), true);
    E2eSession session(options);
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    const QString image = session.scratchFile(QStringLiteral("copied.png"));
    ASSERT_TRUE(E2eSession::solidImage(magenta, QSize(320, 240)).save(image));
    // xclip keeps the selection until another program takes it; Plasma's clipboard manager (Klipper) keeps
    // a copy of its own.
    ASSERT_TRUE(
        session.startClient(QStringLiteral("xclip"),
                            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                             QStringLiteral("image/png"), QStringLiteral("-i"), image},
                            QStringLiteral("xclip.log")));
    ASSERT_TRUE(E2eSession::waitUntil([&] { return cardCount(session) >= 1; }))
        << "the copied image becomes a card\n"
        << session.programLog().toStdString();
    E2eSession::allowTime(3000);
    EXPECT_EQ(cardCount(session), 1) << "one card for one copy";

    ASSERT_EQ(session.stopProgram(), 0);
    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    E2eSession::allowTime(3000);
    EXPECT_EQ(cardCount(session), 1) << "the same image on the clipboard is no new card after a restart";
}

TEST(PlasmaDesktop, ACardDraggedIntoDolphinIsCopiedThroughItsMenuAndTheStoredFileStays) {
    if (!DolphinAndACard::available())
        GTEST_SKIP() << "Plasma (kwin_x11, plasmashell) or Dolphin is not installed";
    DolphinAndACard desk;
    ASSERT_TRUE(desk.open());
    E2eSession &session = desk.session;
    const QString stored = session.inbox() + QStringLiteral("/a.png");
    ASSERT_TRUE(QFile::exists(stored));

    const QPoint to = desk.dolphin.fileList();
    drag(session, desk.card.center(), to);
    // Dolphin asks what to do with a plain drop: the menu shows at the pointer and nothing happened yet.
    const QRect around(to.x() - 50, to.y() - 300, 500, 600);
    std::optional<Word> copyHere;
    ASSERT_TRUE(E2eSession::waitUntil([&] { return (copyHere = copyHereItem(session, around)).has_value(); }))
        << "Dolphin's drop menu offers Copy Here: " << readText(session, around).toStdString();
    EXPECT_TRUE(QDir(desk.dolphin.folder).isEmpty()) << "nothing is moved or copied before the user chooses";
    EXPECT_TRUE(QFile::exists(stored));
    // Return takes the menu's default item, if it has one: Move Here, listed first, must not be it.
    session.key(QStringLiteral("Return"));
    E2eSession::allowTime(1000);
    EXPECT_TRUE(QFile::exists(stored)) << "Return moved the card's file: Move Here is the default";
    ASSERT_TRUE(E2eSession::waitUntil([&] { return (copyHere = copyHereItem(session, around)).has_value(); }))
        << "the menu still waits for a choice";
    session.click(copyHere->box.center());

    const QString dropped = desk.dolphin.folder + QStringLiteral("/a.png");
    ASSERT_TRUE(E2eSession::waitUntil([&] { return QFile::exists(dropped); })) << "Dolphin copied the file";
    E2eSession::allowTime(1000); // a move would take the stored file away now
    EXPECT_TRUE(QFile::exists(stored)) << "the card's own file stays in place";
    EXPECT_EQ(cardCount(session), 1) << "the card stays on the shelf";
    EXPECT_EQ(QFileInfo(dropped).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::ReadOther)
        << "the user's copy has ordinary permissions, not the store's private ones";

    // Shift is Dolphin's key for a move without asking: the drag offers no move, so the drop stays a copy.
    QRect second;
    ASSERT_TRUE(arrives(session, cyan, QStringLiteral("b.png"), &second, shelfBand, QSize(300, 200)));
    drag(session, second.center(), to, QStringLiteral("shift"));
    const QString secondDropped = desk.dolphin.folder + QStringLiteral("/b.png");
    bool asked = false;
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        asked = copyHereItem(session, around).has_value();
        return QFile::exists(secondDropped) || asked;
    })) << "the drop with Shift lands";
    if (asked)
        session.key(QStringLiteral("Escape"));
    E2eSession::allowTime(1000);
    EXPECT_FALSE(asked) << "Dolphin copies at once what is offered only as a copy";
    EXPECT_TRUE(QFile::exists(secondDropped));
    EXPECT_TRUE(QFile::exists(session.inbox() + QStringLiteral("/b.png"))) << "the card's own file stays";
    EXPECT_EQ(cardCount(session), 2);
}

TEST(PlasmaDesktop, ACopiedCardPastesIntoDolphin) {
    if (!DolphinAndACard::available())
        GTEST_SKIP() << "Plasma (kwin_x11, plasmashell) or Dolphin is not installed";
    DolphinAndACard desk;
    ASSERT_TRUE(desk.open());
    E2eSession &session = desk.session;

    clearClipboard(session);
    session.click(desk.card.center()); // a click on a card copies it
    ASSERT_TRUE(E2eSession::waitUntil([&] {
        return clipboardTypes(session).contains(QStringLiteral("text/uri-list"));
    })) << "the card is on the clipboard with its file";
    ASSERT_TRUE(focusByClick(session, desk.dolphin.window, desk.dolphin.fileList()))
        << "Dolphin has the keyboard";
    session.key(QStringLiteral("ctrl+v"));

    const QString pasted = desk.dolphin.folder + QStringLiteral("/a.png");
    ASSERT_TRUE(E2eSession::waitUntil([&] { return QFile::exists(pasted); })) << "Dolphin pasted the file";
    EXPECT_EQ(QImage(pasted).pixelColor(10, 10), magenta);
    EXPECT_TRUE(QFile::exists(session.inbox() + QStringLiteral("/a.png"))) << "the stored file stays";
    EXPECT_EQ(QFileInfo(pasted).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::ReadOther);
}
