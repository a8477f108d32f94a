#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

#include "ScratchSession.h"

// A private sway (wlroots) desktop for end-to-end tests: headless, software rendering, XWayland started at
// once, a bar at the top whose clicks leave a file behind, its own session bus and scratch home. The real
// vormelic runs in it as a Wayland session's program does (XDG_SESSION_TYPE=wayland, no platform asked
// for). A pointer device of the compositor's virtual-pointer protocol gives real input: the compositor
// routes its clicks to whatever surface lies under it, Wayland or XWayland.
//
// sway refuses to run as root, so as root everything of the session runs as an unprivileged user (the
// scripts' test user, made when missing). Every process started is ended by its id when the session goes.
class SwaySession : public ScratchSession {
public:
    static constexpr int width = 1920;
    static constexpr int height = 1080;

    SwaySession();
    ~SwaySession();

    // Why the desktop cannot run here (a missing program); empty when it can.
    static QString unavailableReason();

    // The compositor, its bar and XWayland; false with error() on failure.
    bool startDesktop();
    // The pointer device; false with error() on failure.
    bool startPointer();
    // The program with these settings over the first-run defaults (the first start only; later starts
    // keep what the program saved).
    bool startProgram(const QJsonObject &settings = {});

    // The compositor's socket, as a full path (a WAYLAND_DISPLAY for clients of any user).
    QString waylandSocket() const;
    QString inbox() const;
    // How many clicks the bar received.
    int barClicks() const;

    // Runs a program of the session (as its user, with its environment) to its end; its standard output.
    QString run(const QString &program, const QStringList &arguments, const QString &inputFile = {},
                int *exitCode = nullptr) const;
    // The program's X windows of this size (XWayland ids) and whether each is mapped.
    QList<std::pair<quint32, bool>> programWindows(int w, int h) const;

    // Real pointer input through the compositor.
    bool click(int x, int y);

private:
    QProcessEnvironment environment() const;
    QProcess *start(const QString &program, const QStringList &arguments, const QString &output,
                    const QProcessEnvironment &env);
    QStringList asUser(const QString &program, const QStringList &arguments) const;
    bool handOver(const QString &path) const;

    QString m_user; // the user everything runs as; empty: this process's own
    QString m_display;
    QString m_waylandDisplay;
    QProcess *m_pointer = nullptr;
};
