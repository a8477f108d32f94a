#include "SetupTexts.h"

#include "Languages.h"

namespace SetupTexts {

namespace {
QString text(const char16_t *english, const char16_t *spanish, const char16_t *chinese) {
    return localized(QString::fromUtf16(english), QString::fromUtf16(spanish), QString::fromUtf16(chinese));
}
} // namespace

QString headerTitle() {
    return text(u"Your screenshots, within reach", u"Tus capturas, a mano", u"让截图随手可用");
}

QString stepLine(int step) {
    // Plain decimal digits, no grouping.
    const QString n = QString::number(step + 1);
    return localized(QStringLiteral("Step ") + n + QStringLiteral(" of 3"),
                     QStringLiteral("Paso ") + n + QStringLiteral(" de 3"),
                     QStringLiteral("第 ") + n + QStringLiteral(" 步，共 3 步"));
}

QString sourcesHeading() {
    return text(u"Choose your screenshot sources", u"Elige las fuentes", u"选择你的截图来源");
}

QString clipboardToggle() {
    return text(u"WeChat / Lark / DingTalk and other copied images",
                u"WeChat / Lark / DingTalk e imágenes copiadas", u"微信 / 飞书 / 钉钉等软件复制的图片");
}

QString takeoverToggle() {
    return text(u"System screenshots", u"Capturas del sistema", u"系统截图");
}

QString sourcesNote(bool readsDesktopFolder) {
    if (readsDesktopFolder)
        return text(
            u"Clipboard receiving needs Copy after capture and also includes ordinary images. System "
            u"screenshots are read from the desktop’s own folder; no settings are changed.",
            u"Elige Copiar tras capturar. Las capturas del sistema se leen de la carpeta del escritorio, "
            u"sin cambiar ajustes.",
            u"第三方软件截图后需选择“复制”，普通图片也会接收。系统截图从桌面自己的截图文件夹读取，不修改任何"
            u"设置。");
    // No floating thumbnail to switch off here: the note names the save folder only.
    return text(u"Clipboard receiving needs Copy after capture and also includes ordinary images. System "
                u"handling changes the save folder until Vormelic quits.",
                u"Elige Copiar tras capturar. La recepción del sistema cambia los ajustes hasta salir.",
                u"第三方软件截图后需选择“复制”，普通图片也会接收。系统截图接管会修改保存目录，退出时恢复。");
}

QString addFolderButton() {
    return text(u"Add a screenshot folder…", u"Añadir una carpeta…", u"添加截图保存文件夹…");
}

QString folderCount(int count) {
    const QString n = QString::number(count);
    return localized(QStringLiteral("Folders selected: ") + n, QStringLiteral("Carpetas: ") + n,
                     QStringLiteral("已选 ") + n + QStringLiteral(" 个文件夹"));
}

QString readyHeading() {
    return text(u"Ready to turn receiving on", u"Listo para activar", u"准备开启接收");
}

QString clipboardLine(bool on) {
    return on ? text(u"Clipboard images: on", u"Imágenes: activadas", u"剪贴板图片：开启")
              : text(u"Clipboard images: off", u"Imágenes: desactivadas", u"剪贴板图片：关闭");
}

QString takeoverLine(bool on) {
    return on ? text(u"System handling: on", u"Sistema: activado", u"系统截图接管：开启")
              : text(u"System handling: off", u"Sistema: desactivado", u"系统截图接管：关闭");
}

QString readyNote() {
    return text(u"Only new images are received. You can change these choices anytime in Settings.",
                u"Solo se reciben imágenes nuevas. Puedes cambiarlo en Ajustes.",
                u"只接收开启之后的新图片。之后可随时在设置中更改。");
}

QString testWaiting() {
    return text(u"Let’s verify receiving", u"Verifiquemos la recepción", u"来确认接收是否生效");
}

QString testPassed() {
    return text(u"Your first image was received", u"Primera imagen recibida", u"已接收第一张图片");
}

QString copyTestButton() {
    return text(u"Copy test image", u"Copiar imagen de prueba", u"复制测试图片");
}

QString copyTestNote() {
    return text(u"This copies a sample onto your clipboard. Or copy a new screenshot from your usual app.",
                u"Copia una muestra, o una captura nueva desde tu aplicación.",
                u"此按钮会把测试图片复制到剪贴板。也可以在微信等软件中截一张新图并复制。");
}

QString clipboardOffNote() {
    return text(u"Take a new system screenshot or save a new image into a selected folder.",
                u"Haz una captura nueva o guárdala en una carpeta seleccionada.",
                u"请截一张系统截图，或把新图片保存到已选文件夹。也可以返回上一步启用剪贴板接收。");
}

QString helpButton() {
    return text(u"Screenshot not appearing?", u"¿No aparece?", u"截图没出现？");
}

QString setUpLaterButton() {
    return text(u"Set up later", u"Configurar después", u"稍后设置");
}

QString backButton() {
    return text(u"Back", u"Atrás", u"上一步");
}

QString continueButton() {
    return text(u"Continue", u"Continuar", u"继续");
}

QString applyAndTestButton() {
    return text(u"Apply and test", u"Activar y probar", u"开启并测试");
}

QString startUsingButton() {
    return text(u"Start using Vormelic", u"Empezar", u"开始使用");
}

} // namespace SetupTexts
