#include "PrivateBus.h"
#include "SystemWorkspace.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Long enough for a loaded machine; the calls here answer in milliseconds.
constexpr int replyTimeoutMs = 5000;

// The space in the path makes the difference between a plain path and an encoded URI visible.
const QUrl shot = QUrl::fromLocalFile(QStringLiteral("/tmp/shelf files/Shot 1.png"));
const QUrl shotFolder = QUrl::fromLocalFile(QStringLiteral("/tmp/shelf files"));

// Records what it is asked to open; answers with `succeeds`.
struct Opener {
    QList<QUrl> opened;
    bool succeeds = true;
    SystemWorkspace::UrlOpener function() {
        // The function refers to this object, so the Opener has to outlive the workspace that
        // holds it. A refused URL is recorded as well.
        return [this](const QUrl &url) {
            opened << url;
            return succeeds;
        };
    }
};

// Returns an empty optional if no answer comes within the time limit, which callers check before
// they look at the status.
std::optional<Status> revealAndWait(SystemWorkspace &workspace, const QUrl &file) {
    std::optional<Status> outcome;
    QEventLoop loop;
    workspace.revealFile(file, [&](Status status) {
        outcome = status;
        loop.quit();
    });
    QTimer::singleShot(replyTimeoutMs, &loop, &QEventLoop::quit);
    // The callback may already have run inside revealFile. A quit() before exec() has no effect,
    // so entering the loop then would wait for the whole time limit.
    if (!outcome)
        loop.exec();
    return outcome;
}

// A file manager service on a private bus.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool fails = false;
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &startupId) {
        if (fails) {
            // Answers the call with a D-Bus error and records nothing, so the list stays empty for
            // a failing service.
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
            return;
        }
        shown << uris;
        startupIds << startupId;
    }
};

// A private session bus daemon for the test; ended by its own process id when the test ends.
class PrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateBus::installed())
            GTEST_SKIP() << "dbus-daemon is not installed; the D-Bus path of reveal is not tested";
        ASSERT_TRUE(bus.start());
        serviceName = QStringLiteral("org.vormelic.test.FileManager") + bus.id();
        QDBusConnection server = bus.server();
        // The object is registered before the name, so whoever finds the service also finds the
        // object behind it.
        ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                          QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(server.registerService(serviceName));
    }
    void TearDown() override { bus.disconnect(); }
    QDBusConnection client() { return bus.client(); }

    PrivateBus bus;
    QString serviceName;
    FakeFileManager fake;
    Opener opener;
};

} // namespace

TEST(SystemWorkspace, OpenHandsTheFileToTheOpenerAndReportsARefusal) {
    Opener opener;
    // No connection of this name was opened, so the object is a disconnected one, as on a system
    // without a session bus.
    SystemWorkspace workspace(opener.function(), QDBusConnection(QStringLiteral("no bus")));
    EXPECT_TRUE(workspace.openFile(shot).ok());
    opener.succeeds = false;
    const Status refused = workspace.openFile(shot);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().step, QStringLiteral("open file"));
    workspace.open(shot); // the interface form logs the same refusal
    EXPECT_EQ(opener.opened, (QList<QUrl>{shot, shot, shot}));
}

TEST(SystemWorkspace, WithoutASessionBusRevealOpensTheFolder) {
    Opener opener;
    SystemWorkspace workspace(opener.function(), QDBusConnection(QStringLiteral("no bus")));
    const std::optional<Status> outcome = revealAndWait(workspace, shot);
    ASSERT_TRUE(outcome.has_value());
    // Opening the folder counts as success, though the file itself is not selected.
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(opener.opened, QList<QUrl>{shotFolder});
}

TEST(SystemWorkspace, AFailedFallbackIsReportedNotSwallowed) {
    Opener opener;
    opener.succeeds = false;
    SystemWorkspace workspace(opener.function(), QDBusConnection(QStringLiteral("no bus")));
    const std::optional<Status> outcome = revealAndWait(workspace, shot);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    // The step names the reveal, not the opening of the folder that failed underneath.
    EXPECT_EQ(outcome->failure().step, QStringLiteral("reveal file"));
}

TEST(SystemWorkspace, ARemoteUrlIsNotRevealed) {
    Opener opener;
    SystemWorkspace workspace(opener.function(), QDBusConnection(QStringLiteral("no bus")));
    const std::optional<Status> outcome =
        revealAndWait(workspace, QUrl(QStringLiteral("https://example.org/a.png")));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok());
    // The remote address has no local folder to show, and it must not reach the opener by way of
    // the fallback either.
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(PrivateBusTest, TheFileManagerServiceShowsTheFileAndNoFolderOpens) {
    SystemWorkspace workspace(opener.function(), client(), serviceName);
    const std::optional<Status> outcome = revealAndWait(workspace, shot);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok());
    // The service gets the file's URI with the spaces encoded as %20, and an empty startup id.
    EXPECT_EQ(fake.shown,
              QList<QStringList>{QStringList{QStringLiteral("file:///tmp/shelf%20files/Shot%201.png")}});
    EXPECT_EQ(fake.startupIds, QStringList{QString()});
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(PrivateBusTest, AnAbsentOrFailingServiceFallsBackToTheFolder) {
    struct Case {
        const char *name;
        QString service;
        bool fails;
    };
    for (const Case &c :
         {Case{"absent service", QStringLiteral("org.vormelic.test.NoSuchFileManager"), false},
          Case{"service answering with an error", serviceName, true}}) {
        // Both cases share the fixture's opener, so the folder recorded by the first has to go
        // before the second.
        opener.opened.clear();
        fake.fails = c.fails;
        SystemWorkspace workspace(opener.function(), client(), c.service);
        const std::optional<Status> outcome = revealAndWait(workspace, shot);
        ASSERT_TRUE(outcome.has_value()) << c.name;
        EXPECT_TRUE(outcome->ok()) << c.name;
        EXPECT_EQ(opener.opened, QList<QUrl>{shotFolder}) << c.name;
    }
    EXPECT_TRUE(fake.shown.isEmpty());
}

TEST_F(PrivateBusTest, NothingRunsOnceTheWorkspaceIsGone) {
    fake.fails = true; // a reply that would make the workspace open the folder
    bool ran = false;
    {
        // The inner block destroys the workspace while its call is still waiting for an answer; no
        // event loop runs in between that could deliver the reply.
        SystemWorkspace workspace(opener.function(), client(), serviceName);
        workspace.revealFile(shot, [&](Status) { ran = true; });
    }
    // Replies on one connection come back in order: once a later call is answered, the first one's reply has
    // been handled too.
    Opener later;
    // Uses the same client connection, on which the order of replies rests, but an opener of its
    // own. A folder opened late for the first workspace would show up in the fixture's opener,
    // while the service, still failing, sends this one to the folder.
    SystemWorkspace second(later.function(), client(), serviceName);
    ASSERT_TRUE(revealAndWait(second, shot).has_value());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(later.opened, QList<QUrl>{shotFolder});
}

#include "WorkspaceTest.moc"
