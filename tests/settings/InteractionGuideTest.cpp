#include "InteractionGuide.h"
#include "PlatformWords.h"

#include "Defaults.h"
#include "GuideTexts.h"
#include "IncomingSettings.h"
#include "Languages.h"
#include "ScreenshotAction.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

class InteractionGuideTest : public ::testing::Test {
protected:
    void TearDown() override { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }

    InteractionGuide &make() {
        guide = std::make_unique<InteractionGuide>(
            settings, [this] { ++showSettingsCalls; }, [this] { ++closeCalls; });
        guide->resize(660, 700);
        guide->show();
        return *guide;
    }

    QString key(const char *row) const {
        QLabel *label = guide->keyLabel(QLatin1String(row));
        EXPECT_NE(label, nullptr) << row;
        return label ? label->text() : QString();
    }
    QString description(const char *row) const {
        QLabel *label = guide->descriptionLabel(QLatin1String(row));
        EXPECT_NE(label, nullptr) << row;
        return label ? label->text() : QString();
    }
    // The row ids of a group box, top to bottom.
    QStringList rowsOf(const char *group) const {
        auto *box = guide->findChild<QGroupBox *>(QStringLiteral("group.") + QLatin1String(group));
        EXPECT_NE(box, nullptr) << group;
        QStringList ids;
        if (!box)
            return ids;
        for (QObject *child : box->children())
            if (child->objectName().startsWith(QStringLiteral("row.")))
                ids << child->objectName().mid(4);
        return ids;
    }

    QTemporaryDir home;
    Defaults defaults;
    IncomingSettings settings{defaults, QUrl::fromLocalFile(home.path() + QStringLiteral("/inbox")),
                              QStringList{}};
    std::unique_ptr<InteractionGuide> guide;
    int showSettingsCalls = 0;
    int closeCalls = 0;
};

TEST_F(InteractionGuideTest, ListsTheThreeGroupsInOrder) {
    make();
    const QList<QGroupBox *> boxes = guide->findChildren<QGroupBox *>();
    QStringList titles;
    for (QGroupBox *box : boxes)
        titles << box->title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Use from any app"), QStringLiteral("Mouse / touchpad"),
                                   QStringLiteral("After opening the shelf with its shortcut")}));
    EXPECT_EQ(rowsOf("anyApp"), (QStringList{QStringLiteral("shelfShortcut"), QStringLiteral("copyLatest"),
                                             QStringLiteral("paste")}));
    EXPECT_EQ(
        rowsOf("pointer"),
        (QStringList{QStringLiteral("settings"), QStringLiteral("hover"), QStringLiteral("click"),
                     QStringLiteral("doubleClick"), QStringLiteral("modifierClick"),
                     QStringLiteral("selectionOrder"), QStringLiteral("reorder"), QStringLiteral("drag")}));
    // Exactly ten rows, the four actions between Return and select-all.
    EXPECT_EQ(rowsOf("afterShortcut"),
              (QStringList{QStringLiteral("arrows"), QStringLiteral("space"), QStringLiteral("return"),
                           QStringLiteral("markup"), QStringLiteral("copyText"), QStringLiteral("pin"),
                           QStringLiteral("openExternally"), QStringLiteral("selectAll"),
                           QStringLiteral("delete"), QStringLiteral("escape")}));
    EXPECT_EQ(guide->findChild<QLabel *>(QStringLiteral("guideTitle"))->text(),
              QStringLiteral("Keep screenshots in your flow"));
}

TEST_F(InteractionGuideTest, ActionRowsComeFromTheActionTableInLinuxForm) {
    make();
    for (const ScreenshotAction action : GuideTexts::actionRows()) {
        const QByteArray id = rawValue(action).toUtf8();
        SCOPED_TRACE(id.constData());
        EXPECT_EQ(key(id.constData()), shortcut(action).value_or(QString()));
        if (action != ScreenshotAction::markup) {
            EXPECT_EQ(description(id.constData()), title(action));
        }
    }
    EXPECT_EQ(key("markup"), QStringLiteral("Ctrl+E"));
    EXPECT_EQ(description("markup"), QStringLiteral("Markup one image"));
    EXPECT_EQ(key("copyText"), QStringLiteral("Ctrl+Shift+C"));
    EXPECT_EQ(description("copyText"), QStringLiteral("Copy text"));
    EXPECT_EQ(key("pin"), QStringLiteral("Ctrl+Shift+P"));
    EXPECT_EQ(description("openExternally"), QStringLiteral("Open in default app"));
}

TEST_F(InteractionGuideTest, KeysAreShownInLinuxFormWithoutGlyphs) {
    make();
    EXPECT_EQ(key("shelfShortcut"), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_EQ(key("copyLatest"), QStringLiteral("Ctrl+Alt+C"));
    EXPECT_EQ(key("paste"), QStringLiteral("Ctrl+V"));
    EXPECT_EQ(key("modifierClick"), QStringLiteral("Ctrl / Shift + click"));
    EXPECT_EQ(key("return"), QStringLiteral("Return / Ctrl+C"));
    EXPECT_EQ(key("selectAll"), QStringLiteral("Ctrl+A"));
    EXPECT_EQ(key("delete"), QStringLiteral("Delete / Ctrl+Z"));
    EXPECT_EQ(key("arrows"), QStringLiteral("← / →"));
    EXPECT_EQ(key("escape"), QStringLiteral("Esc"));
    EXPECT_EQ(
        description("settings"),
        QStringLiteral("Shelf gear; Ctrl+, when Vormelic is focused; start Vormelic again while it runs"));
    // No glyph of the other platform's modifier keys anywhere, in any language.
    for (const char *language : {"en-US", "es-ES", "zh-CN"}) {
        setPreferredLanguagesOverride(QStringList{QLatin1String(language)});
        make();
        for (QLabel *label : guide->findChildren<QLabel *>())
            for (const QChar glyph : {QChar(0x2318), QChar(0x2303), QChar(0x2325), QChar(0x21E7)})
                EXPECT_FALSE(label->text().contains(glyph)) << language << " " << label->text().toStdString();
    }
}

TEST_F(InteractionGuideTest, GlobalShortcutKeysFollowTheSettingsLive) {
    struct Case {
        const char *language;
        QString off;
    };
    for (const Case &c : {Case{"en-US", QStringLiteral("Off")}, Case{"es-ES", QStringLiteral("Desactivado")},
                          Case{"zh-CN", QStringLiteral("关闭")}}) {
        SCOPED_TRACE(c.language);
        setPreferredLanguagesOverride(QStringList{QLatin1String(c.language)});
        settings.setShortcut(ShelfShortcut::t);
        settings.setCopyLatestShortcut(CopyLatestShortcut::c);
        make();
        settings.setShortcut(ShelfShortcut::p);
        settings.setCopyLatestShortcut(CopyLatestShortcut::off);
        EXPECT_EQ(key("shelfShortcut"), QStringLiteral("Ctrl+Alt+P"));
        EXPECT_EQ(key("copyLatest"), c.off);
        settings.setShortcut(ShelfShortcut::s);
        settings.setCopyLatestShortcut(CopyLatestShortcut::l);
        EXPECT_EQ(key("shelfShortcut"), QStringLiteral("Ctrl+Alt+S"));
        EXPECT_EQ(key("copyLatest"), QStringLiteral("Ctrl+Alt+L"));
    }
    // A guide built after the change starts with the current choices.
    settings.setCopyLatestShortcut(CopyLatestShortcut::v);
    make();
    EXPECT_EQ(key("copyLatest"), QStringLiteral("Ctrl+Alt+V"));
}

TEST_F(InteractionGuideTest, ButtonsAndEscapeCallTheOwner) {
    make();
    guide->findChild<QPushButton *>(QStringLiteral("shortcutSettingsButton"))->click();
    EXPECT_EQ(showSettingsCalls, 1);
    guide->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    EXPECT_EQ(closeCalls, 1);
    guide->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(guide.get()));
    QTest::keyClick(guide->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::Key_Escape);
    EXPECT_EQ(closeCalls, 2);
    EXPECT_EQ(showSettingsCalls, 1);
}

TEST_F(InteractionGuideTest, KeyColumnKeepsItsWidthAndLongDescriptionsWrap) {
    make();
    guide->resize(InteractionGuide::minimumWidth, InteractionGuide::minimumHeight);
    QApplication::processEvents();
    QLabel *keyLabel = guide->keyLabel(QStringLiteral("reorder"));
    QLabel *longText = guide->descriptionLabel(QStringLiteral("reorder"));
    EXPECT_EQ(keyLabel->width(), InteractionGuide::keyColumnWidth);
    EXPECT_TRUE(longText->wordWrap());
    // Wrapped: narrower than its text on one line and taller than one line.
    const QFontMetrics metrics(longText->font());
    EXPECT_LT(longText->width(), metrics.horizontalAdvance(longText->text()));
    EXPECT_GT(longText->height(), metrics.height());
    EXPECT_GE(longText->x(), keyLabel->x() + InteractionGuide::keyColumnWidth);

    // Every row is exactly as tall as its taller text needs at the width it got: no blank lines.
    for (const int width : {InteractionGuide::minimumWidth, 660, 900}) {
        guide->resize(width, 700);
        QApplication::processEvents();
        for (QLabel *description : guide->findChildren<QLabel *>()) {
            if (!description->objectName().startsWith(QStringLiteral("description.")))
                continue;
            const QString id = description->objectName().mid(12);
            QLabel *key = guide->keyLabel(id);
            SCOPED_TRACE(id.toStdString() + " at " + std::to_string(width));
            EXPECT_EQ(key->width(), InteractionGuide::keyColumnWidth);
            EXPECT_EQ(
                description->parentWidget()->height(),
                qMax(key->heightForWidth(key->width()), description->heightForWidth(description->width())));
        }
    }
}

TEST_F(InteractionGuideTest, TextsInSpanishAndChinese) {
    struct Case {
        const char *language;
        QString title, group1, paste, click, markup, settingsButton, closeButton, caption;
    };
    const Case cases[] = {
        {"es-ES", QStringLiteral("Capturas a mano"), QStringLiteral("Desde cualquier app"),
         QStringLiteral("Pegar en tu editor tras copiar"), QStringLiteral("Clic"),
         QStringLiteral("Anotar una imagen"), QStringLiteral("Ajustes de atajos…"), QStringLiteral("Cerrar"),
         QStringLiteral("Copiar la última conserva el foco. Sin atajo, usa el menú.")},
        {"zh-Hans-CN", QStringLiteral("把截图用到正在做的事里"), QStringLiteral("在其他应用中使用"),
         QStringLiteral("复制后在原输入框粘贴"), QStringLiteral("单击"), QStringLiteral("标注单张图片"),
         QStringLiteral("快捷键设置…"), QStringLiteral("关闭"),
         QStringLiteral("复制最新截图不会展开截图架或切换输入焦点；快捷键关闭时仍可使用顶栏动作。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        setPreferredLanguagesOverride(QStringList{QLatin1String(c.language)});
        make();
        EXPECT_EQ(guide->findChild<QLabel *>(QStringLiteral("guideTitle"))->text(), c.title);
        EXPECT_EQ(guide->findChild<QGroupBox *>(QStringLiteral("group.anyApp"))->title(), c.group1);
        EXPECT_EQ(description("paste"), c.paste);
        EXPECT_EQ(key("click"), c.click);
        EXPECT_EQ(description("markup"), c.markup);
        EXPECT_EQ(key("space"), QStringLiteral("Space"));
        EXPECT_EQ(guide->findChild<QPushButton *>(QStringLiteral("shortcutSettingsButton"))->text(),
                  c.settingsButton);
        EXPECT_EQ(guide->findChild<QPushButton *>(QStringLiteral("closeButton"))->text(), c.closeButton);
        EXPECT_EQ(guide->findChild<QLabel *>(QStringLiteral("caption.anyApp.0"))->text(), c.caption);
        EXPECT_EQ(description("copyText"), title(ScreenshotAction::copyText));
    }
}

TEST_F(InteractionGuideTest, WithoutATrayNoCaptionSendsTheUserToTheMenu) {
    const struct {
        const char *language;
        QString caption;
    } cases[] = {{"en-US", QStringLiteral("Copy Latest keeps your input focused.")},
                 {"es-ES", QStringLiteral("Copiar la última conserva el foco.")},
                 {"zh-Hans", QStringLiteral("复制最新截图不会展开截图架或切换输入焦点。")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(c.language)});
        InteractionGuide noTray(settings, {}, {}, false);
        auto *caption = noTray.findChild<QLabel *>(QStringLiteral("caption.anyApp.0"));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), c.caption);
    }
}

TEST_F(InteractionGuideTest, MissingCallbacksAreHarmless) {
    InteractionGuide bare(settings, {}, {});
    bare.findChild<QPushButton *>(QStringLiteral("shortcutSettingsButton"))->click();
    bare.findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    SUCCEED();
}

} // namespace

namespace {
// Every text of the guide in English, Spanish and Chinese, as the labels show it (keys in their Linux form).
TEST_F(InteractionGuideTest, EveryTextInEachLanguage) {
    struct Row {
        const char *where; // "key.<row>", "description.<row>", a caption's or a label's object name
        QString en, es, zh;
    };
    const QList<Row> rows{
        {"guideTitle", "Keep screenshots in your flow", "Capturas a mano", "把截图用到正在做的事里"},
        {"guideNote",
         "This page explains controls; the rows are not buttons. Use the shelf shortcut to focus the shelf "
         "before "
         "using its image commands. Settings and Close below are buttons.",
         "Estas filas son instrucciones. Abre el estante con su atajo antes de usar sus comandos. Los "
         "botones "
         "están abajo.",
         "下面是操作说明，不是可点击的按钮。先用展开快捷键进入截图架，再使用选图、预览和标注快捷键；底部“快捷"
         "键设置…"
         "”和“关闭”可点击。"},
        {"description.shelfShortcut", "Show / hide the shelf", "Mostrar / ocultar", "展开或收起截图架"},
        {"description.copyLatest", "Copy latest screenshot, including Recent",
         "Copiar la última, incluidos Recientes", "复制最新截图，包含最近收下"},
        {"key.paste", "Ctrl+V", "Ctrl+V", "Ctrl+V"},
        {"description.paste", "Paste in your editor after copying", "Pegar en tu editor tras copiar",
         "复制后在原输入框粘贴"},
        {"caption.anyApp.0",
         "Copy Latest keeps your input focused. When its shortcut is off, use the top-bar action.",
         "Copiar la última conserva el foco. Sin atajo, usa el menú.",
         "复制最新截图不会展开截图架或切换输入焦点；快捷键关闭时仍可使用顶栏动作。"},
        {"key.settings", "Settings", "Ajustes", "设置入口"},
        {"description.settings",
         "Shelf gear; Ctrl+, when Vormelic is focused; start Vormelic again while it runs",
         "Engranaje; Ctrl+, con foco; vuelve a iniciar Vormelic",
         "截图架右上角齿轮；聚焦 Vormelic 后按 Ctrl+,；或在运行时再次启动 Vormelic"},
        {"key.hover", "Hover top bar", "Barra superior", "悬停顶部栏"},
        {"description.hover", "Reveal without taking input focus", "Mostrar sin cambiar el foco",
         "展开截图架，保留原输入焦点"},
        {"key.click", "Click", "Clic", "单击"},
        {"description.click", "Select and copy immediately", "Seleccionar y copiar", "选中并立即复制"},
        {"key.doubleClick", "Double-click", "Doble clic", "双击"},
        {"description.doubleClick", "Open the original in Vormelic", "Ver el original en Vormelic",
         "在 Vormelic 内预览原图"},
        {"key.modifierClick", "Ctrl / Shift + click", "Ctrl / Shift + clic", "Ctrl / Shift + 单击"},
        {"description.modifierClick", "Toggle / extend selection", "Seleccionar varias",
         "逐张多选或连续范围选择"},
        {"key.selectionOrder", "Selection order", "Orden de selección", "选择顺序"},
        {"description.selectionOrder", "Use Select or Ctrl+click; numbered order controls batch output",
         "Seleccionar o Ctrl+clic; los números ordenan la salida",
         "点“多选”后逐张点击，或 Ctrl 点击；复制、拼图、PDF 和拖出按编号顺序"},
        {"key.reorder", "Reorder", "Reordenar", "调整顺序"},
        {"description.reorder",
         "Drag between cards; Escape cancels. More offers Move left/right. Ctrl+Z undoes.",
         "Arrastra entre tarjetas; Esc cancela. Más ofrece izquierda/derecha. Ctrl+Z deshace.",
         "拖到卡片间隙换位，Esc 取消；更多菜单可左移/右移，Ctrl+Z 撤销。换位置不改编号。"},
        {"key.drag", "Drag", "Arrastrar", "拖拽"},
        {"description.drag", "Deliver one or selected images to a compatible editor",
         "Llevar imágenes a un editor compatible", "把单张或选中的多张图放进支持附件的编辑器"},
        {"caption.pointer.0",
         "Third-party apps may reorder attachments. Export a joined image or PDF for fixed reading order.",
         "Otras apps pueden reordenar adjuntos; usa imagen unida o PDF para fijar el orden.",
         "第三方应用可能重排附件；需要固定阅读次序时，可导出拼图或 PDF。"},
        {"caption.pointer.1", "Drag with a mouse or touchpad as usual. Holding a card never opens Markup.",
         "Arrastra con el ratón o el touchpad como siempre. Mantener pulsado no abre Marcación.",
         "用鼠标或触控板正常拖拽即可。长按不会进入标注。"},
        {"key.arrows", "← / →", "← / →", "← / →"},
        {"description.arrows", "Select an image; hold Shift to extend", "Elegir; Mayús amplía",
         "选择图片，按住 Shift 扩大选择"},
        {"key.space", "Space", "Space", "Space"},
        {"description.space", "Preview the selection", "Previsualizar selección", "预览当前选择"},
        {"key.return", "Return / Ctrl+C", "Return / Ctrl+C", "Return / Ctrl+C"},
        {"description.return", "Copy selected images", "Copiar selección", "复制选中的图片"},
        {"key.markup", "Ctrl+E", "Ctrl+E", "Ctrl+E"},
        {"description.markup", "Markup one image", "Anotar una imagen", "标注单张图片"},
        {"description.pin", "Pin", "Fijar", "固定"},
        {"description.openExternally", "Open in default app", "Abrir en app predeterminada",
         "用默认应用打开"},
        {"key.selectAll", "Ctrl+A", "Ctrl+A", "Ctrl+A"},
        {"description.selectAll", "Select all", "Seleccionar todas", "全选"},
        {"key.delete", "Delete / Ctrl+Z", "Delete / Ctrl+Z", "Delete / Ctrl+Z"},
        {"description.delete", "Remove / undo sorting or removal; removal has a 10-second limit",
         "Quitar / deshacer orden o eliminación; eliminar tiene límite de 10 s",
         "移除 / 撤销排序或移除；移除限 10 秒内撤销"},
        {"key.escape", "Esc", "Esc", "Esc"},
        {"description.escape", "Close preview or retract the shelf", "Cerrar vista previa u ocultar",
         "关闭预览或收起截图架"},
        {"caption.afterShortcut.0",
         "In preview, actions apply to the displayed image. Hover alone does not enable shelf keyboard "
         "control. "
         "Markup and external opening need one image.",
         "En vista previa, se actúa sobre la imagen mostrada. Pasar el cursor no activa el teclado.",
         "预览窗口的操作作用于正在显示的图片；仅悬停不会开启截图架键盘控制。标注和外部打开只支持单张。"},
    };
    const QList<Row> titles{
        {"group.anyApp", "Use from any app", "Desde cualquier app", "在其他应用中使用"},
        {"group.pointer", "Mouse / touchpad", "Ratón / touchpad", "鼠标与触控板"},
        {"group.afterShortcut", "After opening the shelf with its shortcut", "Tras abrir con el atajo",
         "用快捷键展开截图架后"},
        {"shortcutSettingsButton", "Shortcut settings…", "Ajustes de atajos…", "快捷键设置…"},
        {"closeButton", "Close", "Cerrar", "关闭"},
    };
    for (const char *language : {"en-US", "es-ES", "zh-Hans-CN"}) {
        SCOPED_TRACE(language);
        setPreferredLanguagesOverride(QStringList{QLatin1String(language)});
        make();
        const auto expected = [language](const Row &row) {
            return language[1] == 'n' ? row.en : language[0] == 'e' ? row.es : row.zh;
        };
        for (const Row &row : rows) {
            auto *label = guide->findChild<QLabel *>(QLatin1String(row.where));
            ASSERT_NE(label, nullptr) << row.where;
            EXPECT_EQ(label->text(), expected(row)) << row.where;
        }
        EXPECT_EQ(guide->findChild<QGroupBox *>(QStringLiteral("group.anyApp"))->title(),
                  expected(titles[0]));
        EXPECT_EQ(guide->findChild<QGroupBox *>(QStringLiteral("group.pointer"))->title(),
                  expected(titles[1]));
        EXPECT_EQ(guide->findChild<QGroupBox *>(QStringLiteral("group.afterShortcut"))->title(),
                  expected(titles[2]));
        EXPECT_EQ(guide->findChild<QPushButton *>(QStringLiteral("shortcutSettingsButton"))->text(),
                  expected(titles[3]));
        EXPECT_EQ(guide->findChild<QPushButton *>(QStringLiteral("closeButton"))->text(),
                  expected(titles[4]));
        EXPECT_EQ(description("copyText"), title(ScreenshotAction::copyText));
    }
}
} // namespace

namespace {
TEST_F(InteractionGuideTest, NoWordOfTheOtherPlatformInAnyLanguage) {
    for (const char *language : {"en-US", "es-ES", "zh-Hans-CN"}) {
        SCOPED_TRACE(language);
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(language)});
        for (const bool menuAvailable : {true, false}) {
            InteractionGuide guide(settings, {}, {}, menuAvailable);
            const QStringList texts = windowTexts(&guide);
            EXPECT_GT(texts.size(), 30);
            EXPECT_EQ(leftoverWords(texts), QStringList{});
        }
    }
    setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
}
} // namespace

namespace {
// Where a label draws the baseline of its first line, in its parent's coordinates: its text starts at the
// top of its contents and is laid out by QTextLayout at the contents' width, whatever fonts its glyphs
// come from.
qreal firstBaseline(const QLabel &label) {
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(label.contentsRect().width());
    layout.endLayout();
    return label.y() + label.contentsRect().top() + line.ascent();
}

// Each key sits on its description's baseline, also where the two come from different fonts (a Latin
// monospaced key beside Chinese text, a Chinese key in the monospaced column).
TEST_F(InteractionGuideTest, KeysAndDescriptionsShareTheirFirstBaseline) {
    for (const char *language : {"zh-Hans-CN", "en-US", "es-ES"}) {
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(language)});
        make();
        for (const int width : {InteractionGuide::minimumWidth, 660}) {
            guide->resize(width, 700);
            QApplication::processEvents();
            int rows = 0;
            for (QLabel *description : guide->findChildren<QLabel *>()) {
                if (!description->objectName().startsWith(QStringLiteral("description.")))
                    continue;
                const QString id = description->objectName().mid(12);
                QLabel *key = guide->keyLabel(id);
                ASSERT_NE(key, nullptr);
                ASSERT_EQ(key->parentWidget(), description->parentWidget());
                SCOPED_TRACE(std::string(language) + " " + id.toStdString() + " at " + std::to_string(width));
                EXPECT_NEAR(firstBaseline(*key), firstBaseline(*description), 0.5);
                // Nothing is cut: each label is as tall as its text needs at its width.
                EXPECT_GE(key->height(), key->heightForWidth(key->width()));
                EXPECT_GE(description->height(), description->heightForWidth(description->width()));
                ++rows;
            }
            EXPECT_GT(rows, 15);
        }
    }
}
} // namespace
