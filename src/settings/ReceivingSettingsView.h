#pragma once

#include "ReceptionActions.h"

#include <QWidget>

#include <functional>

class IncomingSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ReceptionStatus;
class Workspace;

// The content of the settings window: title, reception summary, the button for images that arrived while
// the shelf was hidden, the boxes of screenshot sources, watched folders, arrival and shortcuts and automatic
// hiding, the card about the decorative breeze and the buttons that open the other windows. Controls write
// straight into the settings; the system screenshots toggle and "Add folder…" go through the shell's
// actions. Everything shown follows the settings and the status live; the texts follow the user's language
// at every refresh.
class ReceivingSettingsView final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> showHelp;
        std::function<void()> showSetup;
        std::function<void()> showShortcuts;
    };

    ReceivingSettingsView(IncomingSettings &settings, ReceptionStatus &status, ReceptionActions actions,
                          Workspace &workspace, Callbacks callbacks, QWidget *parent = nullptr);

    // Reads every shown value and text from the models again.
    void refresh();

    // A delay choice: the whole number of seconds followed by " seconds" in the language (no singular).
    static QString delayText(double seconds, const QStringList &languages);
    // The button that offers the desktop's screenshot folder as a watched folder.
    static QString watchFolderText(const QString &folder, const QStringList &languages);
    // What "Handle system screenshots" does on this desktop: redirect tools into Vormelic's folder, or read
    // the desktop's own folder (GNOME Shell), or both.
    static QString systemCaption(const ReceptionStatus &status, const QStringList &languages);

private:
    void build();
    void connectControls();
    void retranslate(const QStringList &languages);
    QWidget *box(QVBoxLayout *&inner, int spacing);

    IncomingSettings &m_settings;
    ReceptionStatus &m_status;
    const ReceptionActions m_actions;
    Workspace &m_workspace;
    const Callbacks m_callbacks;

    QVBoxLayout *m_page = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_newImages = nullptr;
    QCheckBox *m_clipboard = nullptr;
    QLabel *m_clipboardCaption = nullptr;
    QCheckBox *m_systemCapture = nullptr;
    QLabel *m_systemCaption = nullptr;
    QLabel *m_systemNote = nullptr;        // what the takeover does, or why it cannot
    QPushButton *m_watchOffered = nullptr; // watch the desktop's screenshot folder instead
    QLabel *m_foldersHeading = nullptr;
    QPushButton *m_addFolder = nullptr;
    QLabel *m_foldersHint = nullptr;
    QLabel *m_foldersCaption = nullptr;
    QLabel *m_arrivalLabel = nullptr;
    QComboBox *m_arrival = nullptr;
    QCheckBox *m_hover = nullptr;
    QLabel *m_hoverCaption = nullptr;
    QLabel *m_shortcutLabel = nullptr;
    QComboBox *m_shortcut = nullptr;
    QLabel *m_shortcutCaption = nullptr;
    QLabel *m_shortcutIssue = nullptr;
    QLabel *m_copyLatestLabel = nullptr;
    QComboBox *m_copyLatest = nullptr;
    QLabel *m_copyLatestCaption = nullptr;
    QLabel *m_copyLatestIssue = nullptr;
    QLabel *m_dragCaption = nullptr;
    QLabel *m_hidingHeading = nullptr;
    QCheckBox *m_pointerExit = nullptr;
    QComboBox *m_pointerExitDelay = nullptr;
    QCheckBox *m_idle = nullptr;
    QComboBox *m_idleDelay = nullptr;
    QLabel *m_hidingCaption = nullptr;
    QPushButton *m_help = nullptr;
    QPushButton *m_shortcuts = nullptr;
    QPushButton *m_setup = nullptr;
};
