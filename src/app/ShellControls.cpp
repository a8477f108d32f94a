#include "AppDelegate.h"

#include "DesktopWatch.h"
#include "GlobalHotKeys.h"
#include "GlobalShortcuts.h"
#include "HoverReveal.h"
#include "IncomingSettings.h"
#include "KeyboardControl.h"
#include "Line.h"
#include "LinePanel.h"
#include "Log.h"
#include "LoginItem.h"
#include "MainThread.h"
#include "MenuTracker.h"
#include "ReceptionStatus.h"
#include "ScreenshotWatcher.h"
#include "ShortcutActions.h"
#include "Shortcuts.h"
#include "StatusItem.h"
#include "StatusMenu.h"
#include "WindowOwners.h"
#include "Workspace.h"

#include <QApplication>

void AppDelegate::beginKeyboardSession() {
    if (!m_isRevealed || !m_isPresent || !m_panel)
        return;
    m_hover->holdForKeyboard();
    m_panel->setKeyboardMode(true);
    m_panel->activateWindow();
    m_panel->raise();
    KeyboardControl::beginSession(*m_line);
}

void AppDelegate::updateStatusTitle() {
    if (m_statusItem)
        m_statusItem->updateTitle(m_line->pendingIncomingCount(),
                                  m_shortcutActions ? m_shortcutActions->latestCopySucceeded()
                                                    : std::nullopt);
}

void AppDelegate::installKeyboardHandling() {
    using MainThread::guarded;
    ShortcutActions::Callbacks actions;
    actions.isRevealed = guarded(this, [](AppDelegate &d) { return d.m_isRevealed; });
    actions.inKeyboardMode =
        guarded(this, [](AppDelegate &d) { return d.m_panel && d.m_panel->keyboardMode(); });
    actions.beginKeyboardSession = guarded(this, &AppDelegate::beginKeyboardSession);
    actions.toggle = guarded(this, &AppDelegate::toggle);
    actions.copyLatestScreenshot = guarded(
        this,
        [](AppDelegate &d, std::function<void(bool)> done) {
            d.m_line->copyLatestScreenshot(std::move(done));
        },
        [](std::function<void(bool)> done) { done(false); });
    actions.updateStatusTitle = guarded(this, &AppDelegate::updateStatusTitle);
    m_shortcutActions = new ShortcutActions(m_scheduler, actions, this);

    KeyboardControl::Callbacks keys;
    keys.isTrackingMenu = guarded(this, [](AppDelegate &d) { return d.m_isTrackingMenu; });
    keys.toggleFromShortcut =
        guarded(this, [](AppDelegate &d) { d.m_shortcutActions->toggleFromShortcut(); });
    keys.copyLatestFromShortcut =
        guarded(this, [](AppDelegate &d) { d.m_shortcutActions->copyLatestFromShortcut(); });
    keys.showSettings = guarded(this, [](AppDelegate &d) {
        if (d.m_statusItem)
            d.m_statusItem->makeVisible();
        d.m_receptionWindows->showSettings();
    });
    keys.handlesShelfKeys = guarded(this, [](AppDelegate &d, QWindow *window) {
        return d.m_panel && d.m_panel->keyboardMode() && d.m_panel->isActiveWindow() &&
               (!window || window == d.m_panel->windowHandle());
    });
    keys.renewHold = guarded(this, [](AppDelegate &d) { d.m_hover->holdForKeyboard(); });
    keys.hideShelf = guarded(this, [](AppDelegate &d) { d.setRevealed(false); });
    keys.preview =
        guarded(this, [](AppDelegate &d, const QList<Pegged> &cards) { d.m_workflows->preview(cards); });
    m_keyboard = new KeyboardControl(*m_line, *m_settings, keys, this);
    qApp->installEventFilter(m_keyboard);
}

void AppDelegate::toggleFromCommandLine() {
    if (!m_applicationStarted || !m_shortcutActions)
        return;
    qCInfo(lcDesktop) << "Showing or hiding the shelf for the command line";
    m_shortcutActions->toggleFromShortcut();
}

void AppDelegate::copyLatestFromCommandLine() {
    if (!m_applicationStarted || !m_shortcutActions)
        return;
    qCInfo(lcDesktop) << "Copying the newest screenshot for the command line";
    m_shortcutActions->copyLatestFromShortcut();
}

void AppDelegate::registerShortcuts() {
    GlobalHotKeys *hotKeys = m_env.hotKeys;
    if (!hotKeys) {
        m_ownedHotKeys = makeGlobalHotKeys(*m_standard, !isSmokeTest());
        hotKeys = m_ownedHotKeys.get();
    }
    m_shortcuts = new GlobalShortcuts(*hotKeys, *m_receptionStatus, this);
    using MainThread::guarded;
    m_shortcuts->onShelfShortcut =
        guarded(this, [](AppDelegate &d) { d.m_shortcutActions->toggleFromShortcut(); });
    m_shortcuts->onCopyLatestShortcut =
        guarded(this, [](AppDelegate &d) { d.m_shortcutActions->copyLatestFromShortcut(); });
    m_shortcuts->registerShortcut(m_settings->shortcut());
    m_shortcuts->registerCopyLatestShortcut(m_settings->copyLatestShortcut());
    m_env.registerShortcut = guarded(this, [](AppDelegate &d) {
        if (d.m_shortcuts)
            d.m_shortcuts->registerShortcut(d.m_settings->shortcut());
    });
    m_env.registerCopyLatestShortcut = guarded(this, [](AppDelegate &d) {
        if (d.m_shortcuts)
            d.m_shortcuts->registerCopyLatestShortcut(d.m_settings->copyLatestShortcut());
    });
}

void AppDelegate::setUpStatusItem() {
    LoginItem *loginItem = m_env.loginItem;
    if (!loginItem) {
        m_ownedLoginItem = std::make_unique<AutostartLoginItem>();
        loginItem = m_ownedLoginItem.get();
    }
    if (!isSmokeTest())
        loginItem->refresh(); // an entry written by an older build points at it
    using MainThread::guarded;
    StatusMenu::Callbacks callbacks;
    callbacks.isRevealed = guarded(this, [](AppDelegate &d) { return d.m_isRevealed; });
    callbacks.toggle = guarded(this, &AppDelegate::toggle);
    callbacks.copyLatest =
        guarded(this, [](AppDelegate &d) { d.m_shortcutActions->copyLatestFromShortcut(); });
    callbacks.shelfShortcutWorks =
        guarded(this, [](AppDelegate &d) { return d.m_shortcuts && d.m_shortcuts->shelfShortcutWorks(); });
    callbacks.copyLatestShortcutWorks = guarded(
        this, [](AppDelegate &d) { return d.m_shortcuts && d.m_shortcuts->copyLatestShortcutWorks(); });
    callbacks.setInbox = guarded(this, &AppDelegate::setInbox);
    callbacks.setClipboardReceiving = guarded(this, &AppDelegate::setClipboardReceiving);
    callbacks.addScreenshotFolder = guarded(this, &AppDelegate::addScreenshotFolder);
    callbacks.startWatcher = guarded(this, &AppDelegate::startWatcher);
    callbacks.screenshotsFolder = guarded(this, &AppDelegate::inboxFolderUrl);
    callbacks.openFolder =
        guarded(this, [](AppDelegate &d, const QUrl &folder) { d.m_workspace->open(folder); });
    callbacks.makeStatusItemVisible = guarded(this, [](AppDelegate &d) {
        if (d.m_statusItem)
            d.m_statusItem->makeVisible();
    });
    callbacks.menuWillOpen = guarded(this, [](AppDelegate &d) { d.setTrackingMenu(true); });
    callbacks.menuDidClose = guarded(this, [](AppDelegate &d) {
        d.m_isTrackingMenu = false;
        d.m_hover->interacted();
        if (d.m_isRevealed && !d.m_mouseTimer)
            d.lookSoon();
    });
    StatusMenu::Models models{*m_line,      *m_settings,         *m_standard, *m_store,
                              *m_workflows, *m_receptionWindows, *loginItem,  isSmokeTest()};
    m_statusMenu = new StatusMenu(models, callbacks, this);
    m_statusItem = new StatusItem(m_statusMenu->menu(), this);
    m_statusItem->onNoTrayHost =
        guarded(this, [](AppDelegate &d, const QString &text) { d.m_receptionStatus->setLastIssue(text); });
    m_statusItem->shelfShortcutKeys = guarded(this, [](AppDelegate &d) {
        return d.m_shortcuts && d.m_shortcuts->shelfShortcutWorks() ? title(d.m_settings->shortcut())
                                                                    : QString();
    });
    m_statusItem->show();
    updateStatusTitle();
}

void AppDelegate::removeShellControls() {
    if (m_keyboard)
        qApp->removeEventFilter(m_keyboard);
    if (m_menuTracker)
        qApp->removeEventFilter(m_menuTracker);
    if (m_desktop)
        m_desktop->disconnect(this);
    m_desktop = nullptr;
    m_ownedDesktop.reset();
    if (m_shortcuts)
        m_shortcuts->unregisterAll();
    if (m_statusItem)
        m_statusItem->remove();
}
