#include "E2eSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

// The desktop's own screenshot tool, redirected by the real program on a Plasma-like session: Debian 12's
// Spectacle saves into the inbox, the screenshot becomes a card, and quitting gives Spectacle's settings back
// to the byte.

namespace {
using e2e::readBytes;

bool hasCardFor(const E2eSession &session, const QString &folder) {
    for (const QJsonValue &path : session.storedSettings().value(QStringLiteral("pegged")).toArray())
        if (path.toString().startsWith(folder + u'/'))
            return true;
    return false;
}

} // namespace

TEST(DesktopToolE2eTest, SpectacleSavesIntoTheInboxAndGetsItsSettingsBackOnQuit) {
    if (QStandardPaths::findExecutable(QStringLiteral("spectacle")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        GTEST_SKIP() << "spectacle or dbus-run-session is missing (packages kde-spectacle, dbus-bin)";
    E2eSession::Options options;
    options.environment = {{QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE")},
                           {QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true")},
                           {QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5")}};
    options.settings.insert(QStringLiteral("inboxEnabled"), true);
    E2eSession session(options);
    ASSERT_TRUE(session.startDesktop()) << session.error().toStdString();

    // The user's settings as Spectacle 22.12 writes them: groups apart by blank lines.
    const QString spectaclerc = session.configHome() + QStringLiteral("/spectaclerc");
    const QString own = session.home() + QStringLiteral("/Pictures");
    const QByteArray user = "[General]\nautoSaveImage=false\nonLaunchAction=UseLastUsedCapturemode\n\n"
                            "[GuiConfig]\ncaptureMode=0\n\n[Save]\ndefaultSaveLocation=file://" +
                            QFile::encodeName(own) + "/\n";
    ASSERT_TRUE(QDir().mkpath(session.configHome()));
    ASSERT_TRUE(QDir().mkpath(own));
    {
        QFile file(spectaclerc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(user);
    }

    ASSERT_TRUE(session.startProgram()) << session.error().toStdString();
    const QString inboxUrl = QUrl::fromLocalFile(session.inbox() + u'/').toString(QUrl::FullyEncoded);
    ASSERT_TRUE(readBytes(spectaclerc)->contains("defaultSaveLocation=" + inboxUrl.toUtf8()))
        << readBytes(spectaclerc)->toStdString();

    // Spectacle as the Print key starts it in the background: full screen, saved without asking.
    int exitCode = -1;
    session.run(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--"), QStringLiteral("spectacle"), QStringLiteral("-b"),
                 QStringLiteral("-n"), QStringLiteral("-f")},
                &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(E2eSession::waitUntil([&] { return hasCardFor(session, session.inbox()); }))
        << "no card for a screenshot in the inbox; inbox: "
        << QDir(session.inbox()).entryList(QDir::Files).join(u' ').toStdString()
        << "; own folder: " << QDir(own).entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_TRUE(QDir(own).entryList(QDir::Files).isEmpty())
        << "nothing saved where the user's setting points";

    EXPECT_EQ(session.stopProgram(), 0);
    EXPECT_EQ(readBytes(spectaclerc).value_or("(none)").toStdString(), user.toStdString());
}
