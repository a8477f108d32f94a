#pragma once

#include <QUrl>
#include <QWidget>

class IncomingSettings;
class QVBoxLayout;
class ReceptionStatus;
class Workspace;

// The rows of the watched folders in the settings window: name, full path, the paused or unavailable state,
// "Open" (the workspace opens the folder) and "Remove" (takes it out of the settings' folder list only; its
// access record and paused state stay). Follows the settings and the status.
class WatchedFolderList final : public QWidget {
    Q_OBJECT
public:
    enum class State { none, paused, unavailable };

    WatchedFolderList(IncomingSettings &settings, ReceptionStatus &status, Workspace &workspace,
                      QWidget *parent = nullptr);

    // The state label of a folder: paused when it may not be read (this wins), unavailable when the status
    // lists it, else none.
    static State state(const IncomingSettings &settings, const ReceptionStatus &status, const QUrl &folder);
    // Removes every entry equal to the folder and assigns the rest back, in order.
    static void remove(IncomingSettings &settings, const QUrl &folder);

    void refresh();

private:
    QWidget *makeRow(const QUrl &folder, const QStringList &languages);

    IncomingSettings &m_settings;
    ReceptionStatus &m_status;
    Workspace &m_workspace;
    QVBoxLayout *m_rows;
    QList<QWidget *> m_shown;
};
