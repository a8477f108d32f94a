#include "StatusMenu.h"

#include "Defaults.h"
#include "IncomingSettings.h"
#include "Languages.h"
#include "Line.h"
#include "Log.h"
#include "LoginItem.h"
#include "MainThread.h"
#include "StatusMenuTexts.h"
#include "WindowOwners.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>

namespace {
const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

QString table(const QString &english, const QString &spanish) {
    return localized(english, spanish, chineseText(english));
}

int letterKey(const QString &raw) {
    return Qt::Key_A + (raw.at(0).toLower().unicode() - u'a');
}

// Key equivalents act only while the menu itself has the keyboard, as they do in a menu elsewhere.
QAction *addItem(QMenu *menu, const QString &title, std::function<void()> handler,
                 const QKeySequence &keys = {}) {
    QAction *action = menu->addAction(title);
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    QObject::connect(action, &QAction::triggered, menu, [handler = std::move(handler)] {
        if (handler)
            handler();
    });
    return action;
}
} // namespace

StatusMenu::StatusMenu(Models models, Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_models(models)
    , m_callbacks(std::move(callbacks))
    , m_menu(std::make_unique<QMenu>()) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_menu->setToolTipsVisible(true);
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        rebuild();
        if (m_callbacks.menuWillOpen)
            m_callbacks.menuWillOpen();
    });
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        if (m_callbacks.menuDidClose)
            m_callbacks.menuDidClose();
    });
    rebuild(); // a tray host may read the menu before it ever opens
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::rebuild() {
    VORMELIC_MAIN_THREAD_ONLY();
    QMenu *menu = m_menu.get();
    menu->clear();
    // The submenus of the previous build are children of the menu; clear() leaves them.
    for (QMenu *submenu : menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();

    Line &line = m_models.line;
    IncomingSettings &settings = m_models.settings;
    const auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };

    // 1. Images that arrived while the shelf was hidden.
    const int pending = line.pendingIncomingCount();
    if (pending > 0)
        menu->addAction(QString::number(pending) + localized(QStringLiteral(" new images"),
                                                             QStringLiteral(" nuevas imágenes"),
                                                             QStringLiteral(" 张新图片")))
            ->setEnabled(false);

    // 2. Show or hide. A combination is shown only while pressing it works.
    const auto works = [](const std::function<bool()> &f) { return f && f(); };
    const bool revealed = m_callbacks.isRevealed && m_callbacks.isRevealed();
    addItem(menu,
            revealed ? table(QStringLiteral("Hide line"), QStringLiteral("Ocultar quorvanel"))
                     : table(QStringLiteral("Show line"), QStringLiteral("Mostrar quorvanel")),
            call(m_callbacks.toggle),
            works(m_callbacks.shelfShortcutWorks)
                ? QKeySequence(int(ctrlAlt) | letterKey(rawValue(settings.shortcut())))
                : QKeySequence());

    // 3. Copy the newest screenshot.
    const CopyLatestShortcut copyLatest = settings.copyLatestShortcut();
    QAction *copy =
        addItem(menu,
                localized(QStringLiteral("Copy latest screenshot"), QStringLiteral("Copiar última captura"),
                          QStringLiteral("复制最新截图")),
                call(m_callbacks.copyLatest),
                copyLatest == CopyLatestShortcut::off || !works(m_callbacks.copyLatestShortcutWorks)
                    ? QKeySequence()
                    : QKeySequence(int(ctrlAlt) | letterKey(rawValue(copyLatest))));
    const QList<Pegged> live = line.liveItems();
    copy->setEnabled(live.size() + line.recent().size() > 0);

    // 4. Take the unpinned cards down.
    QAction *takeDown =
        addItem(menu,
                localized(QStringLiteral("Take unpinned down"), QStringLiteral("Descolgar las no fijadas"),
                          QStringLiteral("收下未固定的截图")),
                [this] { m_models.line.clear(); });
    takeDown->setEnabled(
        std::any_of(live.begin(), live.end(), [](const Pegged &card) { return !card.pinned; }));

    // 5. Recent.
    addItem(menu,
            localized(QStringLiteral("Recently taken down"), QStringLiteral("Capturas recientes"),
                      QStringLiteral("最近收下")),
            [this] { m_models.workflows.showRecent(); });

    // 6. Undo.
    addItem(
        menu, localized(QStringLiteral("Undo"), QStringLiteral("Deshacer"), QStringLiteral("撤销")),
        [this] { m_models.line.undo(); }, QKeySequence(Qt::CTRL | Qt::Key_Z))
        ->setEnabled(line.canUndo());

    menu->addSeparator();

    // 8. The system screenshot takeover.
    const bool inboxEnabled = m_models.standard.boolValue(QString::fromLatin1(inboxEnabledKey));
    QAction *takeover = addItem(
        menu, table(QStringLiteral("Handle screenshots"), QStringLiteral("Encargarse de las capturas")),
        [this] {
            const bool now = m_models.standard.boolValue(QString::fromLatin1(inboxEnabledKey));
            if (m_callbacks.setInbox)
                m_callbacks.setInbox(!now);
        });
    takeover->setToolTip(
        table(QStringLiteral("Screenshots hang instantly and skip the Desktop"),
              QStringLiteral("Las capturas se cuelgan al instante y no pasan por el Escritorio")));
    takeover->setCheckable(true);
    takeover->setChecked(inboxEnabled);
    takeover->setEnabled(!m_models.smokeTest);

    // 9. Clipboard images.
    QAction *clipboard = addItem(
        menu,
        localized(QStringLiteral("Receive clipboard images"),
                  QStringLiteral("Recibir imágenes del portapapeles"), QStringLiteral("接收剪贴板图片")),
        [this] {
            if (m_callbacks.setClipboardReceiving)
                m_callbacks.setClipboardReceiving(!m_models.settings.clipboardEnabled());
        });
    clipboard->setToolTip(localized(
        QStringLiteral("Receives new copied screenshots from any app, including ordinary copied images."),
        QStringLiteral("Recibe nuevas capturas e imágenes copiadas de cualquier aplicación."),
        QStringLiteral("自动接收任何软件新复制的截图，也会接收普通图片；不会修改剪贴板。")));
    clipboard->setCheckable(true);
    clipboard->setChecked(settings.clipboardEnabled());

    // 10. Watched folders.
    QMenu *folders =
        new QMenu(localized(QStringLiteral("Screenshot folders"), QStringLiteral("Carpetas de capturas"),
                            QStringLiteral("截图文件夹")),
                  menu);
    folders->setToolTipsVisible(true);
    buildFoldersMenu(folders);
    menu->addMenu(folders);

    // 11. The inbox folder.
    addItem(menu,
            table(QStringLiteral("Open screenshots folder"), QStringLiteral("Abrir carpeta de capturas")),
            [this] {
                if (m_callbacks.screenshotsFolder && m_callbacks.openFolder)
                    m_callbacks.openFolder(m_callbacks.screenshotsFolder());
            });

    // 12.-15. The reception windows.
    addItem(
        menu, localized(QStringLiteral("Settings…"), QStringLiteral("Ajustes…"), QStringLiteral("设置…")),
        [this] {
            if (m_callbacks.makeStatusItemVisible)
                m_callbacks.makeStatusItemVisible();
            m_models.receptionWindows.showSettings();
        },
        QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addItem(menu,
            localized(QStringLiteral("Actions and shortcuts…"), QStringLiteral("Acciones y atajos…"),
                      QStringLiteral("操作与快捷键…")),
            [this] { m_models.receptionWindows.showShortcuts(); });
    addItem(menu,
            localized(QStringLiteral("Screenshot not appearing?"), QStringLiteral("¿No aparece?"),
                      QStringLiteral("截图没出现？")),
            [this] { m_models.receptionWindows.showHelp(); });
    addItem(menu,
            localized(QStringLiteral("Run setup again"), QStringLiteral("Repetir configuración"),
                      QStringLiteral("重新运行引导")),
            [this] { m_models.receptionWindows.showSetup(); });

    menu->addSeparator();

    // 17. Sounds.
    QAction *sounds = addItem(menu, table(QStringLiteral("Sounds"), QStringLiteral("Sonidos")), [this] {
        const QString key = QString::fromLatin1(soundOffKey);
        m_models.store.set(key, !m_models.store.boolValue(key));
    });
    sounds->setCheckable(true);
    sounds->setChecked(!m_models.store.boolValue(QString::fromLatin1(soundOffKey)));

    // 18. Open at login.
    QAction *login =
        addItem(menu, table(QStringLiteral("Open at login"), QStringLiteral("Abrir al iniciar sesión")),
                [this] { toggleLaunchAtLogin(); });
    login->setCheckable(true);
    login->setChecked(m_models.loginItem.isEnabled());
    login->setEnabled(!m_models.smokeTest);

    menu->addSeparator();

    // 20. Quit.
    addItem(
        menu, table(QStringLiteral("Quit Vormelic"), QStringLiteral("Salir de Vormelic")),
        [this] {
            if (m_callbacks.quit)
                m_callbacks.quit();
            else
                QCoreApplication::quit();
        },
        QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void StatusMenu::buildFoldersMenu(QMenu *submenu) {
    addItem(submenu,
            localized(QStringLiteral("Add folder…"), QStringLiteral("Añadir carpeta…"),
                      QStringLiteral("添加文件夹…")),
            [this] {
                if (m_callbacks.addScreenshotFolder)
                    m_callbacks.addScreenshotFolder();
            });
    const QList<QUrl> folders = m_models.settings.folders();
    if (!folders.isEmpty())
        submenu->addSeparator();
    for (const QUrl &folder : folders) {
        // A path is shown as it is: "&" would otherwise mark a mnemonic and vanish.
        QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
        QMenu *entry = new QMenu(path.replace(u'&', QStringLiteral("&&")), submenu);
        addItem(entry,
                localized(QStringLiteral("Open folder"), QStringLiteral("Abrir carpeta"),
                          QStringLiteral("打开文件夹")),
                [this, folder] {
                    if (m_callbacks.openFolder)
                        m_callbacks.openFolder(folder);
                });
        addItem(entry,
                localized(QStringLiteral("Stop watching"), QStringLiteral("Dejar de observar"),
                          QStringLiteral("停止监听")),
                [this, folder] { stopWatching(folder); });
        submenu->addMenu(entry);
    }
}

void StatusMenu::stopWatching(const QUrl &folder) {
    QList<QUrl> folders = m_models.settings.folders();
    folders.removeAll(folder);
    m_models.settings.setFolders(folders);
    if (m_callbacks.startWatcher)
        m_callbacks.startWatcher();
}

void StatusMenu::toggleLaunchAtLogin() {
    VORMELIC_MAIN_THREAD_ONLY();
    LoginItem &item = m_models.loginItem;
    const bool enabled = item.isEnabled();
    const Status changed = item.setEnabled(!enabled);
    if (changed.ok())
        return;
    qCWarning(lcApp).noquote() << "Changing open at login failed at" << changed.failure().step << ":"
                               << changed.failure().describe();
    const QString message = table(QStringLiteral("Could not change the login setting"),
                                  QStringLiteral("No se pudo cambiar el inicio de sesión"));
    const QString informative =
        table(QStringLiteral(
                  "Check that the autostart folder (~/.config/autostart) can be written, then try again."),
              QStringLiteral("Comprueba que se puede escribir en la carpeta de inicio automático "
                             "(~/.config/autostart) y vuelve a intentarlo."));
    if (m_callbacks.showAlert) {
        m_callbacks.showAlert(message, informative);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vormelic"), message, QMessageBox::Ok);
    box.setInformativeText(informative);
    box.activateWindow();
    box.raise();
    box.exec();
}
