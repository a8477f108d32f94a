#pragma once

#include "Shortcuts.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <array>
#include <span>

class Defaults;

// The reception settings: sources, watched folders and their access, reveal and retract behaviour, the two
// global shortcuts and the first-run flag. Read from the injected defaults once at creation; every assignment
// writes its key at once and is announced by the property's signal, also when the value did not change.
//
// Signals carry the assigned value. Where an assignment is corrected (folders normalised, a delay outside its
// list), the signal fires first with the value as assigned and then with the corrected value; the getters
// only ever return corrected values. Main thread only.
class IncomingSettings : public QObject {
    Q_OBJECT
public:
    // Keys in the defaults.
    inline static const QString clipboardKey = QStringLiteral("clipboardImagesEnabled");
    inline static const QString foldersKey = QStringLiteral("screenshotFolders");
    inline static const QString pausedFoldersKey = QStringLiteral("permissionPausedScreenshotFolders");
    inline static const QString folderRecordsKey = QStringLiteral("screenshotFolderBookmarks");
    inline static const QString autoRevealKey = QStringLiteral("autoRevealScreenshots");
    inline static const QString hoverRevealKey = QStringLiteral("hoverRevealShelf");
    inline static const QString retractOnPointerExitKey = QStringLiteral("retractOnPointerExit");
    inline static const QString pointerExitDelayKey = QStringLiteral("pointerExitDelay");
    inline static const QString retractWhenIdleKey = QStringLiteral("retractWhenIdle");
    inline static const QString idleRetractDelayKey = QStringLiteral("idleRetractDelay");
    inline static const QString shortcutKey = QStringLiteral("shelfShortcut");
    inline static const QString copyLatestShortcutKey = QStringLiteral("copyLatestShortcut");
    inline static const QString onboardingKey = QStringLiteral("onboardingCompletedV1");
    inline static const QString explicitFolderAccessKey = QStringLiteral("explicitFolderAccessV1");

    // The delays the user may choose, in seconds, and the value that replaces any other.
    static constexpr std::array<double, 6> pointerExitDelays{1, 3, 5, 10, 15, 30};
    static constexpr double defaultPointerExitDelay = 5;
    static constexpr std::array<double, 5> idleRetractDelays{5, 8, 15, 30, 60};
    static constexpr double defaultIdleRetractDelay = 8;

    // The inbox is the system's own folder: it is never paused and never needs a watcher of its own.
    // The protected folders are paused once per store until the user chooses them (default: the XDG ones).
    IncomingSettings(Defaults &defaults, QUrl inboxFolder, QObject *parent = nullptr);
    IncomingSettings(Defaults &defaults, QUrl inboxFolder, QStringList protectedFolders,
                     QObject *parent = nullptr);
    ~IncomingSettings() override;

    bool clipboardEnabled() const { return m_clipboardEnabled; }
    void setClipboardEnabled(bool enabled);

    // Extra watched folders, paused ones included, normalised, in the user's order.
    const QList<QUrl> &folders() const { return m_folders; }
    void setFolders(const QList<QUrl> &folders);

    // Folders whose reading is paused until the user chooses them again; changed only by the operations
    // below.
    const QList<QUrl> &permissionPausedFolders() const { return m_pausedFolders; }

    bool autoReveal() const { return m_autoReveal; }
    void setAutoReveal(bool on);
    bool hoverReveal() const { return m_hoverReveal; }
    void setHoverReveal(bool on);
    bool retractOnPointerExit() const { return m_retractOnPointerExit; }
    void setRetractOnPointerExit(bool on);
    double pointerExitDelay() const { return m_pointerExitDelay; }
    void setPointerExitDelay(double seconds);
    bool retractWhenIdle() const { return m_retractWhenIdle; }
    void setRetractWhenIdle(bool on);
    double idleRetractDelay() const { return m_idleRetractDelay; }
    void setIdleRetractDelay(double seconds);
    ShelfShortcut shortcut() const { return m_shortcut; }
    void setShortcut(ShelfShortcut shortcut);
    CopyLatestShortcut copyLatestShortcut() const { return m_copyLatestShortcut; }
    void setCopyLatestShortcut(CopyLatestShortcut shortcut);
    bool onboardingCompleted() const { return m_onboardingCompleted; }
    void setOnboardingCompleted(bool completed);

    // Whether a file (or folder) may be read now: false when a paused folder covers it and no access record
    // of a strictly more specific folder does. Files of the inbox may always be read. No side effects.
    bool mayReadFile(const QUrl &url) const;
    // Pauses a folder (after a denial); the inbox is never paused.
    void pauseFolder(const QUrl &folder);
    // Folders the user just chose: un-pauses them and their subfolders, records their access and watches
    // them.
    void authorizeFolders(const QList<QUrl> &chosen);

    // Whether a folder is the inbox (compared by normalised path).
    bool isInbox(const QUrl &folder) const;
    // The watched folders that get a watcher of their own: not the inbox, and readable.
    QList<QUrl> foldersToWatch() const;

    // Access records by folder path, and the folders whose access was confirmed by this instance.
    const QMap<QString, QByteArray> &folderRecords() const { return m_folderRecords; }
    const QList<QUrl> &accessedFolders() const { return m_accessedFolders; }

    static QList<QUrl> unique(const QList<QUrl> &urls);

Q_SIGNALS:
    void clipboardEnabledChanged(bool enabled);
    void foldersChanged(const QList<QUrl> &folders);
    void permissionPausedFoldersChanged(const QList<QUrl> &folders);
    void autoRevealChanged(bool on);
    void hoverRevealChanged(bool on);
    void retractOnPointerExitChanged(bool on);
    void pointerExitDelayChanged(double seconds);
    void retractWhenIdleChanged(bool on);
    void idleRetractDelayChanged(double seconds);
    void shortcutChanged(ShelfShortcut shortcut);
    void copyLatestShortcutChanged(CopyLatestShortcut shortcut);
    void onboardingCompletedChanged(bool completed);

private:
    void readStore();
    void migrateProtectedFolders();
    void resolveFolderRecords();
    void setPausedFolders(const QList<QUrl> &folders);
    void write(const QString &key, const QVariant &value);
    // An assignment: kept, written under its key and announced.
    void assignSwitch(bool &member, const QString &key, bool on, void (IncomingSettings::*changed)(bool));
    // A delay: kept when it is one of the choices, else replaced by the fallback; the kept value is written,
    // and the assigned value is announced, then the kept one where they differ.
    void assignDelay(double &member, const QString &key, double seconds, std::span<const double> choices,
                     double fallback, void (IncomingSettings::*changed)(double));
    bool coversInbox(const QString &path) const;

    Defaults &m_defaults;
    QString m_inboxPath;
    QString m_resolvedInboxPath;
    QStringList m_protectedFolders;

    bool m_clipboardEnabled = false;
    QList<QUrl> m_folders;
    QList<QUrl> m_pausedFolders;
    QMap<QString, QByteArray> m_folderRecords;
    QList<QUrl> m_accessedFolders;
    bool m_autoReveal = true;
    bool m_hoverReveal = true;
    bool m_retractOnPointerExit = true;
    double m_pointerExitDelay = defaultPointerExitDelay;
    bool m_retractWhenIdle = true;
    double m_idleRetractDelay = defaultIdleRetractDelay;
    ShelfShortcut m_shortcut = ShelfShortcut::t;
    CopyLatestShortcut m_copyLatestShortcut = CopyLatestShortcut::c;
    bool m_onboardingCompleted = false;
};
