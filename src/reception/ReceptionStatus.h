#pragma once

#include "ClipboardImageReceiver.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// What reception has done since launch and what is wrong with it, for the settings, troubleshooting and setup
// windows. Written by the application shell from what the reception parts report; nothing is persisted. Every
// property announces every assignment through its signal. Main thread only.
class ReceptionStatus : public QObject {
    Q_OBJECT
public:
    explicit ReceptionStatus(QObject *parent = nullptr);

    int receivedCount() const { return m_receivedCount; }
    void setReceivedCount(int count);
    std::optional<QDateTime> lastReceived() const { return m_lastReceived; }
    void setLastReceived(std::optional<QDateTime> time);
    QString lastSource() const { return m_lastSource; }
    void setLastSource(const QString &source);
    std::optional<QString> lastIssue() const { return m_lastIssue; }
    void setLastIssue(std::optional<QString> issue);
    std::optional<QString> clipboardCheck() const { return m_clipboardCheck; }
    void setClipboardCheck(std::optional<QString> text);
    const QList<QUrl> &unavailableFolders() const { return m_unavailableFolders; }
    void setUnavailableFolders(const QList<QUrl> &folders);
    // Whether the takeover is in force: the desktop's screenshots really reach the shelf (never only wished).
    bool systemCaptureEnabled() const { return m_systemCaptureEnabled; }
    void setSystemCaptureEnabled(bool enabled);
    // What the takeover does or why it cannot, kept until the shell changes it (an arrival does not clear
    // it).
    std::optional<QString> systemCaptureNote() const { return m_systemCaptureNote; }
    void setSystemCaptureNote(std::optional<QString> note);
    // The desktop's screenshot folder, offered as a watched folder when the takeover is unavailable.
    std::optional<QUrl> offeredFolder() const { return m_offeredFolder; }
    void setOfferedFolder(std::optional<QUrl> folder);
    // The desktop's own screenshot folder, read in place of a redirect (GNOME Shell), and whether the
    // takeover also redirects another screenshot tool on this desktop; known from the start.
    std::optional<QUrl> desktopScreenshotFolder() const { return m_desktopScreenshotFolder; }
    bool redirectsTools() const { return m_redirectsTools; }
    void setTakeoverRoute(std::optional<QUrl> desktopFolder, bool redirectsTools);
    std::optional<QString> shortcutIssue() const { return m_shortcutIssue; }
    void setShortcutIssue(std::optional<QString> issue);
    std::optional<QString> copyLatestShortcutIssue() const { return m_copyLatestShortcutIssue; }
    void setCopyLatestShortcutIssue(std::optional<QString> issue);
    int pendingCount() const { return m_pendingCount; }
    void setPendingCount(int count);

    // Sets the clipboard check text for the outcome of a clipboard check, in the user's language.
    void observe(const ClipboardImageReceiver::Observation &observation);
    // Keeps a folder listed while it is unavailable; folders are compared by their paths.
    void setFolderAvailability(const QUrl &folder, bool available);
    // Records one accepted image; a successful arrival clears the last problem.
    void received(const QString &source, const QDateTime &now);

    // The text of a clipboard check outcome in the given languages.
    static QString observationText(const ClipboardImageReceiver::Observation &observation,
                                   const QStringList &languages);

Q_SIGNALS:
    void receivedCountChanged(int count);
    void lastReceivedChanged(std::optional<QDateTime> time);
    void lastSourceChanged(const QString &source);
    void lastIssueChanged(std::optional<QString> issue);
    void clipboardCheckChanged(std::optional<QString> text);
    void unavailableFoldersChanged(const QList<QUrl> &folders);
    void systemCaptureEnabledChanged(bool enabled);
    void systemCaptureNoteChanged(std::optional<QString> note);
    void offeredFolderChanged(std::optional<QUrl> folder);
    void takeoverRouteChanged();
    void shortcutIssueChanged(std::optional<QString> issue);
    void copyLatestShortcutIssueChanged(std::optional<QString> issue);
    void pendingCountChanged(int count);

private:
    int m_receivedCount = 0;
    std::optional<QDateTime> m_lastReceived;
    QString m_lastSource;
    std::optional<QString> m_lastIssue;
    std::optional<QString> m_clipboardCheck;
    QList<QUrl> m_unavailableFolders;
    bool m_systemCaptureEnabled = false;
    std::optional<QString> m_systemCaptureNote;
    std::optional<QUrl> m_offeredFolder;
    std::optional<QUrl> m_desktopScreenshotFolder;
    bool m_redirectsTools = true;
    std::optional<QString> m_shortcutIssue;
    std::optional<QString> m_copyLatestShortcutIssue;
    int m_pendingCount = 0;
};
