#pragma once

#include "Result.h"
#include "ScreenshotPreferences.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class Defaults;
class ReceptionStatus;

// The inbox folder, and the takeover of the desktop's screenshots: while it is in force, every present tool
// saves its screenshots straight into the inbox, and on GNOME Shell, whose folder cannot be changed, the
// Shell's own screenshot folder is read instead (nothing is redirected there, so nothing is restored). The
// user's own values are saved before they are changed and written back when the takeover ends.
//
// The saved record ("inboxSavedSettings") lives in a small store of its own, so that damage to the user's
// other settings never costs it; one left in the standard store by an earlier version is moved there. A
// second store keeps a copy, and both are on disk before any tool is changed, so the loss or damage of either
// file costs nothing; a tool's entry is taken from the first store, else from the copy. A redirected tool
// with an entry in neither is left exactly as it is by restore(), which says so: nothing is written back
// without knowing what the user had. It
// holds one entry per tool id, each a map of that tool's keys to the
// user's raw values; a key the user had not set is left out, and restoring removes it again. For a tool with
// a settings file the entry also keeps the file's bytes before and after the takeover (base64 under
// ".before" and ".after"; ".absent" when there was no file, ".folderAbsent" when not even its folder): when
// the file is still as the takeover left it, restoring puts the user's bytes back exactly, or removes the
// file again. Main thread only.
class Inbox {
public:
    inline static const QString savedSettingsKey = QStringLiteral("inboxSavedSettings");

    // $XDG_DATA_HOME/Vormelic/Screenshots; reading it creates nothing.
    static QString folderPath();
    static QUrl folder();

    // What the reception status shows when no screenshot path of the desktop can be taken over.
    static QString unavailableText();
    // What it shows while the desktop's own screenshot folder is read.
    static QString readingText(const QString &folder);
    // What it shows when the user's settings could not be saved, so nothing was redirected.
    static QString recordNotSavedText();
    // What it shows when a redirected tool has no saved settings to give back, so it was left as it is.
    static QString recordMissingText();

    // systemFolder: the desktop's screenshot folder read in place of a redirect (GNOME Shell); empty when
    // none. record: the store of the saved record; none: the standard store. recordCopy: the store of its
    // copy; none: no copy.
    Inbox(Defaults &standard, std::vector<std::unique_ptr<ScreenshotTool>> tools,
          QString folder = folderPath(), ReceptionStatus *status = nullptr, QString systemFolder = {},
          Defaults *record = nullptr, Defaults *recordCopy = nullptr);
    ~Inbox();

    // Whether some present tool saves into the inbox now (its location names the inbox path, whether or not
    // the folder exists).
    bool isApplied() const;
    // Whether some screenshot path of this desktop can be taken over at all.
    bool canTakeOver() const;
    // Whether the takeover changes some screenshot tool's settings (a tool is present).
    bool redirectsTools() const;
    // Whether, with the takeover switched on, the desktop's screenshots now reach the shelf: a tool saves
    // into the inbox, or the desktop's own folder is read.
    bool takesOver() const { return isApplied() || !m_systemFolder.isEmpty(); }
    const QString &systemFolder() const { return m_systemFolder; }
    // What the reception status says about the takeover, switched on or off; empty when there is nothing to
    // say.
    std::optional<QString> note(bool on) const;

    // Creates the inbox folder (and the desktop's screenshot folder when it is read) and redirects every
    // present tool, saving the user's values of each tool that is not yet redirected. With no path to take
    // over, nothing changes and the reception status says so; nor when the saved values cannot be written
    // to disk (the status says that too).
    Status apply();
    // Gives each redirected tool the values saved for it and drops its saved entry. A redirected tool without
    // a saved entry is left as it is (a failure, also shown in the reception status).
    Status restore();

    const std::vector<std::unique_ptr<ScreenshotTool>> &tools() const { return m_tools; }

private:
    bool isRedirected(const ScreenshotTool &tool) const;
    bool pointsIntoInbox(const ScreenshotTool &tool, const QString &key) const;
    QVariantMap savedRecord() const;
    // Writes the record into its store and its copy; ok only when both are on disk.
    Status storeRecord(const QVariantMap &record);
    void tell(const QString &issue) const;

    Defaults &m_standard;
    Defaults &m_record;
    Defaults *m_recordCopy;
    std::vector<std::unique_ptr<ScreenshotTool>> m_tools;
    QString m_folder;
    ReceptionStatus *m_status;
    QString m_systemFolder;
};
