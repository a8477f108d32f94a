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
    QPointer<AppDelegate> self(this);
    ShortcutActions::Callbacks actions;
    actions.isRevealed = [self] { return self && self->m_isRevealed; };
    actions.inKeyboardMode = [self] { return self && self->m_panel && self->m_panel->keyboardMode(); };
    actions.beginKeyboardSession = [self] {
        if (self)
            self->beginKeyboardSession();
    };
    actions.toggle = [self] {
        if (self)
            self->toggle();
    };
    actions.copyLatestScreenshot = [self](std::function<void(bool)> done) {
        if (self)
            self->m_line->copyLatestScreenshot(std::move(done));
        else
            done(false);
    };
    actions.updateStatusTitle = [self] {
        if (self)
            self->updateStatusTitle();
    };
    m_shortcutActions = new ShortcutActions(m_scheduler, actions, this);

    KeyboardControl::Callbacks keys;
    keys.isTrackingMenu = [self] { return self && self->m_isTrackingMenu; };
    keys.toggleFromShortcut = [self] {
        if (self)
            self->m_shortcutActions->toggleFromShortcut();
    };
    keys.copyLatestFromShortcut = [self] {
        if (self)
            self->m_shortcutActions->copyLatestFromShortcut();
    };
    keys.showSettings = [self] {
        if (!self)
            return;
        if (self->m_statusItem)
            self->m_statusItem->makeVisible();
        self->m_receptionWindows->showSettings();
    };
    keys.handlesShelfKeys = [self](QWindow *window) {
        return self && self->m_panel && self->m_panel->keyboardMode() && self->m_panel->isActiveWindow() &&
               (!window || window == self->m_panel->windowHandle());
    };
    keys.renewHold = [self] {
        if (!self)
            return;
        self->m_hover->holdForKeyboard();
    };
    keys.hideShelf = [self] {
        if (self)
            self->setRevealed(false);
    };
    keys.preview = [self](const QList<Pegged> &cards) {
        if (self)
            self->m_workflows->preview(cards);
    };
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
    QPointer<AppDelegate> self(this);
    m_shortcuts->onShelfShortcut = [self] {
        if (self)
            self->m_shortcutActions->toggleFromShortcut();
    };
    m_shortcuts->onCopyLatestShortcut = [self] {
        if (self)
            self->m_shortcutActions->copyLatestFromShortcut();
    };
    m_shortcuts->registerShortcut(m_settings->shortcut());
    m_shortcuts->registerCopyLatestShortcut(m_settings->copyLatestShortcut());
    m_env.registerShortcut = [self] {
        if (self && self->m_shortcuts)
            self->m_shortcuts->registerShortcut(self->m_settings->shortcut());
    };
    m_env.registerCopyLatestShortcut = [self] {
        if (self && self->m_shortcuts)
            self->m_shortcuts->registerCopyLatestShortcut(self->m_settings->copyLatestShortcut());
    };
}

void AppDelegate::setUpStatusItem() {
    LoginItem *loginItem = m_env.loginItem;
    if (!loginItem) {
        m_ownedLoginItem = std::make_unique<AutostartLoginItem>();
        loginItem = m_ownedLoginItem.get();
    }
    if (!isSmokeTest())
        loginItem->refresh(); // an entry written by an older build points at it
    QPointer<AppDelegate> self(this);
    StatusMenu::Callbacks callbacks;
    callbacks.isRevealed = [self] { return self && self->m_isRevealed; };
    callbacks.toggle = [self] {
        if (self)
            self->toggle();
    };
    callbacks.copyLatest = [self] {
        if (self)
            self->m_shortcutActions->copyLatestFromShortcut();
    };
    callbacks.shelfShortcutWorks = [self] {
        return self && self->m_shortcuts && self->m_shortcuts->shelfShortcutWorks();
    };
    callbacks.copyLatestShortcutWorks = [self] {
        return self && self->m_shortcuts && self->m_shortcuts->copyLatestShortcutWorks();
    };
    callbacks.setInbox = [self](bool enabled) {
        if (self)
            self->setInbox(enabled);
    };
    callbacks.setClipboardReceiving = [self](bool enabled) {
        if (self)
            self->setClipboardReceiving(enabled);
    };
    callbacks.addScreenshotFolder = [self] {
        if (self)
            self->addScreenshotFolder();
    };
    callbacks.startWatcher = [self] {
        if (self)
            self->startWatcher();
    };
    callbacks.screenshotsFolder = [self] { return self ? self->inboxFolderUrl() : QUrl(); };
    callbacks.openFolder = [self](const QUrl &folder) {
        if (self)
            self->m_workspace->open(folder);
    };
    callbacks.makeStatusItemVisible = [self] {
        if (self && self->m_statusItem)
            self->m_statusItem->makeVisible();
    };
    callbacks.menuWillOpen = [self] {
        if (self)
            self->setTrackingMenu(true);
    };
    callbacks.menuDidClose = [self] {
        if (!self)
            return;
        self->m_isTrackingMenu = false;
        self->m_hover->interacted();
        if (self->m_isRevealed && !self->m_mouseTimer)
            self->lookSoon();
    };
    StatusMenu::Models models{*m_line,      *m_settings,         *m_standard, *m_store,
                              *m_workflows, *m_receptionWindows, *loginItem,  isSmokeTest()};
    m_statusMenu = new StatusMenu(models, callbacks, this);
    m_statusItem = new StatusItem(m_statusMenu->menu(), this);
    m_statusItem->onNoTrayHost = [self](const QString &text) {
        if (self)
            self->m_receptionStatus->setLastIssue(text);
    };
    m_statusItem->shelfShortcutKeys = [self] {
        return self && self->m_shortcuts && self->m_shortcuts->shelfShortcutWorks()
                   ? title(self->m_settings->shortcut())
                   : QString();
    };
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
