/*
 * Opens, hides and closes the settings, troubleshooting, setup and shortcuts windows, each held
 * under its own key in one KeyedWindows. Every show method passes a function that builds the
 * content, a localized title and a size, then adds the closing keys to the window it gets back.
 * The views reach one another through weak callbacks into this object, so they don't depend on its
 * lifetime. Activity goes out through onActivityChanged and counts an open folder chooser as well
 * as the windows. Steps that run a nested event loop or outside handlers check afterwards that
 * this object still exists before touching members.
 */
#include "ReceptionWindows.h"

#include "InteractionGuide.h"
#include "MainThread.h"
#include "PageScrollArea.h"
#include "SetupView.h"

#include "IncomingSettings.h"
#include "KeyedWindows.h"
#include "Languages.h"
#include "ReceivingSettingsView.h"
#include "ReceptionHelpView.h"
#include "ReceptionStatus.h"
#include "ReceptionSummary.h"
#include "SetupProgress.h"
#include "Workspace.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QSystemTrayIcon>

namespace {
const QSize settingsSize(640, 650);
const QSize helpSize(600, 570);
const QSize setupSize(620, 550);
const QSize shortcutsSize(660, 700);

// The one identity of a window: the same key opens it, finds it again for closing, and records it
// in hideForShelf().
const QString settingsKey = QStringLiteral("settings");
const QString helpKey = QStringLiteral("help");
const QString setupKey = QStringLiteral("setup");
const QString shortcutsKey = QStringLiteral("shortcuts");

// Escape (unless the content has its own) and Ctrl+W close a window, as its close button does.
void addCloseKeys(QWidget *window, bool escape) {
    // The show methods call this each time, also for a window that already has its keys. The
    // property marks such a window, because two shortcuts with the same sequence in one window are
    // ambiguous to Qt and neither would then emit activated.
    if (!window || window->property("closeKeys").toBool())
        return;
    window->setProperty("closeKeys", true);
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    if (escape)
        keys << QKeySequence(Qt::Key_Escape);
    for (const QKeySequence &sequence : keys) {
        auto *shortcut = new QShortcut(sequence, window);
        // The keys work wherever the focus is inside this window, but not while another window is
        // active.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, [window] { window->close(); });
    }
}

// A callback that calls an operation of the owner while it exists.
std::function<void()> weakly(ReceptionWindows *owner, void (ReceptionWindows::*operation)()) {
    return MainThread::guarded(owner, operation);
}
} // namespace

ReceptionWindows::ReceptionWindows(IncomingSettings &settings, ReceptionStatus &status,
                                   ReceptionActions actions, Workspace &workspace, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_status(status)
    , m_actions(std::move(actions))
    , m_workspace(workspace)
    , m_setup(new SetupProgress(this))
    , m_windows(new KeyedWindows(this))
    , m_folderDialog(&FolderChooser::systemDialog) {
    // Closing the last window must not report inactivity while the folder chooser is still open,
    // so the chooser's flag is added to what KeyedWindows reports.
    m_windows->onActivityChanged = [this](bool active) { report(active || m_choosing); };
}

// Creates and keeps its own workspace instead of borrowing one. m_workspace refers to the object
// m_ownWorkspace holds, so m_ownWorkspace has to be initialised first and live as long. No actions
// are passed, so the callbacks in m_actions are empty and calls through callIfSet() do nothing.
ReceptionWindows::ReceptionWindows(IncomingSettings &settings, ReceptionStatus &status, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_status(status)
    , m_ownWorkspace(makeSystemWorkspace())
    , m_workspace(*m_ownWorkspace)
    , m_setup(new SetupProgress(this))
    , m_windows(new KeyedWindows(this))
    , m_folderDialog(&FolderChooser::systemDialog) {
    m_windows->onActivityChanged = [this](bool active) { report(active || m_choosing); };
}

ReceptionWindows::~ReceptionWindows() = default;

void ReceptionWindows::report(bool active) {
    if (onActivityChanged)
        onActivityChanged(active);
}

bool ReceptionWindows::anyOpen() const {
    return m_choosing || m_windows->anyVisible();
}

void ReceptionWindows::showSettings() {
    const auto content = [this]() -> QWidget * {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("settingsScroll"));
        // The page is always as wide as the visible area and as tall as it needs; only vertical scrolling.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A bar that is always there keeps the visible width from changing when the page grows
        // past the window's height, so the wrapped texts do not reflow.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ReceivingSettingsView::Callbacks callbacks{weakly(this, &ReceptionWindows::showHelp),
                                                   weakly(this, &ReceptionWindows::showSetup),
                                                   weakly(this, &ReceptionWindows::showShortcuts)};
        // The scroll area takes ownership of the view, so the view is created without a parent.
        scroll->setWidget(new ReceivingSettingsView(m_settings, m_status, m_actions, m_workspace, callbacks));
        return scroll;
    };
    QWidget *window =
        m_windows->show(settingsKey,
                        localized(QStringLiteral("Vormelic Settings"), QStringLiteral("Ajustes de Vormelic"),
                                  QStringLiteral("Vormelic 设置")),
                        settingsSize, content);
    addCloseKeys(window, true);
}

void ReceptionWindows::showHelp() {
    const auto content = [this]() -> QWidget * {
        return new ReceptionHelpView(m_settings, m_status, m_actions,
                                     weakly(this, &ReceptionWindows::showSettings));
    };
    QWidget *window =
        m_windows->show(helpKey,
                        localized(QStringLiteral("Screenshot not appearing?"),
                                  QStringLiteral("¿No aparece la captura?"), QStringLiteral("截图没出现？")),
                        helpSize, content);
    addCloseKeys(window, true);
}

// Asking for the setup while it is visible only shows it again and keeps the user's progress. If
// the window is absent or hidden, the progress is reset from the current settings before the
// content that uses it is built.
void ReceptionWindows::showSetup() {
    QWidget *existing = m_windows->window(setupKey);
    if (!existing || !existing->isVisible())
        m_setup->reset(m_settings.clipboardEnabled() || !m_settings.onboardingCompleted(),
                       m_status.systemCaptureEnabled());
    const auto content = [this]() -> QWidget * {
        auto *view =
            new SetupView(m_settings, m_status, *m_setup, m_actions.setSystemCapture, m_actions.addFolder,
                          m_actions.copyTest, weakly(this, &ReceptionWindows::finishSetup),
                          weakly(this, &ReceptionWindows::showHelp));
        view->setSummary(new ReceptionSummary(m_status));
        // A small window scrolls the steps instead of squeezing them.
        auto *scroll = new PageScrollArea(view);
        scroll->setObjectName(QStringLiteral("setupScroll"));
        return scroll;
    };
    QWidget *window = m_windows->show(setupKey,
                                      localized(QStringLiteral("Welcome to Vormelic"),
                                                QStringLiteral("Bienvenido a Vormelic"),
                                                QStringLiteral("欢迎使用 Vormelic")),
                                      setupSize, content);
    addCloseKeys(window, true);
}

void ReceptionWindows::showShortcuts() {
    const auto content = [this]() -> QWidget * {
        return new InteractionGuide(m_settings, weakly(this, &ReceptionWindows::showSettings),
                                    weakly(this, &ReceptionWindows::closeShortcuts),
                                    QSystemTrayIcon::isSystemTrayAvailable());
    };
    QWidget *window =
        m_windows->show(shortcutsKey,
                        localized(QStringLiteral("Actions and shortcuts"),
                                  QStringLiteral("Acciones y atajos"), QStringLiteral("操作与快捷键")),
                        shortcutsSize, content);
    // Escape is left out here because the guide is handed closeShortcuts() and handles closing
    // itself; only Ctrl+W is added.
    addCloseKeys(window, false);
}

// Notes which windows are visible before hiding them, since afterwards there is nothing left to
// tell them apart. The list holds only what the latest call found, for showHiddenForShelf() to
// bring back.
void ReceptionWindows::hideForShelf() {
    m_hiddenForShelf.clear();
    for (const QString &key : {settingsKey, helpKey, setupKey, shortcutsKey})
        if (QWidget *window = m_windows->window(key); window && window->isVisible())
            m_hiddenForShelf << key;
    m_windows->hideAll();
    // The chooser runs its own event loop and could otherwise stay open over the shelf. If no Qt
    // dialog is the active modal widget, the cast gives null and nothing is rejected.
    if (m_choosing)
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject(); // the chooser returns as after Cancel
    // Sent explicitly because m_choosing stays true until the rejected chooser has returned, so a
    // report caused by hiding the windows would still say active.
    report(false);
}

void ReceptionWindows::showHiddenForShelf() {
    // As they were: the setup keeps its step (showSetup() would start it afresh).
    bool shown = false;
    // The list is emptied before any window is shown, so a second call does nothing. Keys whose
    // window no longer exists are skipped, and if none is left no activity is reported.
    for (const QString &key : std::exchange(m_hiddenForShelf, {}))
        if (QWidget *window = m_windows->window(key)) {
            window->show();
            window->raise();
            window->activateWindow();
            shown = true;
        }
    if (shown)
        report(true);
}

// Allows one chooser at a time: a call made while one is open returns an empty list, which callers
// cannot tell from a cancelled dialog. A supplied dialog function replaces the standard chooser
// and gets no parent window.
QList<QUrl> ReceptionWindows::chooseFolders(const std::function<QList<QUrl>()> &dialog) {
    if (m_choosing)
        return {};
    QWidget *parent = nullptr;
    // The last visible match wins, so with both windows open the chooser belongs to the setup
    // window. With neither open it has no parent.
    for (const QString &key : {settingsKey, setupKey})
        if (QWidget *window = m_windows->window(key); window && window->isVisible())
            parent = window;
    QPointer<ReceptionWindows> self(this);
    m_choosing = true;
    report(true);
    const QList<QUrl> chosen = dialog ? dialog() : FolderChooser::choose(m_folderDialog, parent);
    if (!self) // the dialog's own event loop may have ended the program's windows, and this with them
        return chosen;
    // Has to be cleared before anyOpen() is asked, which would otherwise count the finished
    // chooser and report activity with no window open.
    m_choosing = false;
    report(anyOpen());
    return chosen;
}

// Completion is stored before the window closes, so handlers that run on closing already find
// onboarding done. The shelf comes last, once the setup window is out of the way.
void ReceptionWindows::finishSetup() {
    QPointer<ReceptionWindows> self(this);
    m_settings.setOnboardingCompleted(true);
    if (!self) // what observes the settings may have ended the windows, and this with them
        return;
    if (QWidget *window = m_windows->window(setupKey))
        window->close();
    if (!self) // closing the window runs its close handlers, which may do the same
        return;
    callIfSet(m_actions.showShelf);
}

// Does nothing when the window no longer exists, since the guide's callback may arrive after it
// has gone.
void ReceptionWindows::closeShortcuts() {
    if (QWidget *window = m_windows->window(shortcutsKey))
        window->close();
}
