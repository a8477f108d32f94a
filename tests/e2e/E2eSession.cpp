#include "E2eSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <xcb/xcb.h>

namespace {
constexpr int processStartMs = 10000;
constexpr int displayPollMs = 100;
// A window manager takes the display within this on an idle machine; the wait grows with the load per core
// (read from /proc/loadavg) up to maxLoadScale times, so a busy CI machine is not taken for a broken desktop.
constexpr double maxLoadScale = 8;
constexpr int clientRunMs = 30000; // an X client run to its end (xprop, xdotool, dbus-send)
constexpr qsizetype windowManagerLogTailBytes = 4000; // of the window manager's log, shown when it gives up

} // namespace

E2eSession::E2eSession()
    : E2eSession(Options{}) {}

E2eSession::E2eSession(Options options)
    : m_options(std::move(options)) {}

E2eSession::~E2eSession() = default;

QString E2eSession::home() const {
    return scratchFile(QStringLiteral("home"));
}
QString E2eSession::dataHome() const {
    return home() + QStringLiteral("/.local/share");
}
QString E2eSession::configHome() const {
    return scratchFile(QStringLiteral("config"));
}
QString E2eSession::inbox() const {
    return dataHome() + QStringLiteral("/Vormelic/Screenshots");
}

QProcessEnvironment E2eSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "KDE_FULL_SESSION",
          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    if (!m_systemBusAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBusAddress);
    if (m_options.desktop == Desktop::xfce) {
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("XFCE"));
        env.insert(QStringLiteral("XFCE_PANEL_MIGRATE_DEFAULT"), QStringLiteral("1"));
    } else if (m_options.desktop == Desktop::plasma) {
        // As Plasma's session starter sets them; Qt Quick and GL drawn in software on the virtual screen.
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
        env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    }
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), scratchFile(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratchFile(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PATH"),
               scratchFile(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    for (auto it = m_options.environment.constBegin(); it != m_options.environment.constEnd(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

QProcess *E2eSession::startProcess(const QString &program, const QStringList &arguments,
                                   const QString &output) {
    return launch(QStringList{program} + arguments, output, environment());
}

bool E2eSession::start() {
    return startDesktop() && startProgram();
}

bool E2eSession::startDesktop() {
    if (!makeFolders({QStringLiteral("home/.local/share"), QStringLiteral("config/vormelic"),
                      QStringLiteral("cache"), QStringLiteral("runtime"), QStringLiteral("bin")}))
        return false;
    // The desktop's file opener: records what it was asked to open.
    const QString opener = scratchFile(QStringLiteral("bin/xdg-open"));
    e2e::writeFile(opener, QByteArrayLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/opened.log\"\n"));
    QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The X server tells which display it took on the descriptor given to -displayfd: its standard output.
    auto *xvfb = new QProcess;
    xvfb->setProgram(QStringLiteral("Xvfb"));
    QStringList xvfbArguments{
        QStringLiteral("-displayfd"),
        QStringLiteral("1"),
        QStringLiteral("-screen"),
        QStringLiteral("0"),
        QStringLiteral("%1x%2x24").arg(m_options.screen.width()).arg(m_options.screen.height()),
        QStringLiteral("-nolisten"),
        QStringLiteral("tcp")};
    if (m_options.auditClients)
        xvfbArguments << QStringLiteral("-audit") << QStringLiteral("2"); // level 2 names each connection
    xvfb->setArguments(xvfbArguments);
    xvfb->setStandardErrorFile(scratchFile(QStringLiteral("xvfb.log")));
    xvfb->start();
    if (!xvfb->waitForStarted(processStartMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + xvfb->errorString();
        delete xvfb;
        return false;
    }
    m_processes << xvfb;
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < processStartMs && xvfb->state() == QProcess::Running) {
        xvfb->waitForReadyRead(displayPollMs);
        number += xvfb->readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    m_display = u':' + QString::fromLatin1(number.trimmed());

    switch (m_options.desktop) {
    case Desktop::xfce:
        return startXfce();
    case Desktop::plasma:
        return startPlasma();
    case Desktop::openbox:
        break;
    }
    return startOpenbox();
}

bool E2eSession::desktopAvailable(Desktop desktop) {
    QStringList programs{QStringLiteral("Xvfb")};
    if (desktop == Desktop::xfce)
        programs << QStringLiteral("xfwm4") << QStringLiteral("xfce4-panel") << QStringLiteral("xfsettingsd")
                 << QStringLiteral("xfconf-query") << QStringLiteral("dbus-daemon");
    else if (desktop == Desktop::plasma)
        programs << QStringLiteral("kwin_x11") << QStringLiteral("plasmashell")
                 << QStringLiteral("dbus-daemon") << QStringLiteral("dbus-send");
    else
        programs << QStringLiteral("openbox");
    for (const QString &program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
    return true;
}

bool E2eSession::startBuses(bool systemBus) {
    // The session bus starts the desktop's services on demand from the installed service files; they inherit
    // the daemon's environment, so the addresses are set before the daemons start: a service that finds no
    // session bus address would start a bus of its own. A private system bus (a second daemon of the session
    // kind) answers system lookups with "no such service" at once.
    m_busAddress = QStringLiteral("unix:path=") + scratchFile(QStringLiteral("runtime/bus"));
    if (systemBus)
        m_systemBusAddress = QStringLiteral("unix:path=") + scratchFile(QStringLiteral("runtime/system"));
    for (const QString &address : {m_busAddress, m_systemBusAddress}) {
        if (address.isEmpty())
            continue;
        if (!startProcess(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--address=") + address},
                          scratchFile(QStringLiteral("dbus.log"))))
            return false;
        const QString socket = address.mid(address.indexOf(u'=') + 1);
        if (!waitUntil([&] { return QFile::exists(socket); })) {
            m_error = QStringLiteral("the bus at %1 did not start").arg(socket);
            return false;
        }
    }
    return true;
}

bool E2eSession::startPlasma() {
    if (!startBuses(true))
        return false;
    constexpr int kwinStartMs =
        60000; // KWin sets up its compositor, in software, before it takes the display
    // On a busy machine KWin has been seen to give up at once, unable to connect to a display that answers a
    // moment later: a KWin that ended is started again, a few times.
    constexpr int kwinAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        m_windowManager =
            startProcess(QStringLiteral("kwin_x11"), {}, scratchFile(QStringLiteral("kwin.log")));
        if (!m_windowManager)
            return false;
        if (waitForWindowManager(QStringLiteral("kwin_x11"), scratchFile(QStringLiteral("kwin.log")),
                                 kwinStartMs))
            break;
        if (m_windowManager->state() == QProcess::Running || attempt == kwinAttempts)
            return false;
        allowTime(1000);
    }
    // The activity manager is started on demand too; started here, it is ready before the shell asks.
    for (const QString &folder :
         {QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec"),
          QStringLiteral("/usr/lib/aarch64-linux-gnu/libexec"), QStringLiteral("/usr/libexec")}) {
        const QString activities = folder + QStringLiteral("/kactivitymanagerd");
        if (QFileInfo(activities).isExecutable()) {
            if (!startProcess(activities, {}, scratchFile(QStringLiteral("kactivitymanagerd.log"))))
                return false;
            break;
        }
    }
    m_trayHost =
        startProcess(QStringLiteral("plasmashell"), {}, scratchFile(QStringLiteral("plasmashell.log")));
    if (!m_trayHost)
        return false;
    // Ready when the panel's system tray watches for status notifier items and hosts them.
    constexpr int shellStartMs = 60000; // the first start builds the default layout, drawn in software
    const bool ready = waitUntil(
        [this] {
            const QString names =
                run(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.ListNames")});
            return names.contains(QStringLiteral("\"org.kde.StatusNotifierWatcher\"")) &&
                   names.contains(QStringLiteral("\"org.kde.StatusNotifierHost-")) &&
                   names.contains(QStringLiteral("\"org.kde.kglobalaccel\""));
        },
        shellStartMs, 250);
    if (!ready) {
        m_error = QStringLiteral("plasmashell's system tray did not start");
        return false;
    }
    return true;
}

bool E2eSession::startXfce() {
    // A private session bus: xfconf, which every Xfce program reads its settings from, is started on it.
    if (!startBuses(false))
        return false;
    // The settings daemon binds the desktop's own keyboard shortcuts (Ctrl+Alt+T opens a terminal).
    if (!startProcess(QStringLiteral("xfsettingsd"), {QStringLiteral("--no-daemon")},
                      scratchFile(QStringLiteral("xfsettingsd.log"))))
        return false;
    m_windowManager = startProcess(QStringLiteral("xfwm4"), {}, scratchFile(QStringLiteral("xfwm4.log")));
    if (!m_windowManager)
        return false;
    if (!waitForWindowManager(QStringLiteral("xfwm4"), scratchFile(QStringLiteral("xfwm4.log"))))
        return false;
    m_trayHost =
        startProcess(QStringLiteral("xfce4-panel"), {}, scratchFile(QStringLiteral("xfce4-panel.log")));
    if (!m_trayHost)
        return false;
    const bool ready = waitUntil([this] {
        return run(QStringLiteral("xfconf-query"),
                   {QStringLiteral("-c"), QStringLiteral("xfce4-keyboard-shortcuts"), QStringLiteral("-l")})
            .contains(QStringLiteral("<Primary><Alt>t"));
    });
    if (!ready) {
        m_error = QStringLiteral("Xfce's settings daemon did not bind its shortcuts");
        return false;
    }
    if (!waitUntil([this] {
            return !run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("xfce4-panel")})
                        .trimmed()
                        .isEmpty();
        })) {
        m_error = QStringLiteral("Xfce's panel did not show");
        return false;
    }
    return true;
}

bool E2eSession::startOpenbox() {
    m_windowManager = startProcess(QStringLiteral("openbox"), {}, scratchFile(QStringLiteral("openbox.log")));
    if (!m_windowManager)
        return false;
    if (!waitForWindowManager(QStringLiteral("openbox"), scratchFile(QStringLiteral("openbox.log"))))
        return false;
    if (m_options.trayHost &&
        !(m_trayHost =
              startProcess(QStringLiteral("trayer"),
                           {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                            QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                            QStringLiteral("true")},
                           scratchFile(QStringLiteral("trayer.log")))))
        return false;
    if (!m_options.compositor.isEmpty()) {
        if (!startProcess(m_options.compositor.first(), m_options.compositor.mid(1),
                          scratchFile(QStringLiteral("compositor.log"))))
            return false;
        // A compositing manager announces itself by owning the screen's compositing selection; with
        // automatic redirection (xcompmgr -a) there is nothing to wait for.
        waitUntil([this] { return compositing(); }, 5000);
    }
    return true;
}

bool E2eSession::compositing() const {
    xcb_connection_t *connection = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            free(owner);
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

double E2eSession::loadPerCore() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const double load = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? load / std::max(1, QThread::idealThreadCount()) : 0;
}

int E2eSession::loadScaledMs(int idleMs) {
    return int(idleMs * std::clamp(1 + loadPerCore(), 1.0, maxLoadScale));
}

bool E2eSession::waitForWindowManager(const QString &name, const QString &logFile, int idleMs) {
    const int deadlineMs = loadScaledMs(idleMs);
    // A window manager that ended will not take the display: no need to wait out the deadline.
    const auto ended = [this] { return m_windowManager && m_windowManager->state() == QProcess::NotRunning; };
    const bool ready =
        waitUntil(
            [this, &ended] {
                return ended() || run(QStringLiteral("xprop"),
                                      {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                      .contains(QStringLiteral("window id"));
            },
            deadlineMs) &&
        !ended();
    if (ready)
        return true;
    QFile log(logFile);
    QByteArray tail =
        log.open(QIODevice::ReadOnly) ? log.readAll().right(windowManagerLogTailBytes) : QByteArray();
    m_error = QStringLiteral("%1 did not take the display within %2 s (load %3 per core); its log:\n%4")
                  .arg(name)
                  .arg(deadlineMs / 1000.0)
                  .arg(loadPerCore(), 0, 'f', 2)
                  .arg(tail.isEmpty() ? QStringLiteral("(empty)") : QString::fromLocal8Bit(tail));
    return false;
}

bool E2eSession::startProgram() {
    if (!writeSettings(configHome() + QStringLiteral("/vormelic/standard.json"), m_options.settings))
        return false;
    QDir().mkpath(inbox());
    if (!copyProgram(QStringLiteral("vormelic-e2e-")))
        return false;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (m_options.reduceMotion)
        env.insert(QStringLiteral("VORMELIC_REDUCE_MOTION"), QStringLiteral("1"));
    return launchProgram(QStringList{programBinary()} + m_options.arguments, env, m_options.startPollMs);
}

qint64 E2eSession::xServerPid() const {
    // The X server is the first process a session starts.
    return !m_processes.isEmpty() && m_processes.first()->state() == QProcess::Running
               ? m_processes.first()->processId()
               : 0;
}

qint64 E2eSession::windowManagerPid() const {
    return m_windowManager && m_windowManager->state() == QProcess::Running ? m_windowManager->processId()
                                                                            : 0;
}

qint64 E2eSession::trayHostPid() const {
    return m_trayHost && m_trayHost->state() == QProcess::Running ? m_trayHost->processId() : 0;
}

QStringList E2eSession::clientLog() const {
    QFile file(scratchFile(QStringLiteral("xvfb.log")));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("AUDIT:") && line.contains(" client "))
            lines << QString::fromUtf8(line);
    return lines;
}

QStringList E2eSession::openedUrls() const {
    QFile file(home() + QStringLiteral("/opened.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QJsonObject E2eSession::storedSettings() const {
    QFile file(configHome() + QStringLiteral("/vormelic/standard.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool E2eSession::addScreenshot(const QImage &image, const QString &name) {
    const QString hidden = inbox() + QStringLiteral("/.") + name + QStringLiteral(".part");
    if (!image.save(hidden, "PNG"))
        return false;
    return QFile::rename(hidden, inbox() + u'/' + name);
}

QImage E2eSession::solidImage(const QColor &colour, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString E2eSession::run(const QString &program, const QStringList &arguments, int *exitCode) const {
    return runToEnd(QStringList{program} + arguments, environment(), clientRunMs, {}, exitCode);
}

QProcess *E2eSession::startClient(const QString &program, const QStringList &arguments,
                                  const QString &outputFile) {
    return startProcess(program, arguments, scratchFile(outputFile));
}

void E2eSession::moveTo(QPoint point) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

void E2eSession::glideTo(QPoint point) {
    // mousemove warps the pointer, which makes no device motion; the last steps are relative moves through
    // the XTEST device, as a mouse makes them.
    QStringList steps{QStringLiteral("mousemove"), QString::number(point.x() - 12),
                      QString::number(point.y())};
    for (int i = 0; i < 4; ++i)
        steps << QStringLiteral("sleep") << QStringLiteral("0.06") << QStringLiteral("mousemove_relative")
              << QStringLiteral("3") << QStringLiteral("0");
    run(QStringLiteral("xdotool"), steps);
}

void E2eSession::click(QPoint point, int button) {
    moveTo(point);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
}

void E2eSession::clickWith(const QString &modifier, QPoint point) {
    moveTo(point);
    run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), modifier});
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), modifier});
}

void E2eSession::key(const QString &keys) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

QImage E2eSession::grab() const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"),
                                             QStringLiteral("root"), QStringLiteral("png:-")});
    process.waitForFinished(30000);
    return QImage::fromData(process.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

QRect E2eSession::findIn(const QImage &image, const QColor &colour, const QRect &area) {
    const QRect within = area.isValid() ? area.intersected(image.rect()) : image.rect();
    const QRgb wanted = colour.rgb() & 0xffffff;
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            if ((line[x] & 0xffffff) != wanted)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect E2eSession::find(const QColor &colour, const QRect &area) const {
    return findIn(grab(), colour, area);
}

QList<quint32> E2eSession::programWindows() const {
    QList<quint32> windows;
    const QString out = run(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--classname"), programName()});
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        windows << line.trimmed().toUInt();
    return windows;
}

QRect E2eSession::windowFrame(quint32 window) const {
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    if (!info.contains(QStringLiteral("IsViewable")))
        return {};
    const auto number = [&](const QString &label) {
        const qsizetype at = info.indexOf(label);
        return at < 0 ? 0 : info.mid(at + label.size()).section(u'\n', 0, 0).trimmed().toInt();
    };
    return QRect(number(QStringLiteral("Absolute upper-left X:")),
                 number(QStringLiteral("Absolute upper-left Y:")), number(QStringLiteral("Width:")),
                 number(QStringLiteral("Height:")));
}

QPoint E2eSession::trayIcon() const {
    // The embedded icon: a small program window inside the tray host's window.
    for (const quint32 window : programWindows()) {
        const QRect frame = windowFrame(window);
        if (frame.width() >= 16 && frame.width() <= 64 && frame.height() >= 16 && frame.height() <= 64)
            return frame.center();
    }
    return {};
}
