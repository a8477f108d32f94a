#include "InstanceChannel.h"

#include "Log.h"
#include "PrivateStorage.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {
constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 1000;

// The inode of the socket at `path`; 0 when there is none (missing, or not a socket).
quint64 socketInode(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return 0;
    return quint64(info.st_ino);
}
} // namespace

InstanceChannel::InstanceChannel(QString socketPath, QObject *parent)
    : InstanceChannel(std::move(socketPath), timerScheduler(), parent) {}

InstanceChannel::InstanceChannel(QString socketPath, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_scheduler(scheduler) {}

InstanceChannel::~InstanceChannel() {
    m_wanted = false;
    m_relisten.cancel();
    m_watcher.reset();
    for (ScheduledTask &timeout : m_timeouts)
        timeout.cancel();
    m_timeouts.clear();
    for (QLocalSocket *peer : std::as_const(m_peers))
        delete peer;
    m_peers.clear();
    m_server.reset(); // removes its socket file
}

QString InstanceChannel::defaultSocketPath() {
    return socketPathIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

QString InstanceChannel::socketPathIn(const QString &runtimeFolder) {
    QString folder = runtimeFolder;
    if (folder.isEmpty()) {
        // No runtime folder of the user's own (Qt gives none when the one it would use belongs to someone
        // else): a private folder in the user's cache, never the temporary folder every user shares.
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/vormelic");
        if (!PrivateStorage::makeFolder(folder) || !PrivateStorage::restrictFolders({folder}).isEmpty())
            qCWarning(lcInstance).noquote() << "The channel's folder cannot be made private:" << folder;
    }
    return folder + QStringLiteral("/vormelic-instance.sock");
}

bool InstanceChannel::listen() {
    m_wanted = true;
    if (openServer())
        return true;
    scheduleRelisten();
    return false;
}

bool InstanceChannel::isListening() const {
    return m_server && m_server->isListening();
}

bool InstanceChannel::openServer() {
    m_relisten.cancel();
    m_watcher.reset();
    // A server that still listens removes whatever is at its path when it goes, so it goes first. Peers
    // belong to the channel and stay.
    m_server.reset();
    m_socketInode = 0;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_socketPath);
    if (!server->listen(m_socketPath)) {
        // Retried every relistenRetrySeconds: only the first failure in a row is logged.
        if (!m_listenFailing)
            qCWarning(lcInstance).noquote() << "Listening for other copies failed:" << server->errorString();
        m_listenFailing = true;
        return false;
    }
    if (m_listenFailing)
        qCInfo(lcInstance) << "Listening for other copies again";
    m_listenFailing = false;
    connect(server.get(), &QLocalServer::newConnection, this, &InstanceChannel::acceptPeers);
    m_server = std::move(server);
    m_socketInode = socketInode(m_socketPath);
    // The socket file going (removed, replaced, or removed by the server itself when an accept failed and
    // closed it) is the sign to listen again.
    m_watcher = std::make_unique<QFileSystemWatcher>();
    if (!m_watcher->addPath(m_socketPath))
        qCWarning(lcInstance) << "Cannot watch the socket for other copies; it is not restored if it goes";
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &InstanceChannel::checkServer);
    return true;
}

void InstanceChannel::checkServer() {
    if (!m_wanted)
        return;
    if (isListening() && m_socketInode != 0 && socketInode(m_socketPath) == m_socketInode)
        return;
    qCWarning(lcInstance) << "The socket for other copies was closed or removed; listening again";
    if (!openServer())
        scheduleRelisten();
}

void InstanceChannel::scheduleRelisten() {
    if (m_relisten.isPending())
        return;
    m_relisten = m_scheduler.after(relistenRetrySeconds, this, [this] { checkServer(); });
}

void InstanceChannel::acceptPeers() {
    while (m_server) {
        QLocalSocket *peer = m_server->nextPendingConnection();
        if (!peer)
            break;
        peer->setParent(this);
        peer->setReadBufferSize(maxLineBytes + 1);
        while (m_peers.size() >= maxPeers) {
            qCWarning(lcInstance) << "Too many idle connections from other copies; dropping the oldest";
            dropPeer(m_peers.first());
        }
        m_peers << peer;
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readPeer(peer); });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] {
            readPeer(peer);
            dropPeer(peer);
        });
        armPeerTimeout(peer);
        readPeer(peer);
    }
}

void InstanceChannel::readPeer(QLocalSocket *peer) {
    while (m_peers.contains(peer)) {
        if (peer->canReadLine()) {
            const QByteArray line = peer->readLine(maxLineBytes + 1);
            if (line.size() <= maxLineBytes && line.endsWith('\n')) {
                armPeerTimeout(peer);
                dispatch(line.trimmed());
                continue;
            }
        } else if (peer->bytesAvailable() < maxLineBytes) {
            return; // the rest of the line is still to come
        }
        qCWarning(lcInstance) << "A request from another copy is longer than" << maxLineBytes
                              << "bytes; dropping its connection";
        dropPeer(peer);
    }
}

void InstanceChannel::dropPeer(QLocalSocket *peer) {
    if (!m_peers.removeOne(peer))
        return;
    m_timeouts.take(peer).cancel();
    disconnect(peer, nullptr, this, nullptr);
    peer->abort();
    peer->deleteLater();
}

void InstanceChannel::armPeerTimeout(QLocalSocket *peer) {
    m_timeouts.value(peer).cancel();
    m_timeouts.insert(peer, m_scheduler.after(peerTimeoutSeconds, peer, [this, peer] {
        qCInfo(lcInstance) << "Dropping an idle connection from another copy";
        dropPeer(peer);
    }));
}

void InstanceChannel::dispatch(const QByteArray &line) {
    if (line == reopenMessage)
        Q_EMIT reopenRequested();
    else if (line == toggleShelfMessage)
        Q_EMIT toggleShelfRequested();
    else if (line == copyLatestMessage)
        Q_EMIT copyLatestRequested();
    else
        qCWarning(lcInstance) << "Ignoring an unknown request from another copy";
}

bool InstanceChannel::post(const QByteArray &message) const {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(message + '\n');
    const bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(writeTimeoutMs);
    socket.disconnectFromServer();
    return written;
}
