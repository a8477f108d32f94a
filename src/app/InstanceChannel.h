#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// The one message between copies of the program: a second copy asks the running one to show itself. Carried
// over a local socket in the user's runtime folder, reachable by this user only.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static inline const QByteArray reopenMessage = QByteArrayLiteral("app.vormelic.reopen-existing-instance");

    explicit InstanceChannel(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The running copy listens; a stale socket left by a crashed copy is replaced. False when listening
    // failed.
    bool listen();
    // A second copy posts the reopen message; false when no copy listens.
    bool postReopen() const;

    QString socketPath() const { return m_socketPath; }
    static QString defaultSocketPath();

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
};
