#include "ScreenshotAction.h"

#include "Languages.h"
#include "Shortcuts.h"

#include <QKeyEvent>

#include <array>

namespace {

struct ActionInfo {
    ScreenshotAction action;
    const char *rawValue;
    const char16_t *english;
    const char16_t *spanish;
    const char16_t *chinese;
    const char16_t *shortcutGlyphs; // nullptr when the action has no shortcut
};

// clang-format off
constexpr std::array<ActionInfo, 16> actionTable{{
    {ScreenshotAction::preview, "preview", u"Preview", u"Vista previa", u"预览", nullptr},
    {ScreenshotAction::copy, "copy", u"Copy image", u"Copiar imagen", u"复制图片", u"⌘C"},
    {ScreenshotAction::copyText, "copyText", u"Copy text", u"Copiar texto", u"复制文字", u"⌘⇧C"},
    {ScreenshotAction::markup, "markup", u"Markup", u"Marcación", u"标注", u"⌘E"},
    {ScreenshotAction::pin, "pin", u"Pin", u"Fijar", u"固定", u"⌘⇧P"},
    {ScreenshotAction::compare, "compare", u"Compare two screenshots", u"Comparar dos capturas", u"比较两张截图",
     nullptr},
    {ScreenshotAction::openExternally, "openExternally", u"Open in default app", u"Abrir en app predeterminada",
     u"用默认应用打开", u"⌘O"},
    {ScreenshotAction::reveal, "reveal", u"Show in File Manager", u"Mostrar en el gestor de archivos",
     u"在文件管理器中显示", nullptr},
    {ScreenshotAction::saveDesktop, "saveDesktop", u"Save to Desktop", u"Guardar en el Escritorio", u"保存到桌面",
     nullptr},
    {ScreenshotAction::takeDown, "takeDown", u"Take down to Recent", u"Guardar en Recientes", u"收进最近收下",
     nullptr},
    {ScreenshotAction::restore, "restore", u"Hang again", u"Colgar de nuevo", u"重新挂起", nullptr},
    {ScreenshotAction::remove, "remove", u"Remove", u"Quitar", u"移除", nullptr},
    {ScreenshotAction::trash, "trash", u"Move to Trash", u"Mover a la Papelera", u"移到回收站", nullptr},
    {ScreenshotAction::undo, "undo", u"Undo", u"Deshacer", u"撤销", u"⌘Z"},
    {ScreenshotAction::moveLeft, "moveLeft", u"Move left on shelf", u"Mover a la izquierda", u"在晾衣绳上左移",
     nullptr},
    {ScreenshotAction::moveRight, "moveRight", u"Move right on shelf", u"Mover a la derecha", u"在晾衣绳上右移",
     nullptr},
}};
// clang-format on

constexpr bool tableFollowsDeclarationOrder() {
    for (std::size_t i = 0; i < actionTable.size(); ++i)
        if (actionTable[i].action != static_cast<ScreenshotAction>(i))
            return false;
    return true;
}
static_assert(tableFollowsDeclarationOrder(), "the action table is indexed by the enum's value");

const ActionInfo &info(ScreenshotAction action) {
    return actionTable[static_cast<std::size_t>(action)];
}

// X keycodes (evdev scan code + 8) of the keys the shortcuts use, independent of the keyboard layout.
constexpr quint32 keycodeC = 54;
constexpr quint32 keycodeE = 26;
constexpr quint32 keycodeP = 33;
constexpr quint32 keycodeO = 32;
constexpr quint32 keycodeZ = 52;

struct KeyBinding {
    ScreenshotAction action;
    quint32 nativeScanCode;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
};

const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Tried in this order; the first binding that matches wins.
const std::array<KeyBinding, 6> keyBindings{{
    {ScreenshotAction::copy, keycodeC, Qt::Key_C, ctrl},
    {ScreenshotAction::copyText, keycodeC, Qt::Key_C, ctrlShift},
    {ScreenshotAction::markup, keycodeE, Qt::Key_E, ctrl},
    {ScreenshotAction::pin, keycodeP, Qt::Key_P, ctrlShift},
    {ScreenshotAction::openExternally, keycodeO, Qt::Key_O, ctrl},
    {ScreenshotAction::undo, keycodeZ, Qt::Key_Z, ctrl},
}};

const Qt::KeyboardModifiers significantModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

QList<ScreenshotAction> allScreenshotActions() {
    QList<ScreenshotAction> actions;
    actions.reserve(qsizetype(actionTable.size()));
    for (const ActionInfo &entry : actionTable)
        actions << entry.action;
    return actions;
}

QString rawValue(ScreenshotAction action) {
    return QString::fromLatin1(info(action).rawValue);
}

std::optional<ScreenshotAction> screenshotActionFromRawValue(const QString &rawValue) {
    for (const ActionInfo &entry : actionTable)
        if (rawValue == QLatin1String(entry.rawValue))
            return entry.action;
    return std::nullopt;
}

QString title(ScreenshotAction action) {
    const ActionInfo &entry = info(action);
    return localized(QString::fromUtf16(entry.english), QString::fromUtf16(entry.spanish),
                     QString::fromUtf16(entry.chinese));
}

QString unpinTitle() {
    return localized(QStringLiteral("Unpin"), QStringLiteral("Desfijar"), QStringLiteral("取消固定"));
}

QString exportTitle() {
    return localized(QStringLiteral("Export"), QStringLiteral("Exportar"), QStringLiteral("导出"));
}

std::optional<QString> shortcut(ScreenshotAction action) {
    const char16_t *glyphs = info(action).shortcutGlyphs;
    if (!glyphs)
        return std::nullopt;
    return shortcutText(QString::fromUtf16(glyphs));
}

QString help(ScreenshotAction action) {
    const std::optional<QString> keys = shortcut(action);
    if (!keys)
        return title(action);
    return title(action) + QStringLiteral(" · ") + *keys;
}

std::optional<ScreenshotAction> matchScreenshotAction(quint32 nativeScanCode, int qtKey,
                                                      Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held = modifiers & significantModifiers;
    for (const KeyBinding &binding : keyBindings) {
        const bool sameKey =
            nativeScanCode != 0 ? nativeScanCode == binding.nativeScanCode : qtKey == binding.qtKey;
        if (sameKey && held == binding.modifiers)
            return binding.action;
    }
    return std::nullopt;
}

std::optional<ScreenshotAction> matchScreenshotAction(const QKeyEvent &event) {
    return matchScreenshotAction(event.nativeScanCode(), event.key(), event.modifiers());
}
