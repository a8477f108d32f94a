#include "AppDelegate.h"
#include "InstanceChannel.h"
#include "InterfaceLocale.h"
#include "RunningCopies.h"
#include "ShelfView.h"
#include "Startup.h"
#include "StartupAlerts.h"
#include "Thumbnail.h"
#include "X11Input.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

int main(int argc, char **argv) {
    // Wayland sessions run the program through XWayland: the shelf window, its input shape and the global
    // shortcuts need X11.
    const QByteArray platform =
        X11Input::qtPlatformFor(qgetenv("XDG_SESSION_TYPE"), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
                                !qEnvironmentVariableIsEmpty("DISPLAY"), qgetenv("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    // Text recognition: extra threads burn CPU without making it faster.
    if (qEnvironmentVariableIsEmpty("OMP_THREAD_LIMIT"))
        qputenv("OMP_THREAD_LIMIT", "1");

    QApplication app(argc, argv);
    // No display name: the platform would append " — Vormelic" to every window title.
    QApplication::setApplicationName(QStringLiteral("Vormelic"));
    QApplication::setDesktopFileName(QStringLiteral("vormelic"));
    QApplication::setQuitOnLastWindowClosed(false);
    raiseImageAllocationLimit();
    InterfaceLocale::install(app); // Qt's dialogs in the user's language; the desktop's UI font

    const QStringList arguments = QApplication::arguments();
    MessageBoxAlerts alerts;
    InstanceChannel channel;
    ProcRunningCopies copies;
    StartupEnvironment startup;
    startup.arguments = arguments;
    startup.lockPath = defaultLockPath();
    startup.alerts = &alerts;
    startup.channel = &channel;
    startup.copies = &copies;
    startup.clock = &systemClock();
    startup.waitSlice = [](int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const StartupOutcome outcome = prepareStartup(startup);
    if (outcome.exitStatus)
        return *outcome.exitStatus;

    AppEnvironment environment;
    environment.arguments = arguments;
    environment.makeShelfView = makeShelfView;
    AppDelegate delegate(environment);
    if (!delegate.isSmokeTest()) {
        // The smoke test runs beside a normal copy and must not take its channel.
        channel.listen();
        QObject::connect(&channel, &InstanceChannel::reopenRequested, &delegate,
                         [&delegate] { delegate.reopenExistingInstance(); });
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.startApplication(); });
    return QApplication::exec();
}
