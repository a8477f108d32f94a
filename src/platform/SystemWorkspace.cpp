#include "SystemWorkspace.h"

#include "Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace {

const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString fileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

SystemWorkspace::SystemWorkspace()
    : SystemWorkspace([](const QUrl &url) { return QDesktopServices::openUrl(url); },
                      QDBusConnection::sessionBus()) {}

SystemWorkspace::SystemWorkspace(UrlOpener opener, QDBusConnection bus, QString service)
    : m_opener(std::move(opener))
    , m_bus(std::move(bus))
    , m_service(std::move(service))
    , m_calls(std::make_unique<QObject>()) {}

SystemWorkspace::~SystemWorkspace() = default;

void SystemWorkspace::open(const QUrl &file) {
    openFile(file);
}

void SystemWorkspace::reveal(const QUrl &file) {
    revealFile(file);
}

Status SystemWorkspace::openFile(const QUrl &file) {
    if (m_opener && m_opener(file))
        return {};
    const Failure result = fail(QStringLiteral("open file"),
                                QStringLiteral("No application opened %1").arg(file.toDisplayString()));
    qCWarning(lcDesktop).noquote() << "Open:" << result.describe();
    return result;
}

void SystemWorkspace::revealFile(const QUrl &file, Done done) {
    if (!file.isLocalFile()) {
        const Failure result = fail(QStringLiteral("reveal file"),
                                    QStringLiteral("Not a local file: %1").arg(file.toDisplayString()));
        qCWarning(lcDesktop).noquote() << "Reveal:" << result.describe();
        if (done)
            QMetaObject::invokeMethod(
                m_calls.get(), [done, result] { done(result); }, Qt::QueuedConnection);
        return;
    }
    if (!m_bus.isConnected()) {
        qCInfo(lcDesktop) << "Reveal: no session bus, opening the folder instead";
        const Status outcome = openFolderOf(file);
        if (done)
            QMetaObject::invokeMethod(
                m_calls.get(), [done, outcome] { done(outcome); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, fileManagerPath, fileManagerInterface,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(file.toEncoded())} << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, revealCallTimeoutMs), m_calls.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_calls.get(),
                     [this, file, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<> reply = *finished;
                         Status outcome;
                         if (reply.isError()) {
                             qCInfo(lcDesktop).noquote()
                                 << "Reveal: the file manager service did not answer ("
                                 << reply.error().name() << reply.error().message()
                                 << "), opening the folder instead";
                             outcome = openFolderOf(file);
                         }
                         if (done)
                             done(outcome);
                     });
}

Status SystemWorkspace::openFolderOf(const QUrl &file) {
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    if (m_opener && m_opener(folder))
        return {};
    const Failure result =
        fail(QStringLiteral("reveal file"),
             QStringLiteral("No application opened the folder %1").arg(folder.toDisplayString()));
    qCWarning(lcDesktop).noquote() << "Reveal:" << result.describe();
    return result;
}

std::unique_ptr<Workspace> makeSystemWorkspace() {
    return std::make_unique<SystemWorkspace>();
}
