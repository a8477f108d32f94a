#pragma once

#include "Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The screenshot settings of one desktop screenshot tool: where it saves, and whatever else must change so it
// saves into the inbox without asking. Values are the tool's own raw strings, so that the user's settings can
// be written back exactly; an absent value means the tool's own default (the key is removed or reset).
class ScreenshotTool {
public:
    using Change = std::pair<QString, std::optional<QString>>; // key, value (absent: remove or reset)

    virtual ~ScreenshotTool() = default;
    // Names the tool's entry in the saved record.
    virtual QString id() const = 0;
    // Whether the tool is installed or configured here.
    virtual bool isPresent() const = 0;
    // The keys the takeover changes, in writing order, then those the tool itself points into the takeover's
    // folder while it is in force (see followsSaving); the first is the save location.
    virtual QStringList keys() const = 0;
    // Whether the tool itself sets this key to where it saved (Spectacle's last save location): the takeover
    // never writes it, and restoring gives it back only while it points into the takeover's folder.
    virtual bool followsSaving(const QString &key) const {
        Q_UNUSED(key);
        return false;
    }
    virtual std::optional<QString> value(const QString &key) const = 0;
    // Writes all changes together.
    virtual Status write(const QList<Change> &changes) = 0;
    // The values that make the tool save into the folder, for every key of keys() but the followers.
    virtual QList<Change> takeover(const QString &folder) const = 0;
    // The folder a raw save-location value names (a path or a file URL, "~" expanded); empty when none.
    virtual QString locationPath(const QString &raw) const;
    // The file that holds the tool's settings, so that a restore can give it back to the byte (or remove it
    // when it did not exist); empty for a tool whose settings live elsewhere (GSettings).
    virtual QString settingsFile() const { return {}; }
};

// gnome-screenshot through GSettings ("org.gnome.gnome-screenshot", key "auto-save-directory"). Present when
// the program is installed and its schema too. A schema folder given here replaces the installed schemas
// (tests).
std::unique_ptr<ScreenshotTool> gnomeScreenshotTool(const QString &schemaFolder = {}, bool installed = true);
// Where Spectacle reads its save folder from: 24.02 moved it from [Save] defaultSaveLocation to
// [ImageSave] imageSaveLocation. Both are written when the installed version is unknown.
enum class SpectacleKeys { save, imageSave, both };
inline constexpr int spectacleImageSaveMajor = 24;
SpectacleKeys spectacleKeys(const QString &version);
// Spectacle: "spectaclerc", its save folder for the installed version (a file URL) and [General]
// autoSaveImage, which makes it save each screenshot at once instead of asking. Present when the program is
// installed. A setting locked by KConfig (in the user's file or the system's under systemConfigFolders) is
// never overridden: writing it fails.
std::unique_ptr<ScreenshotTool> spectacleTool(const QString &configFolder, bool installed,
                                              const QString &version = {},
                                              const QStringList &systemConfigFolders = {});
// Flameshot: "flameshot/flameshot.ini", [General] savePath and savePathFixed (save there without asking),
// escaped as its Qt 5 QSettings reads them. Present when the program is installed.
std::unique_ptr<ScreenshotTool> flameshotTool(const QString &configFolder, bool installed);
// xfce4-screenshooter: "xfce4/xfce4-screenshooter", a key file without groups, screenshot_dir (a file URL).
// Present when the program is installed.
std::unique_ptr<ScreenshotTool> xfceScreenshooterTool(const QString &configFolder, bool installed);
// A plain key file with the keys "location", "location-screenshot" and "show-thumbnail" in [screencapture]:
// the tool of the tests and the smoke test. Always present.
std::unique_ptr<ScreenshotTool> keyFileTool(const QString &filePath);
