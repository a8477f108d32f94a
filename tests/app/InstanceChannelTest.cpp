#include "InstanceChannel.h"
#include "ManualTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The channel between copies over real local sockets; time for idle peers and retries is a manual clock.

namespace {
constexpr int waitMs = 3000;

class Channel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(channel.listen()); }

    // A peer that connects and then sends what the test says (or nothing).
    std::unique_ptr<QLocalSocket> connectPeer() {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(channel.socketPath());
        EXPECT_TRUE(peer->waitForConnected(waitMs));
        return peer;
    }
    bool waitForPeers(int count) {
        return QTest::qWaitFor([&] { return channel.peerCount() == count; }, waitMs);
    }

    QTemporaryDir dir;
    ManualTime time;
    InstanceChannel channel{dir.filePath("channel.sock"), time};
};

struct RequestCase {
    QByteArray message;
    void (InstanceChannel::*signal)();
};

TEST_F(Channel, EachRequestReachesItsOwnSignal) {
    const std::vector<RequestCase> cases{
        {InstanceChannel::reopenMessage, &InstanceChannel::reopenRequested},
        {InstanceChannel::toggleShelfMessage, &InstanceChannel::toggleShelfRequested},
        {InstanceChannel::copyLatestMessage, &InstanceChannel::copyLatestRequested},
    };
    for (const RequestCase &request : cases) {
        QSignalSpy reopen(&channel, &InstanceChannel::reopenRequested);
        QSignalSpy toggle(&channel, &InstanceChannel::toggleShelfRequested);
        QSignalSpy copy(&channel, &InstanceChannel::copyLatestRequested);
        QSignalSpy wanted(&channel, request.signal);
        ASSERT_TRUE(InstanceChannel(channel.socketPath()).post(request.message));
        EXPECT_TRUE(wanted.wait(waitMs)) << request.message.toStdString();
        EXPECT_EQ(reopen.size() + toggle.size() + copy.size(), 1) << request.message.toStdString();
    }
}

TEST_F(Channel, SeveralLinesOnOneConnectionAreEachARequest) {
    QSignalSpy toggle(&channel, &InstanceChannel::toggleShelfRequested);
    QSignalSpy copy(&channel, &InstanceChannel::copyLatestRequested);
    auto peer = connectPeer();
    peer->write(InstanceChannel::toggleShelfMessage + "\nnot a request\n" +
                InstanceChannel::copyLatestMessage + "\n");
    peer->flush();
    EXPECT_TRUE(copy.wait(waitMs));
    EXPECT_EQ(toggle.size(), 1);
}

// A peer that never ends its line is dropped once the line is longer than the limit, so it cannot make the
// running copy buffer without bound, and a request padded beyond the limit is not taken either.
TEST_F(Channel, ALineBeyondTheLimitDropsItsPeer) {
    QSignalSpy toggle(&channel, &InstanceChannel::toggleShelfRequested);
    const QByteArray padded =
        QByteArray(InstanceChannel::maxLineBytes, ' ') + InstanceChannel::toggleShelfMessage + '\n';
    for (const QByteArray &line : {QByteArray(InstanceChannel::maxLineBytes + 1, 'x'), padded}) {
        auto peer = connectPeer();
        ASSERT_TRUE(waitForPeers(1));
        QSignalSpy gone(peer.get(), &QLocalSocket::disconnected);
        peer->write(line);
        peer->flush();
        EXPECT_TRUE(gone.wait(waitMs)) << line.size();
        EXPECT_EQ(channel.peerCount(), 0);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(toggle.size(), 0);
    // The longest line that fits is still a request.
    QSignalSpy copy(&channel, &InstanceChannel::copyLatestRequested);
    const QByteArray fitting =
        InstanceChannel::copyLatestMessage +
        QByteArray(InstanceChannel::maxLineBytes - InstanceChannel::copyLatestMessage.size() - 1, ' ') + '\n';
    ASSERT_EQ(fitting.size(), InstanceChannel::maxLineBytes);
    auto peer = connectPeer();
    peer->write(fitting);
    peer->flush();
    EXPECT_TRUE(copy.wait(waitMs));
}

// Idle peers are held to a bound (the oldest go first) and dropped after the timeout; requests still get in.
TEST_F(Channel, IdlePeersAreBoundedAndTimedOut) {
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 3 * InstanceChannel::maxPeers; ++i)
        idle.push_back(connectPeer());
    EXPECT_FALSE(QTest::qWaitFor([&] { return channel.peerCount() > InstanceChannel::maxPeers; }, 300));
    ASSERT_TRUE(waitForPeers(InstanceChannel::maxPeers));
    EXPECT_EQ(idle.front()->state(), QLocalSocket::UnconnectedState);

    QSignalSpy reopen(&channel, &InstanceChannel::reopenRequested);
    ASSERT_TRUE(InstanceChannel(channel.socketPath()).post(InstanceChannel::reopenMessage));
    EXPECT_TRUE(reopen.wait(waitMs));

    time.advance(InstanceChannel::peerTimeoutSeconds - 0.1);
    EXPECT_GT(channel.peerCount(), 0);
    time.advance(0.2);
    EXPECT_EQ(channel.peerCount(), 0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return idle.back()->state() == QLocalSocket::UnconnectedState; }, waitMs));
}

TEST_F(Channel, ListensAgainWhenItsSocketFileIsRemovedOrReplaced) {
    for (const bool replace : {false, true}) {
        ASSERT_TRUE(QFile::remove(channel.socketPath()));
        if (replace) {
            QFile stranger(channel.socketPath());
            ASSERT_TRUE(stranger.open(QIODevice::WriteOnly));
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return InstanceChannel(channel.socketPath()).post(InstanceChannel::toggleShelfMessage); },
            waitMs))
            << "replaced: " << replace;
    }
}

// Raises the soft limit on open files back when it goes out of scope.
class FileLimit {
public:
    FileLimit() { ::getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~FileLimit() {
        release();
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    // Uses up every descriptor there is to have.
    void exhaust() {
        rlimit low = m_saved;
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, rlim_t(highestOpen() + 32));
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;)
            m_held.push_back(fd);
    }
    void release() {
        for (const int fd : m_held)
            ::close(fd);
        m_held.clear();
    }

private:
    static int highestOpen() {
        int highest = 2;
        for (const QString &name :
             QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, name.toInt());
        return highest;
    }
    rlimit m_saved{};
    std::vector<int> m_held;
};

// With no descriptor left the server's accept fails, and Qt closes the server and removes its socket: the
// channel listens again once descriptors are free, so later starts still reach this copy.
TEST_F(Channel, ListensAgainAfterAnAcceptFailedForWantOfDescriptors) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(channel.socketPath());
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    {
        FileLimit limit;
        limit.exhaust();
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !channel.isListening(); }, waitMs));
        time.advance(InstanceChannel::relistenRetrySeconds); // a retry while nothing is free fails again
    }
    ::close(client);
    QTest::qWait(50);
    time.advance(InstanceChannel::relistenRetrySeconds);
    EXPECT_TRUE(QTest::qWaitFor([&] { return channel.isListening(); }, waitMs));
    QSignalSpy reopen(&channel, &InstanceChannel::reopenRequested);
    ASSERT_TRUE(InstanceChannel(channel.socketPath()).post(InstanceChannel::reopenMessage));
    EXPECT_TRUE(reopen.wait(waitMs));
}

TEST(ChannelClient, PostingWithNoCopyListeningFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath("channel.sock");
    EXPECT_FALSE(InstanceChannel(path).post(InstanceChannel::toggleShelfMessage));
    // A socket file left by a copy that crashed: nobody answers on it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(stale);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(InstanceChannel(path).post(InstanceChannel::toggleShelfMessage));
}
} // namespace

// Without a runtime folder of the user's own the socket goes to a private folder in the user's cache, never
// to the temporary folder that every user of the computer shares.
TEST(ChannelSocketPath, WithoutARuntimeFolderTheSocketIsInAPrivateFolderOfTheUsersOwn) {
    QTemporaryDir cache;
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString folder = cache.path() + QStringLiteral("/vormelic");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther)); // made open by something else

    EXPECT_EQ(InstanceChannel::socketPathIn(QStringLiteral("/run/user/1000")),
              QStringLiteral("/run/user/1000/vormelic-instance.sock"));
    const QString path = InstanceChannel::socketPathIn(QString());
    EXPECT_EQ(path, folder + QStringLiteral("/vormelic-instance.sock"));
    EXPECT_FALSE(path.startsWith(QDir::tempPath() + QStringLiteral("/vormelic-instance")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A copy listens there and a second copy reaches it.
    InstanceChannel server(path);
    ASSERT_TRUE(server.listen());
    EXPECT_TRUE(InstanceChannel(path).postReopen());
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}
