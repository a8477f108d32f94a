#include "ScreenshotAction.h"

#include "LanguageScope.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

struct Titles {
    ScreenshotAction action;
    const char *english;
    const char *spanish;
    const char *chinese;
};

const Titles titleTable[] = {
    {ScreenshotAction::preview, "Preview", "Vista previa", "预览"},
    {ScreenshotAction::copy, "Copy image", "Copiar imagen", "复制图片"},
    {ScreenshotAction::copyText, "Copy text", "Copiar texto", "复制文字"},
    {ScreenshotAction::markup, "Markup", "Marcación", "标注"},
    {ScreenshotAction::pin, "Pin", "Fijar", "固定"},
    {ScreenshotAction::compare, "Compare two screenshots", "Comparar dos capturas", "比较两张截图"},
    {ScreenshotAction::openExternally, "Open in default app", "Abrir en app predeterminada",
     "用默认应用打开"},
    {ScreenshotAction::reveal, "Show in File Manager", "Mostrar en el gestor de archivos",
     "在文件管理器中显示"},
    {ScreenshotAction::saveDesktop, "Save to Desktop", "Guardar en el Escritorio", "保存到桌面"},
    {ScreenshotAction::takeDown, "Take down to Recent", "Guardar en Recientes", "收进最近收下"},
    {ScreenshotAction::restore, "Hang again", "Colgar de nuevo", "重新挂起"},
    {ScreenshotAction::remove, "Remove", "Quitar", "移除"},
    {ScreenshotAction::trash, "Move to Trash", "Mover a la Papelera", "移到回收站"},
    {ScreenshotAction::undo, "Undo", "Deshacer", "撤销"},
    {ScreenshotAction::moveLeft, "Move left on shelf", "Mover a la izquierda", "在晾衣绳上左移"},
    {ScreenshotAction::moveRight, "Move right on shelf", "Mover a la derecha", "在晾衣绳上右移"},
};

QString utf8(const char *text) {
    return QString::fromUtf8(text);
}

} // namespace

TEST(ScreenshotActionTest, AllActionsInOrderWithRawValues) {
    const QStringList expected{"preview",        "copy",   "copyText",    "markup",   "pin",     "compare",
                               "openExternally", "reveal", "saveDesktop", "takeDown", "restore", "remove",
                               "trash",          "undo",   "moveLeft",    "moveRight"};
    QStringList names;
    for (ScreenshotAction action : allScreenshotActions())
        names << rawValue(action);
    EXPECT_EQ(names, expected);
}

TEST(ScreenshotActionTest, RawValuesRoundTrip) {
    for (ScreenshotAction action : allScreenshotActions())
        EXPECT_EQ(screenshotActionFromRawValue(rawValue(action)), action) << rawValue(action).toStdString();
    for (const char *unknown : {"", "Copy", "copy ", "copytext", "export", "unpin"})
        EXPECT_EQ(screenshotActionFromRawValue(QString::fromLatin1(unknown)), std::nullopt) << unknown;
}

TEST(ScreenshotActionTest, TitlesInThreeLanguages) {
    ASSERT_EQ(std::size(titleTable), std::size_t(allScreenshotActions().size()));
    for (const Titles &row : titleTable)
        EXPECT_EQ(title(row.action), utf8(row.english));
    EXPECT_EQ(unpinTitle(), "Unpin");
    EXPECT_EQ(exportTitle(), "Export");
    {
        LanguageScope spanish(QStringLiteral("es-ES"));
        for (const Titles &row : titleTable)
            EXPECT_EQ(title(row.action), utf8(row.spanish));
        EXPECT_EQ(unpinTitle(), "Desfijar");
        EXPECT_EQ(exportTitle(), "Exportar");
    }
    {
        LanguageScope chinese(QStringLiteral("zh-Hans-CN"));
        for (const Titles &row : titleTable)
            EXPECT_EQ(title(row.action), utf8(row.chinese));
        EXPECT_EQ(unpinTitle(), utf8("取消固定"));
        EXPECT_EQ(exportTitle(), utf8("导出"));
    }
    // The language is read afresh at each call.
    EXPECT_EQ(title(ScreenshotAction::trash), "Move to Trash");
}

TEST(ScreenshotActionTest, ShortcutsAndHelp) {
    struct Case {
        ScreenshotAction action;
        std::optional<QString> shortcut;
        const char *help;
    };
    const Case cases[] = {
        {ScreenshotAction::copy, "Ctrl+C", "Copy image · Ctrl+C"},
        {ScreenshotAction::copyText, "Ctrl+Shift+C", "Copy text · Ctrl+Shift+C"},
        {ScreenshotAction::markup, "Ctrl+E", "Markup · Ctrl+E"},
        {ScreenshotAction::pin, "Ctrl+Shift+P", "Pin · Ctrl+Shift+P"},
        {ScreenshotAction::openExternally, "Ctrl+O", "Open in default app · Ctrl+O"},
        {ScreenshotAction::undo, "Ctrl+Z", "Undo · Ctrl+Z"},
        {ScreenshotAction::preview, std::nullopt, "Preview"},
        {ScreenshotAction::reveal, std::nullopt, "Show in File Manager"},
        {ScreenshotAction::trash, std::nullopt, "Move to Trash"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shortcut(c.action), c.shortcut) << c.help;
        EXPECT_EQ(help(c.action), utf8(c.help));
    }

    int withShortcut = 0;
    for (ScreenshotAction action : allScreenshotActions())
        withShortcut += shortcut(action).has_value();
    EXPECT_EQ(withShortcut, 6) << "only the six keyboard actions show a shortcut";

    LanguageScope spanish(QStringLiteral("es-ES"));
    EXPECT_EQ(shortcut(ScreenshotAction::copyText), "Ctrl+Shift+C"); // the same in every language
    EXPECT_EQ(help(ScreenshotAction::markup), utf8("Marcación · Ctrl+E"));
    EXPECT_EQ(help(ScreenshotAction::compare), "Comparar dos capturas");
}

TEST(ScreenshotActionTest, MatchingByQtKeyWithoutScanCode) {
    using M = Qt::KeyboardModifiers;
    const M ctrl = Qt::ControlModifier;
    const M ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        int key;
        M modifiers;
        std::optional<ScreenshotAction> expected;
    };
    const Case cases[] = {
        {Qt::Key_C, ctrl, ScreenshotAction::copy},
        {Qt::Key_C, ctrlShift, ScreenshotAction::copyText}, // not copy
        {Qt::Key_E, ctrl, ScreenshotAction::markup},
        {Qt::Key_P, ctrlShift, ScreenshotAction::pin},
        {Qt::Key_O, ctrl, ScreenshotAction::openExternally},
        {Qt::Key_Z, ctrl, ScreenshotAction::undo},
        {Qt::Key_C, ctrl | Qt::KeypadModifier, ScreenshotAction::copy},
        {Qt::Key_C, ctrl | Qt::GroupSwitchModifier, ScreenshotAction::copy},
        {Qt::Key_C, ctrl | Qt::AltModifier, std::nullopt},
        {Qt::Key_C, ctrl | Qt::MetaModifier, std::nullopt},
        {Qt::Key_C, Qt::MetaModifier, std::nullopt},
        {Qt::Key_C, Qt::NoModifier, std::nullopt},
        {Qt::Key_C, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_P, ctrl, std::nullopt},      // pin needs Shift
        {Qt::Key_E, ctrlShift, std::nullopt}, // markup refuses Shift
        {Qt::Key_Z, ctrlShift, std::nullopt},
        {Qt::Key_X, ctrl, std::nullopt},
        {Qt::Key_V, ctrl, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matchScreenshotAction(0, c.key, c.modifiers), c.expected)
            << "key " << c.key << " modifiers " << c.modifiers.toInt();
}

TEST(ScreenshotActionTest, MatchingByScanCodeFollowsThePhysicalKey) {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // X keycodes: C 54, E 26, P 33, O 32, Z 52. The Qt key is what the layout typed and does not count.
    EXPECT_EQ(matchScreenshotAction(54, Qt::Key_J, ctrl),
              ScreenshotAction::copy); // Dvorak: the C key types J
    EXPECT_EQ(matchScreenshotAction(54, Qt::Key_C, ctrlShift), ScreenshotAction::copyText);
    EXPECT_EQ(matchScreenshotAction(26, Qt::Key_Period, ctrl), ScreenshotAction::markup);
    EXPECT_EQ(matchScreenshotAction(33, Qt::Key_L, ctrlShift), ScreenshotAction::pin);
    EXPECT_EQ(matchScreenshotAction(32, Qt::Key_R, ctrl), ScreenshotAction::openExternally);
    EXPECT_EQ(matchScreenshotAction(52, Qt::Key_W, ctrl),
              ScreenshotAction::undo); // AZERTY: the Z key types W
    // A scan code that names another key wins over a Qt key that would match.
    EXPECT_EQ(matchScreenshotAction(45, Qt::Key_C, ctrl), std::nullopt);
    EXPECT_EQ(matchScreenshotAction(26, Qt::Key_C, ctrl), ScreenshotAction::markup);
    EXPECT_EQ(matchScreenshotAction(54, Qt::Key_C, ctrl | Qt::AltModifier), std::nullopt);
}

TEST(ScreenshotActionTest, MatchingKeyEvents) {
    // Caps Lock is not a Qt modifier: Ctrl+C with it on arrives as Ctrl+C, perhaps with the upper-case text.
    const QKeyEvent capsLockCopy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("C"));
    EXPECT_EQ(matchScreenshotAction(capsLockCopy), ScreenshotAction::copy);

    const QKeyEvent copyText(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(matchScreenshotAction(copyText), ScreenshotAction::copyText);

    const QKeyEvent ctrlAltC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(matchScreenshotAction(ctrlAltC), std::nullopt);

    const QKeyEvent physicalZ(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, 52, 0x77, 0);
    EXPECT_EQ(matchScreenshotAction(physicalZ), ScreenshotAction::undo);

    const QKeyEvent keypad(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(matchScreenshotAction(keypad), ScreenshotAction::openExternally);
}
