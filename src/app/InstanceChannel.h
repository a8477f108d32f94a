#pragma once

#include "Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

// Requests between copies of the program, one line each, over a local socket in the user's runtime folder
// that only this user can reach: a second start asks the running copy to show its settings, and the command
// line's actions ask it to show or hide the shelf or to copy the newest screenshot.
//
// The running copy stays reachable whatever its peers do: a line longer than maxLineBytes drops its peer, at
// most maxPeers are connected at once (the oldest goes first), and a peer that sends no line for
// peerTimeoutSeconds is dropped. When the server stops listening (an accept that failed for want of file
// descriptors closes it and removes its socket file) or its socket file is removed or replaced, it listens
// again, retrying every relistenRetrySeconds while that fails.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static inline const QByteArray reopenMessage = QByteArrayLiteral("app.vormelic.reopen-existing-instance");
    static inline const QByteArray toggleShelfMessage = QByteArrayLiteral("app.vormelic.toggle-shelf");
    static inline const QByteArray copyLatestMessage = QByteArrayLiteral("app.vormelic.copy-latest");

    static constexpr qint64 maxLineBytes = 256;
    static constexpr int maxPeers = 16;
    static constexpr double peerTimeoutSeconds = 5;
    static constexpr double relistenRetrySeconds = 1;

    explicit InstanceChannel(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    InstanceChannel(QString socketPath, Scheduler &scheduler, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The running copy listens; a stale socket left by a crashed copy is replaced. False when listening
    // failed (it is then retried).
    bool listen();
    bool isListening() const;
    // Peers connected right now.
    int peerCount() const { return int(m_peers.size()); }

    // A second copy (or the command line) sends one request; false when no copy listens.
    bool post(const QByteArray &message) const;
    bool postReopen() const { return post(reopenMessage); }

    QString socketPath() const { return m_socketPath; }
    static QString defaultSocketPath();
    // The socket in a runtime folder; without one (empty), in a private folder of the user's cache.
    static QString socketPathIn(const QString &runtimeFolder);

Q_SIGNALS:
    void reopenRequested();
    void toggleShelfRequested();
    void copyLatestRequested();

private:
    bool openServer();
    void checkServer();
    void scheduleRelisten();
    void acceptPeers();
    void readPeer(QLocalSocket *peer);
    void dropPeer(QLocalSocket *peer);
    void armPeerTimeout(QLocalSocket *peer);
    void dispatch(const QByteArray &line);

    QString m_socketPath;
    Scheduler &m_scheduler;
    bool m_wanted = false; // listen() was called: keep listening
    bool m_listenFailing = false;
    std::unique_ptr<QLocalServer> m_server;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    quint64 m_socketInode = 0; // of the socket file this server made
    ScheduledTask m_relisten;
    QList<QLocalSocket *> m_peers; // oldest first
    QHash<QLocalSocket *, ScheduledTask> m_timeouts;
};
