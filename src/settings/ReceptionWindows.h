#pragma once

#include "WindowOwners.h"

#include <QObject>

class IncomingSettings;
class KeyedWindows;
class ReceptionStatus;
class SetupProgress;

// The owner of the settings, troubleshooting, setup and shortcuts-guide windows.
class ReceptionWindows final : public QObject, public ReceptionWindowOwner {
    Q_OBJECT
public:
    ReceptionWindows(IncomingSettings &settings, ReceptionStatus &status, QObject *parent = nullptr);
    ~ReceptionWindows() override;

    void showSettings() override;
    void showShortcuts() override;
    void showHelp() override;
    void showSetup() override;
    void hideForShelf() override;

    SetupProgress &setup() { return *m_setup; }
    KeyedWindows &windows() { return *m_windows; }

private:
    IncomingSettings &m_settings;
    ReceptionStatus &m_status;
    SetupProgress *m_setup;
    KeyedWindows *m_windows;
};
