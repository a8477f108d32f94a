#include "E2eSession.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

constexpr int busStartTimeoutMs = 5000;
const QString mediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString entrySchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString entryPath = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

// The real program in a GNOME Wayland session's shoes (XWayland gives it no key grabs): its shortcuts go into
// GNOME's custom keybindings through the real settings service (dconf on a private session bus), and quitting
// gives the user's list back as it was. The program ends as a session ends it, on a termination signal.
TEST(DesktopShortcutsE2e, GnomeKeybindingsRunTheCommandLineAndQuittingGivesTheListBack) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty() ||
        !QFile::exists(QStringLiteral("/usr/libexec/dconf-service")))
        GTEST_SKIP() << "dbus-daemon, gsettings or dconf-service is missing";
    E2eSession session;
    ASSERT_TRUE(session.startDesktop()) << session.error().toStdString();
    int status = 0;
    if (!session
             .run(QStringLiteral("gsettings"),
                  {QStringLiteral("list-keys"), entrySchema + u':' + entryPath + "x/"}, &status)
             .contains(QStringLiteral("command")))
        GTEST_SKIP() << "GNOME's keybinding schemas are not installed (package gnome-settings-daemon-common)";

    // A private session bus; the settings service it starts keeps its files in the session's scratch home.
    QProcess bus;
    bus.setProcessEnvironment(session.environment());
    bus.start(daemon,
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted(busStartTimeoutMs));
    while (!bus.canReadLine() && bus.waitForReadyRead(busStartTimeoutMs)) {
    }
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    session.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    session.setEnvironment(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));

    const auto get = [&](const QString &schema, const QString &key) {
        return session.run(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key}).trimmed();
    };
    // The user's own list, with an entry of theirs.
    const QString own = QStringLiteral("['%1custom0/']").arg(entryPath);
    session.run(QStringLiteral("gsettings"),
                {QStringLiteral("set"), mediaKeys, QStringLiteral("custom-keybindings"), own}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(get(mediaKeys, QStringLiteral("custom-keybindings")), own);

    session.setEnvironment(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    session.setEnvironment(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    const QString shelf = entrySchema + u':' + entryPath + QStringLiteral("vormelic-toggle-shelf/");
    const QString copy = entrySchema + u':' + entryPath + QStringLiteral("vormelic-copy-latest/");
    EXPECT_TRUE(E2eSession::waitUntil([&] {
        return get(mediaKeys, QStringLiteral("custom-keybindings")) ==
               QStringLiteral("['%1custom0/', '%1vormelic-toggle-shelf/', '%1vormelic-copy-latest/']")
                   .arg(entryPath);
    })) << get(mediaKeys, QStringLiteral("custom-keybindings")).toStdString()
        << session.programLog().toStdString();
    EXPECT_TRUE(get(shelf, QStringLiteral("command")).endsWith(QStringLiteral(" --toggle-shelf'")))
        << get(shelf, QStringLiteral("command")).toStdString();
    EXPECT_EQ(get(shelf, QStringLiteral("binding")), QStringLiteral("'<Control><Alt>t'"));
    EXPECT_TRUE(get(copy, QStringLiteral("command")).endsWith(QStringLiteral(" --copy-latest'")));
    EXPECT_EQ(get(copy, QStringLiteral("binding")), QStringLiteral("'<Control><Alt>c'"));

    EXPECT_EQ(session.stopProgram(), 0);
    EXPECT_EQ(get(mediaKeys, QStringLiteral("custom-keybindings")), own)
        << session.programLog().toStdString();
    EXPECT_EQ(get(shelf, QStringLiteral("command")), QStringLiteral("''"));
    EXPECT_EQ(get(copy, QStringLiteral("binding")), QStringLiteral("''"));

    bus.terminate();
    bus.waitForFinished(busStartTimeoutMs);
}

} // namespace
