#include "E2eSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <gtest/gtest.h>

// The desktop's screenshot tools get the user's settings back however the program ends: a logout that takes
// the X server away, or a hang-up signal.
namespace {
using e2e::writeBytes;

const QByteArray flameshotFixture = QByteArrayLiteral("[General]\n"
                                                      "contrastOpacity=188\n"
                                                      "savePath=/home/someone/Pictures/Shots\n"
                                                      "savePathFixed=false\n"
                                                      "uiColor=#740096\n"
                                                      "\n"
                                                      "[Shortcuts]\n"
                                                      "TYPE_COPY=Ctrl+C\n");
const QByteArray screenshooterFixture = QByteArrayLiteral("app=gimp\n"
                                                          "screenshot_dir=file:///home/someone/Bilder\n"
                                                          "delay=2\n");

QByteArray bytesOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's bytes as a string, for readable differences.
std::string textOf(const QString &path) {
    return bytesOf(path).toStdString();
}

// A session where Flameshot and the Xfce screenshooter are installed (empty stand-ins on the PATH) and the
// user's settings files of both exist; the takeover is on.
class TakeoverSession {
public:
    E2eSession session;

    TakeoverSession() { session.setSetting(QStringLiteral("inboxEnabled"), true); }

    QString flameshotIni() const { return session.configHome() + QStringLiteral("/flameshot/flameshot.ini"); }
    QString screenshooterRc() const {
        return session.configHome() + QStringLiteral("/xfce4/xfce4-screenshooter");
    }

    // Starts the desktop and the program and waits until both tools save into the inbox.
    bool start() {
        if (!session.startDesktop())
            return false;
        for (const char *tool : {"flameshot", "xfce4-screenshooter"}) {
            const QString path = session.scratchFile(QStringLiteral("bin/") + QLatin1String(tool));
            if (!writeBytes(path, QByteArrayLiteral("#!/bin/sh\nexit 0\n")))
                return false;
            QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        if (!writeBytes(flameshotIni(), flameshotFixture) ||
            !writeBytes(screenshooterRc(), screenshooterFixture))
            return false;
        if (!session.startProgram())
            return false;
        const QByteArray inbox = session.inbox().toUtf8();
        return E2eSession::waitUntil([&] {
            return bytesOf(flameshotIni()).contains("savePath=" + inbox) &&
                   bytesOf(screenshooterRc()).contains("file://" + inbox);
        });
    }
};

TEST(TakeoverE2e, ALostDisplayGivesTheToolsTheirSettingsBack) {
    TakeoverSession desktop;
    ASSERT_TRUE(desktop.start()) << desktop.session.error().toStdString() << "\n"
                                 << desktop.session.programLog().toStdString();
    ASSERT_NE(textOf(desktop.flameshotIni()), flameshotFixture.toStdString());

    // A logout: the X server goes away under the running program.
    ASSERT_EQ(::kill(pid_t(desktop.session.xServerPid()), SIGKILL), 0);
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !desktop.session.programRunning(); }))
        << desktop.session.programLog().toStdString();

    EXPECT_EQ(textOf(desktop.flameshotIni()), flameshotFixture.toStdString())
        << desktop.session.programLog().toStdString();
    EXPECT_EQ(textOf(desktop.screenshooterRc()), screenshooterFixture.toStdString());
    EXPECT_TRUE(desktop.session.programLog().contains(QStringLiteral("Ending without a display")))
        << desktop.session.programLog().toStdString();
}

TEST(TakeoverE2e, AHangUpGivesTheToolsTheirSettingsBackAndEndsCleanly) {
    TakeoverSession desktop;
    ASSERT_TRUE(desktop.start()) << desktop.session.error().toStdString() << "\n"
                                 << desktop.session.programLog().toStdString();

    ASSERT_EQ(::kill(pid_t(desktop.session.programPid()), SIGHUP), 0);
    ASSERT_TRUE(E2eSession::waitUntil([&] { return !desktop.session.programRunning(); }))
        << desktop.session.programLog().toStdString();

    EXPECT_EQ(desktop.session.stopProgram(), 0);
    EXPECT_EQ(textOf(desktop.flameshotIni()), flameshotFixture.toStdString())
        << desktop.session.programLog().toStdString();
    EXPECT_EQ(textOf(desktop.screenshooterRc()), screenshooterFixture.toStdString());
}

} // namespace
