#pragma once

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "ScratchSession.h"

#include <functional>
#include <memory>

// A private desktop for end-to-end tests: its own Xvfb (display chosen by the server, -displayfd), openbox
// as a reparenting window manager without a compositor, a tray host when asked for, a scratch home with its
// own XDG folders, and the real vormelic started in it. Tests drive it with real X input (xdotool, through
// the XTEST extension) and read the outcome from the screen (root-window grabs) and from the disk.
//
//     E2eSession session;                       // nothing runs yet
//     ASSERT_TRUE(session.start()) << session.error();   // X server, window manager, program
//     session.addScreenshot(E2eSession::solidImage(Qt::magenta), "a.png");
//     ASSERT_TRUE(E2eSession::waitUntil([&] { return session.find(Qt::magenta).isValid(); }));
//     session.click(session.find(Qt::magenta).center());
//
// Everything started is ended by its process id when the session goes. Waits poll a condition with a
// generous timeout; no outcome is ever read after a fixed sleep.
class E2eSession : public ScratchSession {
public:
    // The desktop around the program: openbox alone (a tray host on request); Xfce's own window manager,
    // settings daemon (which holds the desktop's keyboard shortcuts) and panel (with its tray), on a private
    // session bus; or KDE Plasma on X11: kwin_x11 (a compositing window manager), the activity manager and
    // plasmashell (whose panel hosts status notifier items), on private session and system buses, with the
    // services they start on demand (kglobalaccel, kded).
    enum class Desktop { openbox, xfce, plasma };

    struct Options {
        Desktop desktop = Desktop::openbox;
        bool trayHost = false; // openbox: start trayer at the top right (Xfce's panel has its own tray)
        QJsonObject settings;  // merged over the defaults below into the program's standard.json
        QStringList arguments; // extra program arguments
        QSize screen = QSize(1920, 1080);
        bool reduceMotion = true;  // VORMELIC_REDUCE_MOTION=1: no flights or slides to wait for
        int startPollMs = 100;     // how often the start looks for the program's last start step
        bool auditClients = false; // the X server logs every client's connection (xvfb.log, see clientLog)
        // openbox: a compositing manager started after the window manager (program and arguments, e.g.
        // {"picom"} or {"xcompmgr"}); none by default.
        QStringList compositor;
        // Variables set last in every process of the session: a session bus, another desktop's name.
        QMap<QString, QString> environment;
    };

    E2eSession();
    explicit E2eSession(Options options);
    ~E2eSession();

    // The X server and window manager (and tray host), then the program; false with error() on failure.
    bool start();
    bool startDesktop();
    bool startProgram();
    // A setting for the next startProgram (merged over the defaults and the options' settings).
    void setSetting(const QString &key, const QJsonValue &value) { m_options.settings.insert(key, value); }
    // A variable of environment() from now on (the program's at its next start).
    void setEnvironment(const QString &name, const QString &value) {
        m_options.environment.insert(name, value);
    }
    // The X server's process id (0 while not running), for CPU and wakeup samples.
    qint64 xServerPid() const;
    // Whether the desktop's programs for a session are installed (Xfce's are not on every machine).
    static bool desktopAvailable(Desktop desktop);
    // The other desktop processes: window manager and tray host (0 when not running or not started).
    qint64 windowManagerPid() const;
    qint64 trayHostPid() const;
    // With auditClients, the X server's lines about clients connecting and leaving ("AUDIT: <date>: <server
    // pid>: client 5 connected from local host ( uid=0 gid=0 pid=1234 )"), in order.
    QStringList clientLog() const;
    // Whether a compositing manager holds the screen's compositing selection.
    bool compositing() const;

    // Folders and files of the scratch home.
    QString home() const;
    QString dataHome() const;   // XDG_DATA_HOME
    QString configHome() const; // XDG_CONFIG_HOME
    QString inbox() const;      // where screenshots arrive
    // Lines the fake file opener (xdg-open) was called with, one per call.
    QStringList openedUrls() const;
    // The program's standard settings file as it is on disk now.
    QJsonObject storedSettings() const;

    // A screenshot arrives in the inbox atomically (written under a hidden name, then renamed).
    bool addScreenshot(const QImage &image, const QString &name);
    static QImage solidImage(const QColor &colour, QSize size = QSize(800, 600));

    // Runs an X client of the session to its end; its standard output.
    QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr) const;
    // Starts a window of another program (xev, ...) that lives until the session ends; its output goes to
    // a file in the scratch folder.
    QProcess *startClient(const QString &program, const QStringList &arguments, const QString &outputFile);

    // Real input through XTEST.
    void moveTo(QPoint point);
    // moveTo warps the pointer there (no device motion). glideTo arrives the way a hand moves a pointer: a
    // few small device motions over a quarter of a second.
    void glideTo(QPoint point);
    void click(QPoint point, int button = 1);
    void clickWith(const QString &modifier, QPoint point); // e.g. "ctrl", "shift"
    void key(const QString &keys);                         // xdotool key names, e.g. "ctrl+z", "Delete"

    // The whole screen as it is shown now.
    QImage grab() const;
    // The bounding box of the pixels of exactly this colour within an area of the screen (the whole screen
    // by default); invalid when there are none.
    QRect find(const QColor &colour, const QRect &area = QRect()) const;
    static QRect findIn(const QImage &image, const QColor &colour, const QRect &area = QRect());

    // The program's windows (X window ids).
    QList<quint32> programWindows() const;
    // A program window's frame on the screen; invalid when it is not mapped.
    QRect windowFrame(quint32 window) const;
    // The centre of the program's icon in the tray host; a null point while there is none.
    QPoint trayIcon() const;

    // The load average over the last minute per core, 0 where it cannot be read.
    static double loadPerCore();
    // idleMs grown with the machine's load, for waits on other programs that a busy machine slows down.
    static int loadScaledMs(int idleMs);
    // The environment of the session's clients: scratch home and XDG folders, the session's display.
    QProcessEnvironment environment() const;

private:
    QProcess *startProcess(const QString &program, const QStringList &arguments, const QString &output);
    // Waits for a window manager to take the display, the deadline scaled by the machine's load; on failure
    // m_error names the wait and ends with the window manager's log.
    static constexpr int windowManagerIdleMs = 15000; // at no load; the wait grows with the machine's load
    bool waitForWindowManager(const QString &name, const QString &logFile, int idleMs = windowManagerIdleMs);
    bool startOpenbox();
    bool startXfce();
    bool startPlasma();
    bool startBuses(bool systemBus);

    Options m_options;
    QString m_display;
    QString m_busAddress;       // the session bus of desktops that need one
    QString m_systemBusAddress; // a private system bus, for desktops that look for system services
    QProcess *m_windowManager = nullptr;
    QProcess *m_trayHost = nullptr;
};
