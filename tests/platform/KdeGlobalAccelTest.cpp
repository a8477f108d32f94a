/*
 * Runs the KDE hot key backend against a fake shortcut service on a private bus. The fixture gives
 * the fake a thread of its own and exports it under the name the backend looks for. The backend
 * registers, asks for holders and unregisters over D-Bus, while the test reads the fake's call log
 * and key table directly from its own thread, so one mutex guards both. Presses travel the other
 * way, as signals sent from the server connection. The last test has no bus and uses a connection
 * name that was never opened.
 */
#include "KdeGlobalAccel.h"
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// An upper bound, not a delay: the wait ends as soon as its condition holds, so just a failing run
// takes this long.
constexpr int pressArrivesMs = 5000;
const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
const HotKeyAction shelfAction{QStringLiteral("toggle-shelf"),
                               QStringLiteral("Vormelic: Show / hide the shelf")};

// KDE's shortcut service as far as the backend uses it: who holds a key, register, set and unregister an
// action. It answers from a thread of its own, as the real service answers from its own process.
class FakeGlobalAccel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KGlobalAccel")
public:
    QStringList calls() const {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // Plants a holder without going over the bus. It is no slot, so it is not exported, and it
    // logs nothing, so a test can still expect calls() to be empty.
    void hold(int key, const QStringList &actionId) {
        QMutexLocker lock(&m_mutex);
        m_holders.insert(key, actionId);
    }
    QHash<int, QStringList> holders() const {
        QMutexLocker lock(&m_mutex);
        return m_holders;
    }

public Q_SLOTS:
    // A free key gives an empty list. A held one gives the holder's id: component and action by
    // unique name, then both by display name.
    QStringList action(int key) {
        QMutexLocker lock(&m_mutex);
        return m_holders.value(key);
    }
    void doRegister(const QStringList &actionId) {
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("doRegister ") + actionId.value(1);
    }
    // Replaces the action's keys instead of adding to them: its old ones are dropped first, then
    // each requested key that is free is granted. The reply lists just the granted keys, so asking
    // for one key that another action holds returns an empty list and leaves that holder in place.
    // The unnamed flags argument is ignored but belongs to the signature a D-Bus call is matched
    // against.
    QList<int> setShortcut(const QStringList &actionId, const QList<int> &keys, uint) {
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("setShortcut %1 %2").arg(actionId.value(1)).arg(keys.size());
        // The loop header has no increment because erase() already returns the next entry.
        // Comparing the first two strings finds the same action even when its display names
        // differ.
        for (auto it = m_holders.begin(); it != m_holders.end();)
            it = it.value().mid(0, 2) == actionId.mid(0, 2) ? m_holders.erase(it) : std::next(it);
        QList<int> given;
        for (const int key : keys)
            if (!m_holders.contains(key)) {
                m_holders.insert(key, actionId);
                given << key;
            }
        return given;
    }
    // Frees every key of the action and answers true even when it held none.
    bool unregister(const QString &componentUnique, const QString &actionUnique) {
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("unregister ") + actionUnique;
        for (auto it = m_holders.begin(); it != m_holders.end();)
            it = it.value().mid(0, 2) == QStringList{componentUnique, actionUnique} ? m_holders.erase(it)
                                                                                    : std::next(it);
        return true;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
    QHash<int, QStringList> m_holders;
};

class KdeGlobalAccelTest : public ::testing::Test {
protected:
    void SetUp() override {
        qDBusRegisterMetaType<QList<int>>();
        // A skip ends SetUp here, but TearDown still runs, so TearDown has to cope with a thread
        // that was never started; quit() and wait() do.
        if (!PrivateBus::installed())
            GTEST_SKIP() << "dbus-daemon is not installed; KDE's shortcut service is not tested";
        ASSERT_TRUE(bus.start());
        // The fake moves before it is exported, so calls from the bus run in the service thread.
        // The object is exported before the name is claimed, so whoever sees the name also finds
        // the object.
        fake.moveToThread(&serviceThread);
        serviceThread.start();
        QDBusConnection server = bus.server();
        ASSERT_TRUE(
            server.registerObject(QStringLiteral("/kglobalaccel"), &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(QLatin1String(KdeGlobalAccelHotKeys::service)));
    }
    // The bus goes first so that no new call reaches the fake; then the thread's loop ends and is
    // waited for. The fake and the thread are destroyed after this, and destroying a QThread that
    // still runs aborts the program.
    void TearDown() override {
        bus.disconnect();
        serviceThread.quit();
        serviceThread.wait();
    }
    QDBusConnection client() { return bus.client(); }
    void announcePress(const QString &component, const QString &action) {
        QDBusMessage pressed = QDBusMessage::createSignal(QStringLiteral("/component/vormelic"),
                                                          QStringLiteral("org.kde.kglobalaccel.Component"),
                                                          QStringLiteral("globalShortcutPressed"));
        pressed << component << action << qlonglong(0);
        QDBusConnection(bus.serverName()).send(pressed);
    }

    PrivateBus bus;
    QThread serviceThread;
    FakeGlobalAccel fake;
};

TEST_F(KdeGlobalAccelTest, ARegisteredActionRunsWhenTheServiceAnnouncesItsPress) {
    // Declared outside the block because the callback refers to it and must not outlive it.
    int fired = 0;
    {
        KdeGlobalAccelHotKeys hotKeys(client());
        auto handle = hotKeys.registerKey({'t', ctrlAlt}, shelfAction, [&] { ++fired; });
        ASSERT_TRUE(handle->isRegistered()) << handle->status().failure().describe().toStdString();
        const int key = KdeGlobalAccelHotKeys::keyCode({'t', ctrlAlt});
        // The lower case 't' becomes Key_T, with the modifier bits combined into the same integer.
        EXPECT_EQ(key, (Qt::CTRL | Qt::ALT | Qt::Key_T).toCombined());
        EXPECT_EQ(fake.holders().value(key).mid(0, 2),
                  (QStringList{QStringLiteral("vormelic"), QStringLiteral("toggle-shelf")}));

        announcePress(QStringLiteral("kwin"), QStringLiteral("toggle-shelf")); // another component's
        announcePress(QStringLiteral("vormelic"), QStringLiteral("toggle-shelf"));
        // Signals arrive in order: once ours has acted, the other component's has been seen and ignored.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, pressArrivesMs));
        // Delivers what is still queued, so a second run of the callback would show as 2 in the
        // check below.
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, 1);
    } // quit: released from the service, also from its stored shortcuts
    EXPECT_TRUE(fake.holders().isEmpty());
    EXPECT_EQ(fake.calls(), (QStringList{QStringLiteral("doRegister toggle-shelf"),
                                         QStringLiteral("setShortcut toggle-shelf 1"),
                                         QStringLiteral("unregister toggle-shelf")}));
}

TEST_F(KdeGlobalAccelTest, ACombinationAnotherComponentHoldsIsTakenAndNamesIt) {
    const int key = KdeGlobalAccelHotKeys::keyCode({'t', ctrlAlt});
    // Four strings, as a holder's id has them; the expected "Konsole: Launch Konsole" is made of
    // the last two.
    fake.hold(key, {QStringLiteral("org.kde.konsole.desktop"), QStringLiteral("_launch"),
                    QStringLiteral("Konsole"), QStringLiteral("Launch Konsole")});
    KdeGlobalAccelHotKeys hotKeys(client());
    auto handle = hotKeys.registerKey({'t', ctrlAlt}, shelfAction, {});
    EXPECT_FALSE(handle->isRegistered());
    EXPECT_EQ(handle->problem(), HotKeyProblem::taken);
    EXPECT_EQ(handle->holder(), QStringLiteral("Konsole: Launch Konsole"));
    EXPECT_TRUE(fake.calls().isEmpty()) << "nothing is registered for a taken combination";
}

TEST_F(KdeGlobalAccelTest, TheHolderOfACombinationIsAskedOfTheServiceByItsKeyCode) {
    // On X11 the service grabs the keys of what it holds, so a failed key grab is named the same way.
    fake.hold(KdeGlobalAccelHotKeys::keyCode({'t', ctrlAlt}),
              {QStringLiteral("org.kde.konsole.desktop"), QStringLiteral("_launch"),
               QStringLiteral("Konsole"), QStringLiteral("Launch Konsole")});
    // With empty display names the unique ones are used, joined by a slash: "kwin/Cycle".
    fake.hold(KdeGlobalAccelHotKeys::keyCode({'c', ctrlAlt}),
              {QStringLiteral("kwin"), QStringLiteral("Cycle"), QString(), QString()});
    const QDBusConnection bus = client();
    EXPECT_EQ(KdeGlobalAccelHotKeys::holder(bus, {'t', ctrlAlt}), QStringLiteral("Konsole: Launch Konsole"));
    EXPECT_EQ(KdeGlobalAccelHotKeys::holder(bus, {'c', ctrlAlt}), QStringLiteral("kwin/Cycle"));
    EXPECT_EQ(KdeGlobalAccelHotKeys::holder(bus, {'t', Qt::ControlModifier}), std::nullopt)
        << "Ctrl+T alone is free";
    // A connection that is not open gives the same answer as a free key, not an error.
    EXPECT_EQ(KdeGlobalAccelHotKeys::holder(QDBusConnection(QStringLiteral("no bus")), {'t', ctrlAlt}),
              std::nullopt);
}

// Needs neither the fixture nor dbus-daemon, so it also runs where the other tests are skipped.
TEST(KdeGlobalAccel, WithoutTheServiceEveryRegistrationIsUnavailable) {
    KdeGlobalAccelHotKeys hotKeys(QDBusConnection(QStringLiteral("no bus")));
    auto handle = hotKeys.registerKey({'t', ctrlAlt}, shelfAction, {});
    EXPECT_FALSE(handle->isRegistered());
    EXPECT_EQ(handle->problem(), HotKeyProblem::unavailable);
}

} // namespace

#include "KdeGlobalAccelTest.moc"
