#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

// A private session bus daemon for a test, with two connections to it under names of their own: the
// server's, where the test registers its fake service, and the client's, for the code under test. The
// daemon is ended by its own process id when the bus goes.
class PrivateBus {
public:
    static constexpr int startTimeoutMs = 5000;

    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus() {
        disconnect();
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(startTimeoutMs);
        }
    }

    static bool installed() { return !daemonPath().isEmpty(); }
    // The daemon, and the server's connection to it; a failure says which step failed.
    testing::AssertionResult start() {
        m_daemon.start(daemonPath(), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                      QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(startTimeoutMs))
            return testing::AssertionFailure() << "dbus-daemon did not start";
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(startTimeoutMs)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            return testing::AssertionFailure() << "dbus-daemon printed no address";
        m_id = QUuid::createUuid().toString(QUuid::Id128);
        if (QDBusConnection connection = server(); !connection.isConnected())
            return testing::AssertionFailure() << connection.lastError().message().toStdString();
        return testing::AssertionSuccess();
    }
    // Both connections closed (the daemon keeps running until the bus goes).
    void disconnect() {
        if (m_id.isEmpty())
            return;
        QDBusConnection::disconnectFromBus(serverName());
        QDBusConnection::disconnectFromBus(clientName());
    }

    // Unique to this bus, for names the test registers on it.
    QString id() const { return m_id; }
    QString serverName() const { return QStringLiteral("server-") + m_id; }
    QDBusConnection server() const { return QDBusConnection::connectToBus(m_address, serverName()); }
    QDBusConnection client() const { return QDBusConnection::connectToBus(m_address, clientName()); }

private:
    static QString daemonPath() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }
    QString clientName() const { return QStringLiteral("client-") + m_id; }

    QProcess m_daemon;
    QString m_address, m_id;
};
