#pragma once

#include "GlobalHotKeys.h"
#include "Shortcuts.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ReceptionStatus;

// The key combination of each shortcut choice: Ctrl+Alt with the letter; none for copy-latest off.
KeyCombination keyCombination(ShelfShortcut shortcut);
std::optional<KeyCombination> keyCombination(CopyLatestShortcut shortcut);

// What the shortcuts' issue texts depend on besides the registration.
struct ShortcutSituation {
    bool trayAvailable = true;
    QString holder; // who holds a taken combination, when known
};

// The two global shortcuts of the application: registered from the current choices, each re-registered when
// its choice changes (the old registration is released first), with what went wrong published as the
// shortcut's issue text in the reception status (none after success or with copy-latest off). The texts say
// only what is true in this session: another combination is suggested only where one can work, the menu
// only where a tray shows it, and where the session gives no shortcuts, what does instead. A combination
// held by someone else names its holder when the desktop says who it is (looked up on a worker thread).
// The actions run on the main loop after the press; they are the delegate's gated shortcut actions.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    GlobalShortcuts(GlobalHotKeys &hotKeys, ReceptionStatus &status, QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    std::function<void()> onShelfShortcut;
    std::function<void()> onCopyLatestShortcut;
    // Whether a tray shows the status menu (default: Qt's answer).
    std::function<bool()> trayAvailable;
    // Who holds a taken combination (default: desktopShortcutHolder); runs on a worker thread.
    std::function<std::optional<QString>(const KeyCombination &)> findHolder;

    void registerShortcut(ShelfShortcut shortcut);
    void registerCopyLatestShortcut(CopyLatestShortcut shortcut);
    // Releases both and waits until the desktop has the removal (at quit).
    void unregisterAll();

    const HotKeyHandle *shelfHotKey() const { return m_shelf.get(); }
    const HotKeyHandle *copyLatestHotKey() const { return m_copyLatest.get(); }
    // Whether pressing the combination acts now: the menu shows a combination only then.
    bool shelfShortcutWorks() const { return m_shelf && m_shelf->isRegistered(); }
    bool copyLatestShortcutWorks() const { return m_copyLatest && m_copyLatest->isRegistered(); }

    using Situation = ShortcutSituation;
    // The issue texts of a failed registration of the show-or-hide and the copy-latest shortcut, in the given
    // languages; none for a registered one.
    static std::optional<QString> issueText(const HotKeyHandle &handle, const QStringList &languages,
                                            const Situation &situation = {});
    static std::optional<QString> copyLatestIssueText(const HotKeyHandle &handle,
                                                      const QStringList &languages,
                                                      const Situation &situation = {});
    // The two actions as a desktop service lists them.
    static HotKeyAction shelfAction(const QStringList &languages);
    static HotKeyAction copyLatestAction(const QStringList &languages);

private:
    void publishShelfIssue();
    void publishCopyLatestIssue();
    Situation situation(const HotKeyHandle &handle, const QString &holder) const;
    // Asks findHolder about a taken combination; `done` runs with the answer while `handle` is still current.
    void lookUpHolder(const HotKeyHandle &handle, bool shelf);

    GlobalHotKeys &m_hotKeys;
    ReceptionStatus &m_status;
    std::unique_ptr<HotKeyHandle> m_shelf;
    std::unique_ptr<HotKeyHandle> m_copyLatest;
    QString m_shelfHolder;
    QString m_copyLatestHolder;
};
