#include "AppDelegate.h"
#include "CommandLine.h"
#include "InstanceChannel.h"
#include "InterfaceLocale.h"
#include "Languages.h"
#include "LogFile.h"
#include "ProductionServices.h"
#include "RunningCopies.h"
#include "ShelfView.h"
#include "Startup.h"
#include "StartupAlerts.h"
#include "Thumbnail.h"
#include "X11Input.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {
void print(std::FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QByteArray messageOf(CommandLine::Request request) {
    switch (request) {
    case CommandLine::Request::toggleShelf:
        return InstanceChannel::toggleShelfMessage;
    case CommandLine::Request::copyLatest:
        return InstanceChannel::copyLatestMessage;
    case CommandLine::Request::settings:
        return InstanceChannel::reopenMessage; // what a second start asks for
    }
    return {};
}

// Sends the command line's requests to the running copy; never starts one.
int sendRequests(int argc, char **argv, const CommandLine &command, const QStringList &languages) {
    QCoreApplication app(argc, argv);
    const InstanceChannel channel;
    for (const CommandLine::Request request : command.requests) {
        if (!channel.post(messageOf(request))) {
            print(stderr, CommandLine::notRunningMessage(languages) + QLatin1Char('\n'));
            return CommandLine::notRunningStatus;
        }
    }
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    // The command line is read before any application object exists, so that help, version and a wrong
    // option start nothing.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    const QStringList languages = preferredLanguages();
    const CommandLine command = CommandLine::parse(rawArguments, languages);
    switch (command.mode) {
    case CommandLine::Mode::help:
        print(stdout, CommandLine::usage(languages));
        return 0;
    case CommandLine::Mode::version:
        print(stdout, CommandLine::versionLine() + QLatin1Char('\n'));
        return 0;
    case CommandLine::Mode::error:
        print(stderr, QStringLiteral("vormelic: ") + command.problem + QStringLiteral("\n\n") +
                          CommandLine::usage(languages));
        return CommandLine::usageErrorStatus;
    case CommandLine::Mode::request:
        return sendRequests(argc, argv, command, languages);
    case CommandLine::Mode::run:
        break;
    }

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

    LogFile::install();

    QApplication app(argc, argv);
    // No display name: the platform would append " — Vormelic" to every window title.
    QApplication::setApplicationName(QStringLiteral("Vormelic"));
    // One id everywhere: the desktop entry, the metainfo and the icon's name in the theme.
    QApplication::setDesktopFileName(QStringLiteral("app.vormelic.local"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.vormelic.local"),
                                                 QIcon(QStringLiteral(":/app.vormelic.local.svg"))));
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
    const ProductionServices services;
    services.fill(environment);
    AppDelegate delegate(environment);
    if (!delegate.isSmokeTest()) {
        // The smoke test runs beside a normal copy and must not take its channel.
        channel.listen();
        QObject::connect(&channel, &InstanceChannel::reopenRequested, &delegate,
                         [&delegate] { delegate.reopenExistingInstance(); });
        QObject::connect(&channel, &InstanceChannel::toggleShelfRequested, &delegate,
                         [&delegate] { delegate.toggleFromCommandLine(); });
        QObject::connect(&channel, &InstanceChannel::copyLatestRequested, &delegate,
                         [&delegate] { delegate.copyLatestFromCommandLine(); });
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.startApplication(); });
    return QApplication::exec();
}
