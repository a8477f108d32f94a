#pragma once

#include "ReceptionActions.h"

#include <QWidget>

#include <functional>

class IncomingSettings;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ReceptionStatus;

// The content of the troubleshooting window: four numbered checks along the road of an image (clipboard
// switch, Copy in the other app, watched folders, the shelf), each with the control that fixes or tests that
// point, and a button that copies a test image through the clipboard. Keeps no state: the switch writes the
// settings, the buttons call the shell's actions or open the settings window, and everything shown follows
// the models live.
class ReceptionHelpView final : public QWidget {
    Q_OBJECT
public:
    ReceptionHelpView(IncomingSettings &settings, ReceptionStatus &status, ReceptionActions actions,
                      std::function<void()> showSettings, QWidget *parent = nullptr);

    void refresh();

    // Whether a source word of the reception status names the clipboard, in any of the three languages.
    static bool isClipboardSource(const QString &source);

private:
    QLabel *addCheck(const QString &number, QVBoxLayout *&content);

    IncomingSettings &m_settings;
    ReceptionStatus &m_status;
    const ReceptionActions m_actions;
    const std::function<void()> m_showSettings;

    QLabel *m_title = nullptr;
    QVBoxLayout *m_page = nullptr;
    QList<QLabel *> m_checkTitles;
    QCheckBox *m_clipboard = nullptr;
    QLabel *m_copyText = nullptr;
    QPushButton *m_checkClipboard = nullptr;
    QLabel *m_checkResult = nullptr;
    QLabel *m_folderText = nullptr;
    QPushButton *m_openSettings = nullptr;
    QLabel *m_shelfText = nullptr;
    QPushButton *m_showShelf = nullptr;
    QPushButton *m_copyTest = nullptr;
    QLabel *m_testNote = nullptr;
    bool m_clipboardImageReceived = false;
};
