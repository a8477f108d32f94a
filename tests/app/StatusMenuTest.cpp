#include "StatusMenu.h"

#include "IncomingSettings.h"
#include "Languages.h"
#include "LoginItem.h"
#include "WindowOwnerDoubles.h"
#include "WindowOwners.h"
#include "shelf/LineFixture.h"

#include <QMenu>

namespace {

// Titles of a menu's items in order, "-" for a separator.
QStringList titles(const QMenu *menu) {
    QStringList result;
    for (const QAction *action : menu->actions())
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

class StatusMenuTest : public LineFixture {
protected:
    void SetUp() override { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }
    void TearDown() override { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }

    StatusMenu &makeMenu(bool smoke = false) {
        if (!line)
            makeLine();
        settings = std::make_unique<IncomingSettings>(settingsStore, inboxUrl(), QStringList{});
        StatusMenu::Callbacks callbacks;
        callbacks.isRevealed = [this] { return revealed; };
        callbacks.toggle = [this] { calls << QStringLiteral("toggle"); };
        callbacks.copyLatest = [this] { calls << QStringLiteral("copyLatest"); };
        callbacks.shelfShortcutWorks = [this] { return shelfShortcutWorks; };
        callbacks.copyLatestShortcutWorks = [this] { return copyLatestShortcutWorks; };
        callbacks.setInbox = [this](bool on) { calls << QStringLiteral("inbox:%1").arg(on); };
        callbacks.setClipboardReceiving = [this](bool on) {
            calls << QStringLiteral("clipboard:%1").arg(on);
        };
        callbacks.addScreenshotFolder = [this] { calls << QStringLiteral("addFolder"); };
        callbacks.startWatcher = [this] { calls << QStringLiteral("startWatcher"); };
        callbacks.screenshotsFolder = [this] { return inboxUrl(); };
        callbacks.openFolder = [this](const QUrl &url) {
            calls << QStringLiteral("open:") + url.toLocalFile();
        };
        callbacks.makeStatusItemVisible = [this] { calls << QStringLiteral("visible"); };
        callbacks.quit = [this] { calls << QStringLiteral("quit"); };
        callbacks.menuWillOpen = [this] { calls << QStringLiteral("willOpen"); };
        callbacks.menuDidClose = [this] { calls << QStringLiteral("didClose"); };
        callbacks.showAlert = [this](const QString &message, const QString &informative) {
            alerts << message << informative;
        };
        statusMenu = std::make_unique<StatusMenu>(
            StatusMenu::Models{*line, *settings, standard, defaults, workflows, reception, loginItem, smoke},
            callbacks);
        return *statusMenu;
    }

    QAction *item(const QString &title) const {
        for (QAction *action : statusMenu->menu()->actions())
            if (action->text() == title)
                return action;
        ADD_FAILURE() << "no item " << title.toStdString();
        static QAction none;
        return &none;
    }

    void hangCards(int count, bool pinned = false) {
        for (int i = 0; i < count; ++i)
            line->hang(makeImage(QStringLiteral("card%1.png").arg(hung++)), true, false);
        if (pinned) {
            QList<QUuid> all;
            for (const Pegged &card : line->liveItems())
                all << card.id;
            line->togglePin(all);
        }
    }

    Defaults settingsStore;
    Defaults standard;
    std::unique_ptr<IncomingSettings> settings;
    RecordingWorkflows workflows;
    RecordingReceptionWindows reception;
    MemoryLoginItem loginItem;
    std::unique_ptr<StatusMenu> statusMenu;
    bool revealed = false;
    bool shelfShortcutWorks = true;
    bool copyLatestShortcutWorks = true;
    int hung = 0;
    QStringList calls;
    QStringList alerts;
};

TEST_F(StatusMenuTest, ItemsInOrderInEveryLanguage) {
    makeLine();
    line->setPendingIncomingCount(3);
    makeMenu();
    EXPECT_EQ(titles(statusMenu->menu()), (QStringList{"3 new images",
                                                       "Show line",
                                                       "Copy latest screenshot",
                                                       "Take unpinned down",
                                                       "Recently taken down",
                                                       "Undo",
                                                       "-",
                                                       "Handle screenshots",
                                                       "Receive clipboard images",
                                                       "Screenshot folders",
                                                       "Open screenshots folder",
                                                       "Settings…",
                                                       "Actions and shortcuts…",
                                                       "Screenshot not appearing?",
                                                       "Run setup again",
                                                       "-",
                                                       "Sounds",
                                                       "Open at login",
                                                       "-",
                                                       "Quit Vormelic"}));
    EXPECT_FALSE(item(QStringLiteral("3 new images"))->isEnabled());

    setPreferredLanguagesOverride(QStringList{QStringLiteral("es-MX")});
    statusMenu->rebuild();
    EXPECT_EQ(titles(statusMenu->menu()), (QStringList{"3 nuevas imágenes",
                                                       "Mostrar quorvanel",
                                                       "Copiar última captura",
                                                       "Descolgar las no fijadas",
                                                       "Capturas recientes",
                                                       "Deshacer",
                                                       "-",
                                                       "Encargarse de las capturas",
                                                       "Recibir imágenes del portapapeles",
                                                       "Carpetas de capturas",
                                                       "Abrir carpeta de capturas",
                                                       "Ajustes…",
                                                       "Acciones y atajos…",
                                                       "¿No aparece?",
                                                       "Repetir configuración",
                                                       "-",
                                                       "Sonidos",
                                                       "Abrir al iniciar sesión",
                                                       "-",
                                                       "Salir de Vormelic"}));

    setPreferredLanguagesOverride(QStringList{QStringLiteral("zh-Hans-CN")});
    revealed = true;
    statusMenu->rebuild();
    EXPECT_EQ(titles(statusMenu->menu()), (QStringList{"3 张新图片",
                                                       "收起截图架",
                                                       "复制最新截图",
                                                       "收下未固定的截图",
                                                       "最近收下",
                                                       "撤销",
                                                       "-",
                                                       "接管系统截图",
                                                       "接收剪贴板图片",
                                                       "截图文件夹",
                                                       "打开截图文件夹",
                                                       "设置…",
                                                       "操作与快捷键…",
                                                       "截图没出现？",
                                                       "重新运行引导",
                                                       "-",
                                                       "声音",
                                                       "登录时启动",
                                                       "-",
                                                       "退出 Vormelic"}));
    EXPECT_EQ(item(QStringLiteral("接管系统截图"))->toolTip(), QStringLiteral("截图立即挂起，不保存在桌面"));
}

TEST_F(StatusMenuTest, ShowOrHideFollowsTheShelfAndNoCountItemWithoutPendingImages) {
    makeMenu();
    EXPECT_EQ(titles(statusMenu->menu()).first(), QStringLiteral("Show line"));
    revealed = true;
    statusMenu->rebuild();
    EXPECT_EQ(titles(statusMenu->menu()).first(), QStringLiteral("Hide line"));
}

TEST_F(StatusMenuTest, ToolTipsOfTheTwoSwitches) {
    makeMenu();
    EXPECT_EQ(item(QStringLiteral("Handle screenshots"))->toolTip(),
              QStringLiteral("Screenshots hang instantly and skip the Desktop"));
    EXPECT_EQ(
        item(QStringLiteral("Receive clipboard images"))->toolTip(),
        QStringLiteral("Receives new copied screenshots from any app, including ordinary copied images."));
}

TEST_F(StatusMenuTest, KeyEquivalentsFollowTheChosenShortcuts) {
    makeMenu();
    const auto keys = [this](const QString &title) {
        return item(title)->shortcut().toString(QKeySequence::PortableText);
    };
    EXPECT_EQ(keys(QStringLiteral("Show line")), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_EQ(keys(QStringLiteral("Copy latest screenshot")), QStringLiteral("Ctrl+Alt+C"));
    EXPECT_EQ(keys(QStringLiteral("Undo")), QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(keys(QStringLiteral("Settings…")), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(keys(QStringLiteral("Quit Vormelic")), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(keys(QStringLiteral("Take unpinned down")), QString());
    EXPECT_EQ(item(QStringLiteral("Undo"))->shortcutContext(), Qt::WidgetShortcut)
        << "acts only in the open menu";

    settings->setShortcut(ShelfShortcut::p);
    settings->setCopyLatestShortcut(CopyLatestShortcut::off);
    statusMenu->rebuild();
    EXPECT_EQ(keys(QStringLiteral("Show line")), QStringLiteral("Ctrl+Alt+P"));
    EXPECT_EQ(keys(QStringLiteral("Copy latest screenshot")), QString());
}

TEST_F(StatusMenuTest, AShortcutThatDoesNotWorkShowsNoCombination) {
    struct Case {
        bool shelfWorks;
        bool copyWorks;
        const char *shelfKeys;
        const char *copyKeys;
    };
    const Case cases[] = {{true, true, "Ctrl+Alt+T", "Ctrl+Alt+C"},
                          {false, true, "", "Ctrl+Alt+C"},
                          {true, false, "Ctrl+Alt+T", ""},
                          {false, false, "", ""}};
    makeMenu();
    for (const Case &c : cases) {
        shelfShortcutWorks = c.shelfWorks;
        copyLatestShortcutWorks = c.copyWorks;
        statusMenu->rebuild();
        EXPECT_EQ(item(QStringLiteral("Show line"))->shortcut().toString(QKeySequence::PortableText),
                  QString::fromLatin1(c.shelfKeys));
        EXPECT_EQ(
            item(QStringLiteral("Copy latest screenshot"))->shortcut().toString(QKeySequence::PortableText),
            QString::fromLatin1(c.copyKeys));
        EXPECT_EQ(item(QStringLiteral("Show line"))->text(), QStringLiteral("Show line"))
            << "no keys in the title";
    }
}

TEST_F(StatusMenuTest, EnabledStatesFollowTheShelf) {
    makeMenu();
    EXPECT_FALSE(item(QStringLiteral("Copy latest screenshot"))->isEnabled()) << "empty shelf and Recent";
    EXPECT_FALSE(item(QStringLiteral("Take unpinned down"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Undo"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Handle screenshots"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Open at login"))->isEnabled());

    hangCards(2, true);
    statusMenu->rebuild();
    EXPECT_TRUE(item(QStringLiteral("Copy latest screenshot"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Take unpinned down"))->isEnabled()) << "all pinned";

    hangCards(1);
    line->discardMany({line->liveItems().first().id});
    statusMenu->rebuild();
    EXPECT_TRUE(item(QStringLiteral("Take unpinned down"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Undo"))->isEnabled());
}

TEST_F(StatusMenuTest, RecentAloneEnablesCopyLatest) {
    makeLine();
    hangCards(1);
    line->clear(); // to Recent
    makeMenu();
    ASSERT_TRUE(line->liveItems().isEmpty() || line->liveItems().first().falling);
    EXPECT_TRUE(item(QStringLiteral("Copy latest screenshot"))->isEnabled());
}

TEST_F(StatusMenuTest, SmokeTestCannotChangeTakeoverOrLogin) {
    makeMenu(true);
    EXPECT_FALSE(item(QStringLiteral("Handle screenshots"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("Open at login"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("Sounds"))->isEnabled());
}

TEST_F(StatusMenuTest, EachItemReachesItsCallbackOrModel) {
    makeLine();
    hangCards(2);
    standard.set(QStringLiteral("inboxEnabled"), true);
    settings.reset();
    makeMenu();
    settings->setClipboardEnabled(true);
    statusMenu->rebuild();
    EXPECT_TRUE(item(QStringLiteral("Handle screenshots"))->isChecked());
    EXPECT_TRUE(item(QStringLiteral("Receive clipboard images"))->isChecked());
    EXPECT_TRUE(item(QStringLiteral("Sounds"))->isChecked());
    EXPECT_FALSE(item(QStringLiteral("Open at login"))->isChecked());

    for (const char *title :
         {"Show line", "Copy latest screenshot", "Handle screenshots", "Receive clipboard images",
          "Open screenshots folder", "Settings…", "Quit Vormelic"})
        item(QString::fromUtf8(title))->trigger();
    EXPECT_EQ(calls, (QStringList{"toggle", "copyLatest", "inbox:0", "clipboard:0", "open:" + inboxPath(),
                                  "visible", "quit"}));
    for (const char *title : {"Actions and shortcuts…", "Screenshot not appearing?", "Run setup again"})
        item(QString::fromUtf8(title))->trigger();
    EXPECT_EQ(reception.calls, (QStringList{"settings", "shortcuts", "help", "setup"}));
    item(QStringLiteral("Recently taken down"))->trigger();
    EXPECT_EQ(workflows.calls, QStringList{"recent"});

    item(QStringLiteral("Sounds"))->trigger();
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("soundOff"))) << "in the shelf model's store";
    statusMenu->rebuild();
    EXPECT_FALSE(item(QStringLiteral("Sounds"))->isChecked());
    item(QStringLiteral("Sounds"))->trigger();
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("soundOff")));

    item(QStringLiteral("Open at login"))->trigger();
    EXPECT_TRUE(loginItem.enabled);
    statusMenu->rebuild();
    EXPECT_TRUE(item(QStringLiteral("Open at login"))->isChecked());

    item(QStringLiteral("Take unpinned down"))->trigger();
    time.advance(1);
    EXPECT_TRUE(line->liveItems().isEmpty());
    EXPECT_EQ(line->recent().size(), 2);
}

TEST_F(StatusMenuTest, UndoItemUndoesTheLastRemoval) {
    makeLine();
    hangCards(2);
    makeMenu();
    line->discardMany({line->liveItems().first().id});
    time.advance(1);
    ASSERT_EQ(line->liveItems().size(), 1);
    statusMenu->rebuild();
    item(QStringLiteral("Undo"))->trigger();
    time.advance(1);
    EXPECT_EQ(line->liveItems().size(), 2);
}

TEST_F(StatusMenuTest, LoginFailureShowsTheAlertAndChangesNothing) {
    makeMenu();
    loginItem.failure =
        Failure{QStringLiteral("write the autostart entry"), 13, QStringLiteral("denied"), {}};
    item(QStringLiteral("Open at login"))->trigger();
    EXPECT_FALSE(loginItem.enabled);
    EXPECT_EQ(alerts,
              (QStringList{
                  "Could not change the login setting",
                  "Check that the autostart folder (~/.config/autostart) can be written, then try again."}));
    alerts.clear();
    setPreferredLanguagesOverride(QStringList{QStringLiteral("zh-CN")});
    statusMenu->toggleLaunchAtLogin();
    EXPECT_EQ(alerts,
              (QStringList{"无法更改启动设置", "请确认自启动文件夹（~/.config/autostart）可写入后重试。"}));
    setPreferredLanguagesOverride(QStringList{QStringLiteral("es")});
    alerts.clear();
    statusMenu->toggleLaunchAtLogin();
    EXPECT_EQ(alerts, (QStringList{"No se pudo cambiar el inicio de sesión",
                                   "Comprueba que se puede escribir en la carpeta de inicio automático "
                                   "(~/.config/autostart) y vuelve a intentarlo."}));
}

TEST_F(StatusMenuTest, FoldersSubmenu) {
    makeMenu();
    QMenu *folders = item(QStringLiteral("Screenshot folders"))->menu();
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(titles(folders), QStringList{"Add folder…"}) << "no separator without folders";
    folders->actions().first()->trigger();
    EXPECT_EQ(calls, QStringList{"addFolder"});

    const QString one = folder.path() + QStringLiteral("/one");
    const QString two = folder.path() + QStringLiteral("/Tom & Jerry");
    QDir().mkpath(one);
    QDir().mkpath(two);
    settings->setFolders({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    statusMenu->rebuild();
    folders = item(QStringLiteral("Screenshot folders"))->menu();
    ASSERT_EQ(titles(folders), (QStringList{"Add folder…", "-", one, QString(two).replace("&", "&&")}))
        << "an ampersand in a path is shown, not taken as a mnemonic";
    QMenu *first = folders->actions().at(2)->menu();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(folders->actions().at(2)->isEnabled());
    EXPECT_EQ(titles(first), (QStringList{"Open folder", "Stop watching"}));

    calls.clear();
    first->actions().at(0)->trigger();
    EXPECT_EQ(calls, QStringList{"open:" + one});
    calls.clear();
    first->actions().at(1)->trigger();
    EXPECT_EQ(settings->folders(), QList<QUrl>{QUrl::fromLocalFile(two)});
    EXPECT_EQ(settingsStore.stringListValue(IncomingSettings::foldersKey).value_or(QStringList{}).size(), 1);
    EXPECT_EQ(calls, QStringList{"startWatcher"});
}

TEST_F(StatusMenuTest, RebuiltWhenOpenedAndTrackingReported) {
    makeMenu();
    hangCards(1);
    EXPECT_FALSE(item(QStringLiteral("Copy latest screenshot"))->isEnabled()) << "built before the card came";
    Q_EMIT statusMenu->menu()->aboutToShow();
    EXPECT_TRUE(item(QStringLiteral("Copy latest screenshot"))->isEnabled());
    Q_EMIT statusMenu->menu()->aboutToHide();
    EXPECT_EQ(calls, (QStringList{"willOpen", "didClose"}));
}

} // namespace
