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

// The two global shortcuts of the application: registered from the current choices, each re-registered when
// its choice changes (the old registration is released first), with the reason of a failed registration
// published as the shortcut's issue text in the reception status (none after success or with copy-latest
// off). The actions run on the main loop after the press; they are the delegate's gated shortcut actions.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    GlobalShortcuts(GlobalHotKeys &hotKeys, ReceptionStatus &status, QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    std::function<void()> onShelfShortcut;
    std::function<void()> onCopyLatestShortcut;

    void registerShortcut(ShelfShortcut shortcut);
    void registerCopyLatestShortcut(CopyLatestShortcut shortcut);
    // Releases both (at quit).
    void unregisterAll();

    const HotKeyHandle *shelfHotKey() const { return m_shelf.get(); }
    const HotKeyHandle *copyLatestHotKey() const { return m_copyLatest.get(); }

    // The issue texts of a failed registration of the show-or-hide and the copy-latest shortcut, in the given
    // languages; none for a registered one.
    static std::optional<QString> issueText(const HotKeyHandle &handle, const QStringList &languages);
    static std::optional<QString> copyLatestIssueText(const HotKeyHandle &handle,
                                                      const QStringList &languages);

private:
    GlobalHotKeys &m_hotKeys;
    ReceptionStatus &m_status;
    std::unique_ptr<HotKeyHandle> m_shelf;
    std::unique_ptr<HotKeyHandle> m_copyLatest;
};
