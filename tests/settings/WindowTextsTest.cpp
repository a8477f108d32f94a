#include "PlatformWords.h"
#include "ReceivingSettingsView.h"
#include "ReceptionHelpView.h"
#include "SymbolLine.h"
#include "WindowsFixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

// Every text of the settings and troubleshooting windows, in English, Spanish and Chinese, as the widgets
// show it. Platform words follow the Linux texts (Ctrl keys, no trackpad path, no floating thumbnail, top
// bar).
namespace {
struct Texts {
    const char
        *name; // object name; "name[i]" for the i-th item of a drop-down, "name@" for its accessible name
    QString en, es, zh;
};

QString shown(QWidget *root, const QString &key) {
    QString name = key;
    int item = -1;
    bool accessible = false;
    if (name.endsWith(u'@')) {
        accessible = true;
        name.chop(1);
    } else if (name.endsWith(u']')) {
        const int open = name.indexOf(u'[');
        item = name.mid(open + 1, name.size() - open - 2).toInt();
        name = name.left(open);
    }
    QWidget *widget = root->findChild<QWidget *>(name);
    if (!widget)
        return QStringLiteral("<missing %1>").arg(name);
    if (accessible)
        return widget->accessibleName();
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->itemText(item);
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    return QStringLiteral("<no text in %1>").arg(name);
}

class WindowTextsTest : public WindowsFixture {
protected:
    void compare(const std::function<std::unique_ptr<QWidget>()> &make, const QList<Texts> &table) {
        for (const char *language : {"en-US", "es-ES", "zh-Hans-CN"}) {
            SCOPED_TRACE(language);
            WindowsFixture::language(language);
            const std::unique_ptr<QWidget> view = make();
            for (const Texts &t : table) {
                const QString expected = language[0] == 'e' && language[1] == 'n' ? t.en
                                         : language[0] == 'e'                     ? t.es
                                                                                  : t.zh;
                EXPECT_EQ(shown(view.get(), QString::fromLatin1(t.name)), expected) << t.name;
            }
        }
    }
};

TEST_F(WindowTextsTest, SettingsWindow) {
    status.setPendingCount(2);
    const QList<Texts> table{
        {"title", "Screenshot sources", "Fuentes de capturas", "截图来源"},
        {"newImagesButton", "Show 2 new images", "Mostrar 2 imágenes", "展开查看 2 张新图片"},
        {"clipboardToggle", "Receive clipboard images", "Recibir imágenes copiadas", "接收剪贴板图片"},
        {"clipboardCaption",
         "Choose Copy in WeChat, Lark or DingTalk after capturing. Ordinary copied images are received too. "
         "Old "
         "clipboard contents are skipped. GNOME on Wayland lets no program watch the clipboard: images "
         "copied "
         "in its native apps may arrive only when an X11 window gets the focus.",
         "Elige Copiar en WeChat, Lark o DingTalk. También se reciben otras imágenes nuevas. GNOME en "
         "Wayland no "
         "deja vigilar el portapapeles: las imágenes copiadas en sus apps nativas pueden llegar solo cuando "
         "una "
         "ventana X11 recibe el foco.",
         "微信、飞书、钉钉截图后选择“复制”。普通图片也会接收；开启时跳过旧剪贴板内容。Wayland 下的 GNOME "
         "不允许程序监视剪贴板：在其原生应用中复制的图片可能要等某个 X11 窗口获得焦点后才会接收。"},
        {"systemCaptureToggle", "Handle system screenshots", "Recibir capturas del sistema", "接管系统截图"},
        {"systemCaption",
         "Uses Vormelic’s folder. Your previous screenshot settings return when Vormelic quits.",
         "Usa la carpeta de Vormelic. Los ajustes anteriores vuelven al salir.",
         "保存到 Vormelic 文件夹，退出时恢复原来的截图设置。"},
        {"foldersHeading", "Watched folders", "Carpetas observadas", "监听文件夹"},
        {"addFolderButton", "Add folder…", "Añadir carpeta…", "添加文件夹…"},
        {"foldersHint", "Add the output folder used by your screenshot app.",
         "Añade la carpeta de tu aplicación.", "添加截图软件的保存目录。已有图片和子文件夹不会导入。"},
        {"foldersCaption",
         "Only folders you select are watched. Desktop is not watched automatically. After access is denied, "
         "receiving pauses until you select the folder again.",
         "Solo se observan las carpetas elegidas. Si se deniega acceso, selecciona la carpeta de nuevo.",
         "只监听你主动选择的目录，不自动读取桌面。拒绝权限后暂停监听；需要恢复时，点击“添加文件夹”重新选择原"
         "目录。"},
        {"arrivalPickerLabel", "When a screenshot arrives", "Al recibir una captura", "收到新截图时"},
        {"arrivalPicker[0]", "Expand automatically", "Mostrar automáticamente", "自动展开截图架"},
        {"arrivalPicker[1]", "Only show a count", "Solo mostrar cantidad", "仅在顶栏提示数量"},
        {"hoverToggle", "Hover the top bar to show the clothesline", "Mostrar al pasar por la barra superior",
         "鼠标悬停顶部栏时展开晾衣绳"},
        {"hoverCaption",
         "Rest briefly in the top bar. Clicking a menu hides the line; full-screen apps keep it tucked away.",
         "Espera brevemente. Los menús y la pantalla completa tienen prioridad.",
         "在顶部栏稍作停留即可展开；点击菜单时收起，全屏应用中保持隐藏。"},
        {"shortcutPickerLabel", "Show / hide shortcut", "Atajo para mostrar", "展开 / 收起快捷键"},
        {"shortcutPicker[0]", "Ctrl+Alt+T", "Ctrl+Alt+T", "Ctrl+Alt+T"},
        {"shortcutPicker[2]", "Ctrl+Alt+P", "Ctrl+Alt+P", "Ctrl+Alt+P"},
        {"shortcutCaption", "This controls the shelf, not another app’s screenshot shortcut.",
         "Controla el estante, no la captura.", "此快捷键控制截图架；截图仍使用原软件的快捷键。"},
        {"copyLatestPickerLabel", "Copy latest screenshot", "Copiar última captura", "复制最新截图快捷键"},
        {"copyLatestPicker[0]", "Ctrl+Alt+C", "Ctrl+Alt+C", "Ctrl+Alt+C"},
        {"copyLatestPicker[3]", "Off", "Desactivado", "关闭"},
        {"copyLatestCaption",
         "Keeps your input focused. Press Ctrl+V to paste; also finds the latest image in Recent.",
         "Mantiene el foco. Pega con Ctrl+V; incluye Recientes.",
         "保持当前输入框焦点，按 Ctrl+V 粘贴；也能找回最近收下中的最新截图。"},
        {"dragCaption",
         "Drag a card into an editor that accepts images or files. Holding a card never opens Markup.",
         "Arrastra a un editor compatible. Mantener pulsado no abre Marcación.",
         "直接拖入支持图片或文件的编辑器。长按不会进入标注。"},
        {"hidingHeading", "Automatic hiding", "Ocultar automáticamente", "自动收起"},
        {"pointerExitToggle", "Hide after the pointer leaves", "Ocultar al salir el puntero",
         "鼠标离开后收起"},
        {"pointerExitDelayPicker@", "Delay after leaving", "Espera al salir", "鼠标离开后的等待时间"},
        {"pointerExitDelayPicker[0]", "1 seconds", "1 segundos", "1 秒"},
        {"pointerExitDelayPicker[5]", "30 seconds", "30 segundos", "30 秒"},
        {"idleToggle", "Hide when stationary and idle", "Ocultar si no hay actividad", "静止且无操作时收起"},
        {"idleDelayPicker@", "Idle waiting time", "Espera sin actividad", "静止无操作的等待时间"},
        {"idleDelayPicker[0]", "5 seconds", "5 segundos", "5 秒"},
        {"hidingCaption",
         "Dragging, pressing a card, menus and text recognition keep the shelf open. Pointer exit uses its "
         "own "
         "delay; returning cancels that countdown.",
         "Arrastrar, pulsar, usar menús o reconocer texto mantiene el estante abierto. Volver cancela la "
         "espera al "
         "salir.",
         "拖拽、按压卡片、操作菜单和识别文字期间保持展开。鼠标离开按离开时间计时，返回截图架会取消该倒计时"
         "。"},
        {"helpButton", "Screenshot not appearing?", "¿No aparece la captura?", "截图没出现？"},
        {"shortcutsButton", "Actions and shortcuts…", "Acciones y atajos…", "操作与快捷键…"},
        {"setupButton", "Run setup again", "Repetir configuración", "重新运行引导"},
    };
    compare(
        [this]() -> std::unique_ptr<QWidget> {
            return std::make_unique<ReceivingSettingsView>(*settings, status, actions, workspace,
                                                           ReceivingSettingsView::Callbacks{});
        },
        table);
}

TEST_F(WindowTextsTest, SettingsWindowFolderRow) {
    const QUrl shots = folder("Shots");
    settings->setFolders({shots});
    const QList<Texts> table{
        {"openFolder", "Open", "Abrir", "打开"},
        {"removeFolder", "Remove", "Quitar", "移除"},
        {"removeFolder@", "Remove folder: Shots", "Quitar carpeta: Shots", "移除文件夹：Shots"},
    };
    compare(
        [this]() -> std::unique_ptr<QWidget> {
            return std::make_unique<ReceivingSettingsView>(*settings, status, actions, workspace,
                                                           ReceivingSettingsView::Callbacks{});
        },
        table);
}

TEST_F(WindowTextsTest, TroubleshootingWindow) {
    const QList<Texts> table{
        {"title", "Find where receiving stopped", "Comprueba la recepción", "看看截图卡在哪一步"},
        {"checkTitle1", "Check receiving", "Comprueba la recepción", "检查接收开关"},
        {"clipboardToggle", "Receive clipboard images", "Recibir imágenes", "接收剪贴板图片"},
        {"checkTitle2", "Check Copy", "Comprueba Copiar", "确认截图已复制"},
        {"copyText",
         "After capturing in WeChat, Lark or DingTalk, choose Copy. An image kept only in the chat editor "
         "cannot "
         "be received.",
         "Tras capturar, elige Copiar. Las imágenes internas del chat no se reciben.",
         "微信、飞书、钉钉截图后选择“复制”。仅留在聊天编辑框的图片无法接收。"},
        {"checkClipboardButton", "Check clipboard now", "Comprobar portapapeles", "检查当前剪贴板"},
        {"checkTitle3", "Check saved files", "Comprueba archivos", "确认保存目录"},
        {"folderText",
         "If the app saves a file instead of copying, add its output folder. Existing images, subfolders and "
         "duplicate pixels within 15 seconds are skipped.",
         "Si guarda archivos, añade su carpeta. Se omiten archivos antiguos y duplicados recientes.",
         "如果软件只保存文件，请添加保存目录。已有图片、子文件夹，以及 15 秒内的重复图片会跳过。"},
        {"openSettingsButton", "Open source settings", "Abrir ajustes", "打开来源设置"},
        {"checkTitle4", "Check the shelf", "Comprueba el estante", "展开截图架看看"},
        {"shelfText",
         "Full-screen apps temporarily hide the shelf. All pinned places send new screenshots to Recent.",
         "La pantalla completa oculta el estante. Si todo está fijado, mira Recientes.",
         "全屏应用中截图架暂时隐藏；位置全部固定时，新截图会进入“最近收下”。"},
        {"showShelfButton", "Show shelf", "Mostrar estante", "展开截图架"},
        {"copyTestButton", "Copy test image", "Copiar imagen de prueba", "复制测试图片"},
        {"testNote",
         "This replaces your clipboard with a sample image and verifies the same path used by other apps.",
         "Sustituye el portapapeles con una imagen de prueba.",
         "会把测试图片复制到剪贴板，用实际接收结果验证这条路径。"},
    };
    compare(
        [this]() -> std::unique_ptr<QWidget> {
            return std::make_unique<ReceptionHelpView>(*settings, status, actions, std::function<void()>{});
        },
        table);
}

// The state of a paused folder and the notice of a denied folder speak of this desktop's access, not of
// the other platform's authorisation, in every language.
TEST_F(WindowTextsTest, PausedFolderStateInEachLanguage) {
    const QUrl shots = folder("Shots");
    settings->setFolders({shots});
    settings->pauseFolder(shots);
    const QList<Texts> cases{{"en-US", "Access paused — select this folder again to resume", {}, {}},
                             {"es-ES", "Acceso pausado — vuelve a elegir la carpeta", {}, {}},
                             {"zh-Hans-CN", "权限已暂停，请重新选择此目录以恢复", {}, {}}};
    for (const Texts &c : cases) {
        SCOPED_TRACE(c.name);
        language(c.name);
        ReceivingSettingsView view(*settings, status, actions, workspace, ReceivingSettingsView::Callbacks{});
        auto *state = view.findChild<SymbolLine *>(QStringLiteral("folderState"));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->text(), c.en);
    }
}

TEST_F(WindowTextsTest, NoWordOfTheOtherPlatformInTheSettingsAndTroubleshootingWindows) {
    const QUrl shots = folder("Shots");
    const QUrl gone = folder("Gone");
    settings->setFolders({shots, gone});
    settings->pauseFolder(shots);
    status.setUnavailableFolders({gone});
    for (const char *language : {"en-US", "es-ES", "zh-Hans-CN"}) {
        SCOPED_TRACE(language);
        WindowsFixture::language(language);
        ReceivingSettingsView settingsView(*settings, status, actions, workspace,
                                           ReceivingSettingsView::Callbacks{});
        ReceptionHelpView helpView(*settings, status, actions, std::function<void()>{});
        QStringList texts = windowTexts(&settingsView) + windowTexts(&helpView);
        EXPECT_GT(texts.size(), 30);
        EXPECT_EQ(leftoverWords(texts), QStringList{});
    }
}
} // namespace
