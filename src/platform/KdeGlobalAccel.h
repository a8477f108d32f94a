#pragma once

#include "GlobalHotKeys.h"

#include <QDBusConnection>
#include <QHash>
#include <QStringList>

#include <optional>

// Global shortcuts through KDE's shortcut service (org.kde.kglobalaccel on the session bus), for Plasma on
// Wayland: each registration is an action of the component "vormelic" with our combination; the service
// announces a press with the component's globalShortcutPressed signal. A combination that another
// component holds is reported as taken, with that component's and action's names. Releasing takes the
// action out of the service again (and out of its stored shortcuts). Calls wait at most callTimeoutMs.
// Main thread only.
class KdeGlobalAccelHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    static constexpr auto service = "org.kde.kglobalaccel";
    static constexpr auto component = "vormelic";
    static constexpr int callTimeoutMs = 2000;

    explicit KdeGlobalAccelHotKeys(QDBusConnection bus, QObject *parent = nullptr);
    ~KdeGlobalAccelHotKeys() override;

    // The service's number for a combination (Qt's key code with its modifier bits).
    static int keyCode(const KeyCombination &keys);
    // Who holds a combination in the service, as a user reads it ("Konsole: Launch Konsole"); nothing when
    // no one does or the service does not answer. On X11 the service grabs the keys of every shortcut it
    // holds, so this names what took a combination from an X11 key grab too. Any thread.
    static std::optional<QString> holder(const QDBusConnection &bus, const KeyCombination &keys);

protected:
    GrabOutcome grab(quint32 id, const KeyCombination &keys) override;
    void ungrab(quint32 id) override;

private Q_SLOTS:
    void onPressed(const QString &componentUnique, const QString &actionUnique, qlonglong timestamp);

private:
    QStringList actionId(const HotKeyAction &action) const;

    QDBusConnection m_bus;
    QHash<quint32, HotKeyAction> m_actions;
    bool m_listening = false;
};
