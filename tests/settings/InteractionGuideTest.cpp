#include "InteractionGuide.h"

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
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Use from any app"), QStringLiteral("Mouse / trackpad"),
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
    EXPECT_EQ(description("settings"),
              QStringLiteral("Shelf gear; Ctrl+, when Vormelic is focused; reopen the running app"));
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

TEST_F(InteractionGuideTest, MissingCallbacksAreHarmless) {
    InteractionGuide bare(settings, {}, {});
    bare.findChild<QPushButton *>(QStringLiteral("shortcutSettingsButton"))->click();
    bare.findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    SUCCEED();
}

} // namespace
