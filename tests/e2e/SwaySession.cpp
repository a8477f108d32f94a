/*
 * Builds a headless sway desktop in a scratch folder and drives it from outside through child
 * processes and small files. The calls go in order: startDesktop() learns the display names from
 * files that sway's own shell command writes, and startPointer(), startProgram() and run() then
 * pass those names on through environment(). Commands go through asUser(), which changes to the
 * unprivileged user when the tests run as root. Results come back as text: the bar's click file,
 * the output of X tools and the pointer tool's answer lines.
 */
#include "SwaySession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {
constexpr int processStartMs = 10000;
constexpr int desktopStartMs = 30000;
constexpr int pointerAnswerMs = 5000;
const QString testUser = QStringLiteral("vormelic-test"); // the unprivileged user of scripts/test

using e2e::readFile;
} // namespace

// Outside root m_user stays empty, which turns asUser() and handOver() into no-ops. As root, `id
// -u` tells whether the account exists, and useradd runs only when it doesn't. The outcome of
// useradd is not looked at here: without the account, the chown in startDesktop() fails and sets
// the error.
SwaySession::SwaySession() {
    if (::geteuid() != 0)
        return;
    m_user = qEnvironmentVariable("VORMELIC_TEST_USER", testUser);
    QProcess id;
    id.start(QStringLiteral("id"), {QStringLiteral("-u"), m_user});
    if (id.waitForFinished(processStartMs) && id.exitCode() == 0)
        return;
    QProcess add; // as scripts/test makes it
    add.start(QStringLiteral("useradd"),
              {QStringLiteral("--system"), QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
               QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
               QStringLiteral("/usr/sbin/nologin"), m_user});
    add.waitForFinished(processStartMs);
}

SwaySession::~SwaySession() = default;

// Reports the first missing piece in list order. Being static, it can be asked before a session is
// built, so a test can skip without creating a user or a folder.
QString SwaySession::unavailableReason() {
    for (const char *program : {"sway", "Xwayland", "swaymsg", "wl-copy", "wl-paste", "xwininfo", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/setup installs the sway desktop)")
                .arg(QString::fromLatin1(program));
    if (!QFile::exists(QStringLiteral(VORMELIC_VIRTUAL_POINTER)))
        return QStringLiteral("the virtual pointer tool was not built (libwayland-dev is missing)");
    return {};
}

QString SwaySession::waylandSocket() const {
    return m_waylandDisplay.isEmpty() ? QString()
                                      : scratchFile(QStringLiteral("runtime/")) + m_waylandDisplay;
}

QString SwaySession::inbox() const {
    return scratchFile(QStringLiteral("data/Vormelic/Screenshots"));
}

// Puts setpriv in front of the command: for a user u, `id -u` becomes `setpriv --reuid u --regid u
// --init-groups -- id -u`. The `--` keeps options of the program from being read as setpriv's. The
// user's name serves as the group's too, which useradd's --user-group provides. setpriv replaces
// itself with the program, so the process id stays that of the program.
QStringList SwaySession::asUser(const QString &program, const QStringList &arguments) const {
    if (m_user.isEmpty())
        return QStringList{program} + arguments;
    return QStringList{QStringLiteral("setpriv"),
                       QStringLiteral("--reuid"),
                       m_user,
                       QStringLiteral("--regid"),
                       m_user,
                       QStringLiteral("--init-groups"),
                       QStringLiteral("--")} +
           QStringList{program} + arguments;
}

// Files of the scratch folder belong to the session's user.
bool SwaySession::handOver(const QString &path) const {
    if (m_user.isEmpty())
        return true;
    // The colon with no group after it makes chown set the user's login group as well.
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), m_user + u':', path});
    return chown.waitForFinished(processStartMs) && chown.exitCode() == 0;
}

QProcessEnvironment SwaySession::environment() const {
    // Starts empty rather than from this process's environment, so a developer's own display, bus
    // or home cannot leak into the session; PATH alone is inherited.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), scratchFile(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratchFile(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratchFile(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratchFile(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), scratchFile(QStringLiteral("cache")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + scratchFile(QStringLiteral("runtime/bus")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    // Both names are empty until startDesktop() has read them, so the bus daemon and sway itself
    // start without any display variables.
    if (!m_waylandDisplay.isEmpty()) {
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("SWAYSOCK"), readFile(scratchFile(QStringLiteral("swaysock"))).trimmed());
    }
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), m_display);
    return env;
}

QProcess *SwaySession::start(const QString &program, const QStringList &arguments, const QString &output,
                             const QProcessEnvironment &env) {
    return launch(asUser(program, arguments), output, env);
}

bool SwaySession::startDesktop() {
    if (!makeFolders({QStringLiteral("home"), QStringLiteral("config/vormelic"), QStringLiteral("cache"),
                      QStringLiteral("data/Vormelic/Screenshots"), QStringLiteral("runtime")}))
        return false;
    const QString scratch = scratchFolder();
    // Search permission for others lets a process of another user reach a file below by its full
    // path without being able to list the folder.
    QFile::setPermissions(scratch, QFile::permissions(scratch) | QFileDevice::ExeOther);
    // The bar records each click; the session says which displays it made.
    const QByteArray config =
        QStringLiteral("xwayland force\n"
                       "output HEADLESS-1 resolution %1x%2\n"
                       "bar {\n  position top\n  tray_output *\n"
                       "  bindsym button1 exec echo click >> %3\n}\n"
                       "exec sh -c 'echo $DISPLAY > %4; echo $WAYLAND_DISPLAY > %5; "
                       "echo $SWAYSOCK > %6'\n")
            .arg(width)
            .arg(height)
            .arg(scratchFile(QStringLiteral("bar-clicks")), scratchFile(QStringLiteral("display.new")),
                 scratchFile(QStringLiteral("wayland.new")), scratchFile(QStringLiteral("swaysock")))
            .toUtf8();
    if (!e2e::writeFile(scratchFile(QStringLiteral("sway.conf")), config)) {
        m_error = QStringLiteral("cannot write the sway configuration");
        return false;
    }
    // QFile::copy() does not overwrite, so startDesktop() succeeds at most once per session.
    if (!QFile::copy(QStringLiteral(VORMELIC_VIRTUAL_POINTER),
                     scratchFile(QStringLiteral("virtual-pointer")))) {
        m_error = QStringLiteral("cannot copy the virtual pointer tool");
        return false;
    }
    // Comes after the files above are written, since the recursive chown reaches only what already
    // exists. Anything this process writes later needs its own handOver(), as the settings do in
    // startProgram().
    if (!handOver(scratch)) {
        m_error = QStringLiteral("cannot give the scratch folder to %1").arg(m_user);
        return false;
    }

    const QProcessEnvironment env = environment();
    // --nofork keeps the daemon in the process started here instead of a detached child.
    if (!start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--address=") + env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))},
               scratchFile(QStringLiteral("dbus.log")), env))
        return false;
    // The WLR_ variables go into a copy, for sway alone: no real screen, no need for input
    // devices, and drawing on the CPU.
    QProcessEnvironment swayEnv = env;
    swayEnv.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    swayEnv.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    swayEnv.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    QProcess *sway =
        start(QStringLiteral("sway"), {QStringLiteral("-c"), scratchFile(QStringLiteral("sway.conf"))},
              scratchFile(QStringLiteral("sway.log")), swayEnv);
    if (!sway)
        return false;
    // The shell creates each file before echo fills it, so existence proves nothing. Trimming also
    // makes a lone newline, written for an unset variable, count as empty.
    const bool started = waitUntil(
        [&] {
            return sway->state() == QProcess::Running &&
                   !readFile(scratchFile(QStringLiteral("display.new"))).trimmed().isEmpty() &&
                   !readFile(scratchFile(QStringLiteral("wayland.new"))).trimmed().isEmpty();
        },
        desktopStartMs);
    if (!started) {
        m_error =
            QStringLiteral("sway did not start: %1").arg(readFile(scratchFile(QStringLiteral("sway.log"))));
        return false;
    }
    // From here environment() hands out both displays, which the xdotool call below depends on.
    m_display = readFile(scratchFile(QStringLiteral("display.new"))).trimmed();
    m_waylandDisplay = readFile(scratchFile(QStringLiteral("wayland.new"))).trimmed();
    // XWayland answers once it is up.
    if (!waitUntil([&] {
            int code = -1;
            run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}, {}, &code);
            return code == 0;
        })) {
        m_error = QStringLiteral("XWayland did not answer on %1").arg(m_display);
        return false;
    }
    return true;
}

// Needs startDesktop() first, for the compositor's socket name. The tool gets the output's size
// and must answer "ready" before click() may write to it.
bool SwaySession::startPointer() {
    m_pointer = start(scratchFile(QStringLiteral("virtual-pointer")),
                      {QString::number(width), QString::number(height)}, {}, environment());
    if (!m_pointer)
        return false;
    if (!m_pointer->waitForReadyRead(pointerAnswerMs) || !m_pointer->readLine().startsWith("ready")) {
        m_error = QStringLiteral("the virtual pointer did not join the seat: %1")
                      .arg(QString::fromUtf8(m_pointer->readAllStandardError()));
        return false;
    }
    return true;
}

// Settings are written only while no settings file exists. A test that starts with
// clipboardImagesEnabled, stops and calls startProgram() with no arguments therefore keeps that
// setting.
bool SwaySession::startProgram(const QJsonObject &settings) {
    const QString settingsFile = scratchFile(QStringLiteral("config/vormelic/standard.json"));
    if (!QFile::exists(settingsFile)) {
        if (!writeSettings(settingsFile, settings))
            return false;
        if (!handOver(settingsFile)) {
            m_error = QStringLiteral("cannot give the settings to %1").arg(m_user);
            return false;
        }
    }
    if (!copyProgram(QStringLiteral("vormelic-sway-")))
        return false;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("VORMELIC_REDUCE_MOTION"), QStringLiteral("1"));
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return launchProgram(asUser(programBinary(), {}), env);
}

// Counts over the whole session: three clicks leave three "click" lines and give 3. A test
// compares with an earlier count, since restarting the program does not reset it.
int SwaySession::barClicks() const {
    return int(readFile(scratchFile(QStringLiteral("bar-clicks"))).count(QStringLiteral("click")));
}

QString SwaySession::run(const QString &program, const QStringList &arguments, const QString &inputFile,
                         int *exitCode) const {
    return runToEnd(asUser(program, arguments), environment(), processStartMs, inputFile, exitCode);
}

// Unmapped windows are listed too, with false, so a caller can tell a hidden panel from one that
// does not exist.
QList<std::pair<quint32, bool>> SwaySession::programWindows(int w, int h) const {
    QList<std::pair<quint32, bool>> found;
    const QString ids = run(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--classname"), programName()});
    for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id.trimmed()});
        // The newline ends the number: without it a width of 192 would also match "Width: 1920". A
        // window that closed since the search has no such lines and drops out.
        if (info.contains(QStringLiteral("Width: %1\n").arg(w)) &&
            info.contains(QStringLiteral("Height: %1\n").arg(h)))
            found.append({id.trimmed().toUInt(), info.contains(QStringLiteral("Map State: IsViewable"))});
    }
    return found;
}

// Sends two commands and expects one "ok" for each. True means that the tool answered both, not
// that a surface has handled the click, so callers still wait for the effect.
bool SwaySession::click(int x, int y) {
    if (!m_pointer)
        return false;
    m_pointer->write(QStringLiteral("move %1 %2\nclick\n").arg(x).arg(y).toUtf8());
    int answers = 0;
    QElapsedTimer clock;
    clock.start();
    while (answers < 2 && clock.elapsed() < pointerAnswerMs) {
        // Both answers can arrive in one read. Checking for a buffered line first avoids waiting
        // for new data that will not come.
        if (!m_pointer->canReadLine() && !m_pointer->waitForReadyRead(pointerAnswerMs))
            break;
        while (m_pointer->canReadLine())
            if (m_pointer->readLine().startsWith("ok"))
                ++answers;
    }
    return answers == 2;
}
