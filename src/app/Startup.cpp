#include "Startup.h"

#include "Clock.h"
#include "InstanceChannel.h"
#include "Log.h"
#include "RunningCopies.h"
#include "StartupAlerts.h"

#include "Inbox.h"

#include <QFileInfo>

QString defaultLockPath() {
    return QFileInfo(Inbox::folderPath()).absolutePath() + QStringLiteral("/instance.lock");
}

StartupOutcome prepareStartup(const StartupEnvironment &env) {
    if (env.arguments.contains(QStringLiteral("--smoke-test")))
        return {};

    const Result<std::shared_ptr<InstanceLock>> lock = InstanceLock::acquire(env.lockPath);
    if (!lock) {
        qCCritical(lcInstance).noquote() << "Taking the instance lock failed:" << lock.failure().describe();
        env.alerts->show(StartupTexts::lockFailedMessage, StartupTexts::lockFailedInformative, {});
        return {1, nullptr};
    }
    if (!lock.value()) {
        // Another copy runs: ask it to show itself, then leave.
        if (!env.channel->postReopen())
            qCWarning(lcInstance) << "Another copy holds the lock but did not answer";
        return {0, nullptr};
    }

    const QList<pid_t> older = env.copies->others();
    if (older.isEmpty())
        return {std::nullopt, lock.value()};
    if (env.alerts->show(StartupTexts::olderCopiesMessage, StartupTexts::olderCopiesInformative,
                         StartupTexts::olderCopiesButtons) != 0)
        return {0, nullptr};
    for (const pid_t pid : older)
        env.copies->terminate(pid);
    const QDateTime deadline = env.clock->now().addMSecs(qint64(olderCopiesGraceSeconds * 1000));
    const auto allTerminated = [&] {
        for (const pid_t pid : older)
            if (!env.copies->isTerminated(pid))
                return false;
        return true;
    };
    while (!allTerminated()) {
        if (env.clock->now() >= deadline) {
            env.alerts->show(StartupTexts::stillRunningMessage, StartupTexts::stillRunningInformative, {});
            return {0, nullptr};
        }
        env.waitSlice(olderCopiesPollMilliseconds);
    }
    return {std::nullopt, lock.value()};
}
