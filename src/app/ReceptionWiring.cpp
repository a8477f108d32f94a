#include "AppDelegate.h"

#include "HoverReveal.h"

#include "ClipboardImageReceiver.h"
#include "Defaults.h"
#include "Inbox.h"
#include "IncomingSettings.h"
#include "Languages.h"
#include "Line.h"
#include "Log.h"
#include "MainThread.h"
#include "Pasteboard.h"
#include "ReceptionStatus.h"
#include "ScreenshotIntake.h"
#include "ScreenshotWatcher.h"
#include "TestCapture.h"
#include "WindowOwners.h"

namespace {
const QString inboxEnabledKey = QStringLiteral("inboxEnabled");

// Filters the changes of one setting: the value current when observing starts is not delivered (the settings
// model announces only assignments), and a value equal to the last delivered one is dropped. The first
// assignment after the start therefore always passes.
template <typename T> class SettingObserver {
public:
    bool accept(const T &value) {
        if (m_last && *m_last == value)
            return false;
        m_last = value;
        return true;
    }

private:
    std::optional<T> m_last;
};
} // namespace

QUrl AppDelegate::inboxFolderUrl() const {
    return QUrl::fromLocalFile(m_inboxFolder);
}

ScreenshotIntake &AppDelegate::intake() {
    if (!m_intake) {
        m_intake = std::make_unique<ScreenshotIntake>(
            inboxFolderUrl(), MainThread::guarded(this, &AppDelegate::hangCapture),
            MainThread::guarded(this,
                                [](AppDelegate &d, const QString &message) {
                                    d.m_line->notify(message, Line::noticeDuration);
                                    d.m_receptionStatus->setLastIssue(message);
                                }),
            m_clock);
    }
    return *m_intake;
}

ClipboardImageReceiver &AppDelegate::clipboardReceiver() {
    if (!m_clipboardReceiver) {
        m_clipboardReceiver = std::make_unique<ClipboardImageReceiver>(
            *m_receivingPasteboard,
            MainThread::guarded(this,
                                [](AppDelegate &d, const QList<ClipboardImageReceiver::Payload> &payloads,
                                   const ClipboardImageReceiver::Accepting &accepting) {
                                    d.intake().receiveClipboard(payloads, accepting);
                                }),
            m_scheduler);
        m_clipboardReceiver->rememberSeenIn(*m_store);
    }
    return *m_clipboardReceiver;
}

void AppDelegate::didReceive(const QUrl &url, bool clipboard) {
    Q_UNUSED(url);
    const QString source =
        clipboard
            ? localized(QStringLiteral("Clipboard"), QStringLiteral("Portapapeles"), QStringLiteral("剪贴板"))
            : localized(QStringLiteral("Folder"), QStringLiteral("Carpeta"), QStringLiteral("文件夹"));
    m_receptionStatus->received(source, m_clock.now());
    if (!m_isRevealed) {
        m_line->setPendingIncomingCount(m_line->pendingIncomingCount() + 1);
        m_receptionStatus->setPendingCount(m_line->pendingIncomingCount());
    }
    if (m_env.updateStatusTitle)
        m_env.updateStatusTitle();
}

void AppDelegate::stopWatchers() {
    if (m_watcher) {
        m_watcher->stop();
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    for (ScreenshotWatcher *watcher : std::as_const(m_folderWatchers)) {
        watcher->stop();
        watcher->deleteLater();
    }
    m_folderWatchers.clear();
}

void AppDelegate::startWatcher() {
    stopWatchers();
    const auto onNew = MainThread::guarded(this, [](AppDelegate &d, const QUrl &file) {
        if (d.m_line->recognisePutBack(file))
            return; // a card of ours, put back from the Trash by another program
        if (d.m_line->holdsFile(file)) {
            // The system's own file came back or changed (an undo from the Trash, a markup save, an export):
            // its cards show the new pixels and keep their place; it is no arrival.
            d.m_line->reloadHeldThumbnail(file);
            return;
        }
        d.intake().receiveFile(file);
    });
    const auto onChange = MainThread::guarded(this, [](AppDelegate &d) { d.m_line->prune(); });
    m_watcher = new ScreenshotWatcher(inboxFolderUrl(), false, m_env.readDirectory, onNew, onChange, m_clock,
                                      m_scheduler, this);

    QList<QUrl> unavailable;
    for (const QUrl &folder : m_settings->folders())
        if (!m_settings->mayReadFile(folder))
            unavailable << folder;
    m_receptionStatus->setUnavailableFolders(unavailable);

    trackAvailability(*m_watcher);
    // Files that arrived in any source while the program was not running become cards now: the newest ones
    // never handled, as many as the shelf and Recent hold, hung in the order they were made. (The smoke
    // test's folder is one the user named: nothing in it is taken at start.)
    const bool reconcile = !isSmokeTest();
    if (reconcile) {
        m_watcher->chooseAtStart =
            MainThread::guarded(this, [](AppDelegate &d, const ScreenshotWatcher::StartFiles &files) {
                return d.m_line->inboxArrivedWhileAway(files, d.m_line->arrivalsAtStartLimit());
            });
    }
    // A file delivered from a watched folder is handled from then on, whatever the intake makes of it.
    const auto onNewWatched = MainThread::guarded(this, [onNew](AppDelegate &d, const QUrl &file) {
        d.m_line->markHandled(file);
        onNew(file);
    });
    const auto chooseIn = [this](const QUrl &folder) {
        return MainThread::guarded(
            this, [path = folder.toLocalFile()](AppDelegate &d, const ScreenshotWatcher::StartFiles &files) {
                return d.m_line->arrivedWhileAway(path, files, d.m_line->arrivalsAtStartLimit());
            });
    };
    if (m_settings->mayReadFile(inboxFolderUrl()))
        m_watcher->start();

    const QList<QUrl> inboxOnly = IncomingSettings::unique({inboxFolderUrl()});
    // GNOME Shell's screenshot folder, read like the inbox while the takeover is on.
    if (m_inbox && !m_inbox->systemFolder().isEmpty() && m_receptionStatus->systemCaptureEnabled()) {
        const QUrl system = QUrl::fromLocalFile(m_inbox->systemFolder());
        const QList<QUrl> systemOnly = IncomingSettings::unique({system});
        if (systemOnly != inboxOnly &&
            !IncomingSettings::unique(m_settings->folders()).contains(systemOnly.value(0))) {
            auto *watcher =
                new ScreenshotWatcher(system, false, {}, onNewWatched, onChange, m_clock, m_scheduler, this);
            trackAvailability(*watcher);
            if (reconcile)
                watcher->chooseAtStart = chooseIn(system);
            watcher->start();
            m_folderWatchers << watcher;
        }
    }
    for (const QUrl &folder : m_settings->folders()) {
        if (IncomingSettings::unique({folder}) == inboxOnly || !m_settings->mayReadFile(folder))
            continue;
        auto *watcher = new ScreenshotWatcher(folder, true, m_env.readDirectory, onNewWatched, onChange,
                                              m_clock, m_scheduler, this);
        trackAvailability(*watcher);
        if (reconcile)
            watcher->chooseAtStart = chooseIn(folder);
        watcher->start();
        m_folderWatchers << watcher;
    }
}

void AppDelegate::trackAvailability(ScreenshotWatcher &watcher) {
    const QList<QUrl> normalised = IncomingSettings::unique({watcher.folder()});
    const QUrl folder = normalised.isEmpty() ? watcher.folder() : normalised.first();
    watcher.onAvailability = MainThread::guarded(this, [folder](AppDelegate &d, bool available) {
        d.m_receptionStatus->setFolderAvailability(folder, available);
    });
    watcher.onPermissionDenied = MainThread::guarded(this, [folder](AppDelegate &d) {
        d.m_settings->pauseFolder(folder);
        d.m_receptionStatus->setLastIssue(localized(
            QStringLiteral("Folder access denied. Receiving is paused; check the folder's "
                           "permissions, then select it again in Settings."),
            QStringLiteral("Acceso denegado. Revisa los permisos y selecciona la carpeta de nuevo en "
                           "Ajustes."),
            QStringLiteral("文件夹权限不足，已暂停监听；请检查文件夹权限后在设置中重新选择。")));
    });
}

void AppDelegate::setClipboardReceiving(bool enabled) {
    m_settings->setClipboardEnabled(enabled);
    m_line->notify(enabled ? localized(QStringLiteral("New copied images will appear here"),
                                       QStringLiteral("Las nuevas imágenes copiadas aparecerán aquí"),
                                       QStringLiteral("接收已开启：之后新复制的图片会自动挂起"))
                           : localized(QStringLiteral("Clipboard receiving is off"),
                                       QStringLiteral("Recepción del portapapeles desactivada"),
                                       QStringLiteral("已关闭剪贴板图片接收")),
                   Line::noticeDuration);
}

void AppDelegate::setInbox(bool enabled) {
    if (isSmokeTest() || !m_inbox)
        return;
    switchTakeover(enabled);
    startWatcher();
}

bool AppDelegate::switchTakeover(bool enabled) {
    const Status status = enabled ? m_inbox->apply() : m_inbox->restore();
    if (!status) {
        qCWarning(lcApp).noquote() << "Screenshot takeover switch failed:" << status.failure().describe();
        if (m_inbox->canTakeOver()) // a desktop without any path is told by the note below
            m_receptionStatus->setLastIssue(status.failure().describe());
    }
    // The switch shows what happened, not what was asked: on only while the desktop's screenshots really
    // reach the shelf.
    const bool on = enabled && m_inbox->takesOver();
    m_standard->set(inboxEnabledKey, on);
    m_receptionStatus->setSystemCaptureEnabled(on);
    std::optional<QString> note = m_inbox->note(on);
    if (enabled && !on && !note && status) // a failure is told by the issue text above, not as impossible
        note = Inbox::unavailableText();
    m_receptionStatus->setSystemCaptureNote(note);
    return on;
}

void AppDelegate::addScreenshotFolder() {
    // The reception windows own the chooser and report it as an open window while it runs.
    const QList<QUrl> chosen = m_receptionWindows->chooseFolders(m_env.chooseFolders);
    if (!chosen.isEmpty()) {
        m_settings->authorizeFolders(chosen);
        m_line->restoreDeferredFiles();
        startWatcher();
    }
}

void AppDelegate::copyTestImage() {
    if (!m_settings->clipboardEnabled())
        return;
    const std::optional<QByteArray> png = TestCapture::png();
    if (!png)
        return;
    PasteboardItem item;
    item.set(PasteboardType::png, *png);
    m_receivingPasteboard->writeItems({item});
    clipboardReceiver().poll();
}

void AppDelegate::observePreferences() {
    IncomingSettings *settings = m_settings;
    auto clipboard = std::make_shared<SettingObserver<bool>>();
    m_connections << connect(
        settings, &IncomingSettings::clipboardEnabledChanged, this,
        [this, clipboard](bool enabled) {
            if (!clipboard->accept(enabled))
                return;
            if (enabled)
                clipboardReceiver().start(true);
            else
                clipboardReceiver().stop();
            m_receptionStatus->setClipboardCheck(std::nullopt);
        },
        Qt::QueuedConnection);
    auto folders = std::make_shared<SettingObserver<QList<QUrl>>>();
    m_connections << connect(
        settings, &IncomingSettings::foldersChanged, this,
        [this, folders](const QList<QUrl> &value) {
            if (folders->accept(value))
                startWatcher();
        },
        Qt::QueuedConnection);
    auto shortcut = std::make_shared<SettingObserver<ShelfShortcut>>();
    m_connections << connect(
        settings, &IncomingSettings::shortcutChanged, this,
        [this, shortcut](ShelfShortcut value) {
            if (shortcut->accept(value) && m_env.registerShortcut)
                m_env.registerShortcut();
        },
        Qt::QueuedConnection);
    auto copyLatest = std::make_shared<SettingObserver<CopyLatestShortcut>>();
    m_connections << connect(
        settings, &IncomingSettings::copyLatestShortcutChanged, this,
        [this, copyLatest](CopyLatestShortcut value) {
            if (copyLatest->accept(value) && m_env.registerCopyLatestShortcut)
                m_env.registerCopyLatestShortcut();
        },
        Qt::QueuedConnection);
    auto hover = std::make_shared<SettingObserver<bool>>();
    m_connections << connect(
        settings, &IncomingSettings::hoverRevealChanged, this,
        [this, hover](bool value) {
            if (!hover->accept(value))
                return;
            m_hover->stopDwell();
            refresh();
        },
        Qt::QueuedConnection);
    const auto restartCountdowns = [this] {
        m_hover->restartCountdowns();
        if (m_isRevealed && !m_mouseTimer)
            lookSoon();
    };
    m_connections << connect(settings, &IncomingSettings::retractOnPointerExitChanged, this,
                             restartCountdowns, Qt::QueuedConnection);
    m_connections << connect(settings, &IncomingSettings::pointerExitDelayChanged, this, restartCountdowns,
                             Qt::QueuedConnection);
    m_connections << connect(settings, &IncomingSettings::retractWhenIdleChanged, this, restartCountdowns,
                             Qt::QueuedConnection);
    m_connections << connect(settings, &IncomingSettings::idleRetractDelayChanged, this, restartCountdowns,
                             Qt::QueuedConnection);
}
