#pragma once

#include "Result.h"
#include "ScreenshotPreferences.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <vector>

class Defaults;
class ReceptionStatus;

// The inbox folder, and the takeover of the desktop's screenshot tools: while it is in force, every present
// tool saves its screenshots straight into the inbox. The user's own values are saved in the standard
// defaults before they are changed and written back when the takeover ends.
//
// The saved record ("inboxSavedSettings") lives in a small store of its own, so that damage to the user's
// other settings never costs it; one left in the standard store by an earlier version is moved there. It
// holds one entry per tool id, each a map of that tool's keys to the user's raw values; a key the user had
// not set is left out, and restoring removes it again. Main thread only.
class Inbox {
public:
    inline static const QString savedSettingsKey = QStringLiteral("inboxSavedSettings");

    // $XDG_DATA_HOME/Vormelic/Screenshots; reading it creates nothing.
    static QString folderPath();
    static QUrl folder();

    // What the reception status shows when no screenshot tool can be redirected.
    static QString noToolText();

    // `record` keeps the saved record; none: the standard store.
    Inbox(Defaults &standard, std::vector<std::unique_ptr<ScreenshotTool>> tools,
          QString folder = folderPath(), ReceptionStatus *status = nullptr, Defaults *record = nullptr);
    ~Inbox();

    // Whether some present tool saves into the inbox now (its location names the inbox path, whether or not
    // the folder exists).
    bool isApplied() const;
    // Creates the inbox folder and redirects every present tool, saving the user's values of each tool that
    // is not yet redirected. With no tool present, nothing changes and the reception status says so.
    Status apply();
    // Gives each redirected tool the values saved for it and drops its saved entry.
    Status restore();

    const std::vector<std::unique_ptr<ScreenshotTool>> &tools() const { return m_tools; }

private:
    bool isRedirected(const ScreenshotTool &tool) const;
    QVariantMap savedRecord() const;
    void storeRecord(const QVariantMap &record);

    Defaults &m_standard;
    Defaults &m_record;
    std::vector<std::unique_ptr<ScreenshotTool>> m_tools;
    QString m_folder;
    ReceptionStatus *m_status;
};
