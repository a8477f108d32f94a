#pragma once

#include "FolderChooser.h"
#include "ReceptionActions.h"
#include "WindowOwners.h"

#include <QObject>

#include <memory>

class IncomingSettings;
class KeyedWindows;
class ReceptionStatus;
class SetupProgress;
class Workspace;

// The owner of the settings, troubleshooting, setup and shortcuts-guide windows: one reusable window per key
// ("settings", "help", "setup", "shortcuts"), each created on its first show with the content it needs and
// brought forward afterwards. Its activity report follows what is really on screen: true on every show and
// while the folder chooser runs; after a close or the chooser, whether one of its windows is still visible;
// hideForShelf() orders all of them out, cancels the chooser and reports false.
class ReceptionWindows final : public QObject, public ReceptionWindowOwner {
    Q_OBJECT
public:
    // The shell's actions are called by the windows' buttons; the workspace opens watched folders.
    ReceptionWindows(IncomingSettings &settings, ReceptionStatus &status, ReceptionActions actions,
                     Workspace &workspace, QObject *parent = nullptr);
    // Without actions (every action button does nothing) and with the desktop's workspace.
    ReceptionWindows(IncomingSettings &settings, ReceptionStatus &status, QObject *parent = nullptr);
    ~ReceptionWindows() override;

    void showSettings() override;
    void showShortcuts() override;
    void showHelp() override;
    // Starts the setup afresh unless its window is visible, then shows it.
    void showSetup() override;
    void hideForShelf() override;
    void showHiddenForShelf() override;
    // Runs the folder chooser (the system one unless a dialog is given), parented to the visible settings or
    // setup window.
    QList<QUrl> chooseFolders(const std::function<QList<QUrl>()> &dialog) override;
    // The chooser's dialog when no dialog is given to chooseFolders() (tests).
    void setFolderDialog(FolderChooser::Dialog dialog) { m_folderDialog = std::move(dialog); }
    bool choosingFolders() const { return m_choosing; }

    // The end of the setup: marks onboarding completed, closes the setup window and shows the shelf.
    void finishSetup();
    // Closes the guide window when it exists (an ordinary close, with its activity report).
    void closeShortcuts();

    SetupProgress &setup() { return *m_setup; }
    KeyedWindows &windows() { return *m_windows; }

private:
    void report(bool active);
    bool anyOpen() const;

    IncomingSettings &m_settings;
    ReceptionStatus &m_status;
    const ReceptionActions m_actions;
    std::unique_ptr<Workspace> m_ownWorkspace;
    Workspace &m_workspace;
    SetupProgress *m_setup;
    KeyedWindows *m_windows;
    FolderChooser::Dialog m_folderDialog;
    bool m_choosing = false;
    QStringList m_hiddenForShelf; // keys of the windows the shelf ordered out
};
