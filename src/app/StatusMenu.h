#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class Defaults;
class IncomingSettings;
class Line;
class LoginItem;
class QMenu;
class ReceptionWindowOwner;
class WorkflowWindowOwner;

// The status item's menu, rebuilt every time it opens (and once at creation) from the state of that moment:
// the shelf, the newest screenshot, Recent, undo, the reception switches, the watched folders, the settings
// windows, sounds, open at login and quitting. Items act on the models directly or through the callbacks
// (empty callbacks do nothing). Main thread only.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    // What the menu reads and changes.
    struct Models {
        Line &line;
        IncomingSettings &settings;
        Defaults &standard; // "inboxEnabled"
        Defaults &store;    // the shelf model's store: "soundOff"
        WorkflowWindowOwner &workflows;
        ReceptionWindowOwner &receptionWindows;
        LoginItem &loginItem;
        bool smokeTest = false;
    };
    struct Callbacks {
        std::function<bool()> isRevealed;
        std::function<void()> toggle;
        std::function<void()> copyLatest; // the copy-latest shortcut's gated action
        // Whether each global shortcut works in this session: an item shows its combination only then.
        std::function<bool()> shelfShortcutWorks;
        std::function<bool()> copyLatestShortcutWorks;
        std::function<void(bool)> setInbox;
        std::function<void(bool)> setClipboardReceiving;
        std::function<void()> addScreenshotFolder;
        std::function<void()> startWatcher;
        std::function<QUrl()> screenshotsFolder;      // the inbox watcher's folder
        std::function<void(const QUrl &)> openFolder; // default: the desktop's file manager
        std::function<void()> makeStatusItemVisible;
        std::function<void()> quit;         // default: QCoreApplication::quit
        std::function<void()> menuWillOpen; // isTrackingMenu = true
        std::function<void()> menuDidClose; // isTrackingMenu = false, lastInteractionAt = now
        std::function<void(const QString &message, const QString &informative)>
            showAlert; // default: a dialog
    };

    StatusMenu(Models models, Callbacks callbacks, QObject *parent = nullptr);
    ~StatusMenu() override;

    QMenu *menu() const { return m_menu.get(); }
    // Discards the items and builds them again.
    void rebuild();
    // Turns opening at login on or off; a failure shows the alert and changes nothing else.
    void toggleLaunchAtLogin();

    static constexpr auto inboxEnabledKey = "inboxEnabled";
    static constexpr auto soundOffKey = "soundOff";

private:
    void buildFoldersMenu(QMenu *submenu);
    void stopWatching(const QUrl &folder);

    Models m_models;
    Callbacks m_callbacks;
    std::unique_ptr<QMenu> m_menu;
};
