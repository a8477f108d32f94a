#include "GuideTexts.h"

#include "Languages.h"
#include "Shortcuts.h"

namespace GuideTexts {

namespace {
QString text(const char16_t *english, const char16_t *spanish, const char16_t *chinese) {
    return localized(QString::fromUtf16(english), QString::fromUtf16(spanish), QString::fromUtf16(chinese));
}

// A key written with the other platform's glyphs, in the form shown here.
QString keys(const char16_t *glyphs) {
    return shortcutText(QString::fromUtf16(glyphs));
}

GuideRow row(const char *id, const QString &key, const QString &description) {
    return {QLatin1String(id), key, description};
}

GuideGroup anyApp(ShelfShortcut shelfShortcut, CopyLatestShortcut copyLatestShortcut, bool menuAvailable) {
    return {
        QStringLiteral("anyApp"),
        text(u"Use from any app", u"Desde cualquier app", u"在其他应用中使用"),
        {
            row("shelfShortcut", shelfShortcutKey(shelfShortcut),
                text(u"Show / hide the shelf", u"Mostrar / ocultar", u"展开或收起截图架")),
            row("copyLatest", copyLatestKey(copyLatestShortcut),
                text(u"Copy latest screenshot, including Recent", u"Copiar la última, incluidos Recientes",
                     u"复制最新截图，包含最近收下")),
            row("paste", keys(u"⌘V"),
                text(u"Paste in your editor after copying", u"Pegar en tu editor tras copiar",
                     u"复制后在原输入框粘贴")),
        },
        // The menu bar, where the status item lives, is the top bar here.
        {menuAvailable
             ? text(
                   u"Copy Latest keeps your input focused. When its shortcut is off, use the top-bar action.",
                   u"Copiar la última conserva el foco. Sin atajo, usa el menú.",
                   u"复制最新截图不会展开截图架或切换输入焦点；快捷键关闭时仍可使用顶栏动作。")
             : text(u"Copy Latest keeps your input focused.", u"Copiar la última conserva el foco.",
                    u"复制最新截图不会展开截图架或切换输入焦点。")}};
}

GuideGroup pointer() {
    return {
        QStringLiteral("pointer"),
        text(u"Mouse / touchpad", u"Ratón / touchpad", u"鼠标与触控板"),
        {
            row("settings", text(u"Settings", u"Ajustes", u"设置入口"),
                text(u"Shelf gear; ", u"Engranaje; ", u"截图架右上角齿轮；聚焦 Vormelic 后按 ") +
                    keys(u"⌘,") +
                    // The running copy shows its settings when the program is started again.
                    text(u" when Vormelic is focused; start Vormelic again while it runs",
                         u" con foco; vuelve a iniciar Vormelic", u"；或在运行时再次启动 Vormelic")),
            row("hover", text(u"Hover top bar", u"Barra superior", u"悬停顶部栏"),
                text(u"Reveal without taking input focus", u"Mostrar sin cambiar el foco",
                     u"展开截图架，保留原输入焦点")),
            row("click", text(u"Click", u"Clic", u"单击"),
                text(u"Select and copy immediately", u"Seleccionar y copiar", u"选中并立即复制")),
            row("doubleClick", text(u"Double-click", u"Doble clic", u"双击"),
                text(u"Open the original in Vormelic", u"Ver el original en Vormelic",
                     u"在 Vormelic 内预览原图")),
            row("modifierClick",
                keys(u"⌘") + QStringLiteral(" / ") + keys(u"⇧") + QStringLiteral(" + ") +
                    text(u"click", u"clic", u"单击"),
                text(u"Toggle / extend selection", u"Seleccionar varias", u"逐张多选或连续范围选择")),
            row("selectionOrder", text(u"Selection order", u"Orden de selección", u"选择顺序"),
                text(u"Use Select or Ctrl+click; numbered order controls batch output",
                     u"Seleccionar o Ctrl+clic; los números ordenan la salida",
                     u"点“多选”后逐张点击，或 Ctrl 点击；复制、拼图、PDF 和拖出按编号顺序")),
            row("reorder", text(u"Reorder", u"Reordenar", u"调整顺序"),
                text(u"Drag between cards; Escape cancels. More offers Move left/right. Ctrl+Z undoes.",
                     u"Arrastra entre tarjetas; Esc cancela. Más ofrece izquierda/derecha. Ctrl+Z deshace.",
                     u"拖到卡片间隙换位，Esc 取消；更多菜单可左移/右移，Ctrl+Z 撤销。换位置不改编号。")),
            row("drag", text(u"Drag", u"Arrastrar", u"拖拽"),
                text(u"Deliver one or selected images to a compatible editor",
                     u"Llevar imágenes a un editor compatible", u"把单张或选中的多张图放进支持附件的编辑器")),
        },
        {text(u"Third-party apps may reorder attachments. Export a joined image or PDF for fixed reading "
              u"order.",
              u"Otras apps pueden reordenar adjuntos; usa imagen unida o PDF para fijar el orden.",
              u"第三方应用可能重排附件；需要固定阅读次序时，可导出拼图或 PDF。"),
         text(u"Drag with a mouse or touchpad as usual. Holding a card never opens Markup.",
              u"Arrastra con el ratón o el touchpad como siempre. Mantener pulsado no abre Marcación.",
              u"用鼠标或触控板正常拖拽即可。长按不会进入标注。")}};
}

GuideGroup afterShortcut() {
    QList<GuideRow> rows{
        row("arrows", QStringLiteral("← / →"),
            text(u"Select an image; hold Shift to extend", u"Elegir; Mayús amplía",
                 u"选择图片，按住 Shift 扩大选择")),
        row("space", QStringLiteral("Space"),
            text(u"Preview the selection", u"Previsualizar selección", u"预览当前选择")),
        row("return", QStringLiteral("Return / ") + keys(u"⌘C"),
            text(u"Copy selected images", u"Copiar selección", u"复制选中的图片")),
    };
    for (const ScreenshotAction action : actionRows()) {
        const QString description = action == ScreenshotAction::markup
                                        ? text(u"Markup one image", u"Anotar una imagen", u"标注单张图片")
                                        : ::title(action);
        rows << GuideRow{rawValue(action), shortcut(action).value_or(QString()), description};
    }
    rows << row("selectAll", keys(u"⌘A"), text(u"Select all", u"Seleccionar todas", u"全选"))
         << row("delete", QStringLiteral("Delete / ") + keys(u"⌘Z"),
                text(u"Remove / undo sorting or removal; removal has a 10-second limit",
                     u"Quitar / deshacer orden o eliminación; eliminar tiene límite de 10 s",
                     u"移除 / 撤销排序或移除；移除限 10 秒内撤销"))
         << row("escape", QStringLiteral("Esc"),
                text(u"Close preview or retract the shelf", u"Cerrar vista previa u ocultar",
                     u"关闭预览或收起截图架"));
    return {
        QStringLiteral("afterShortcut"),
        text(u"After opening the shelf with its shortcut", u"Tras abrir con el atajo",
             u"用快捷键展开截图架后"),
        rows,
        {text(u"In preview, actions apply to the displayed image. Hover alone does not enable shelf keyboard "
              u"control. Markup and external opening need one image.",
              u"En vista previa, se actúa sobre la imagen mostrada. Pasar el cursor no activa el teclado.",
              u"预览窗口的操作作用于正在显示的图片；仅悬停不会开启截图架键盘控制。标注和外部打开只支持单张"
              u"。")}};
}
} // namespace

const QList<ScreenshotAction> &actionRows() {
    static const QList<ScreenshotAction> actions{ScreenshotAction::markup, ScreenshotAction::copyText,
                                                 ScreenshotAction::pin, ScreenshotAction::openExternally};
    return actions;
}

QString title() {
    return text(u"Keep screenshots in your flow", u"Capturas a mano", u"把截图用到正在做的事里");
}

QString note() {
    return text(
        u"This page explains controls; the rows are not buttons. Use the shelf shortcut to focus the shelf "
        u"before using its image commands. Settings and Close below are buttons.",
        u"Estas filas son instrucciones. Abre el estante con su atajo antes de usar sus comandos. Los "
        u"botones están abajo.",
        u"下面是操作说明，不是可点击的按钮。先用展开快捷键进入截图架，再使用选图、预览和标注快捷键；底部“快捷"
        u"键设置…”和"
        u"“关闭”可点击。");
}

QString shortcutSettingsButton() {
    return text(u"Shortcut settings…", u"Ajustes de atajos…", u"快捷键设置…");
}

QString closeButton() {
    return text(u"Close", u"Cerrar", u"关闭");
}

QString shelfShortcutKey(ShelfShortcut shortcut) {
    return ::title(shortcut);
}

QString copyLatestKey(CopyLatestShortcut shortcut) {
    return ::title(shortcut);
}

QList<GuideGroup> groups(ShelfShortcut shelfShortcut, CopyLatestShortcut copyLatestShortcut,
                         bool menuAvailable) {
    return {anyApp(shelfShortcut, copyLatestShortcut, menuAvailable), pointer(), afterShortcut()};
}

} // namespace GuideTexts
