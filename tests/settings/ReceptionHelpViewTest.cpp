#include "ReceptionHelpView.h"
#include "WindowsFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {
class HelpViewTest : public WindowsFixture {
protected:
    std::unique_ptr<ReceptionHelpView> make() {
        return std::make_unique<ReceptionHelpView>(*settings, status, actions,
                                                   [this] { calls << "showSettings"; });
    }
};

TEST_F(HelpViewTest, ClipboardToggleWritesTheSettingAndGatesTheTestButton) {
    const auto view = make();
    auto *toggle = child<QCheckBox>(view.get(), "clipboardToggle");
    auto *copyTest = child<QPushButton>(view.get(), "copyTestButton");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(copyTest->isEnabled());
    toggle->click();
    EXPECT_TRUE(settings->clipboardEnabled());
    EXPECT_TRUE(defaults.boolValue(IncomingSettings::clipboardKey));
    EXPECT_TRUE(copyTest->isEnabled());
    copyTest->click();
    settings->setClipboardEnabled(false); // from the settings window or the status menu
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(copyTest->isEnabled());
    EXPECT_EQ(calls, QStringList{"copyTest"});
}

TEST_F(HelpViewTest, ButtonsCallTheirActions) {
    const auto view = make();
    child<QPushButton>(view.get(), "checkClipboardButton")->click();
    child<QPushButton>(view.get(), "openSettingsButton")->click();
    child<QPushButton>(view.get(), "showShelfButton")->click();
    EXPECT_EQ(calls, (QStringList{"checkClipboard", "showSettings", "showShelf"}));
}

TEST_F(HelpViewTest, ClipboardCheckTextFollowsTheStatus) {
    actions.checkClipboard = [this] { status.observe(ClipboardImageReceiver::Observation::images(2)); };
    const auto view = make();
    auto *check = child<QLabel>(view.get(), "clipboardCheck");
    EXPECT_TRUE(check->isHidden());
    child<QPushButton>(view.get(), "checkClipboardButton")->click();
    EXPECT_FALSE(check->isHidden());
    EXPECT_EQ(check->text(),
              "Clipboard contains 2 supported images. Copy again after enabling to receive them.");
    status.setClipboardCheck(std::nullopt);
    EXPECT_TRUE(check->isHidden());
}

TEST_F(HelpViewTest, TextsInEachLanguage) {
    struct Case {
        const char *language;
        QString title;
        QStringList checks;
        QString toggle;
        QString copyTest;
    };
    const QList<Case> cases{
        {"en-US",
         "Find where receiving stopped",
         {"Check receiving", "Check Copy", "Check saved files", "Check the shelf"},
         "Receive clipboard images",
         "Copy test image"},
        {"es-ES",
         "Comprueba la recepción",
         {"Comprueba la recepción", "Comprueba Copiar", "Comprueba archivos", "Comprueba el estante"},
         "Recibir imágenes",
         "Copiar imagen de prueba"},
        {"zh-Hans",
         "看看截图卡在哪一步",
         {"检查接收开关", "确认截图已复制", "确认保存目录", "展开截图架看看"},
         "接收剪贴板图片",
         "复制测试图片"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        language(c.language);
        const auto view = make();
        EXPECT_EQ(child<QLabel>(view.get(), "title")->text(), c.title);
        QStringList checks;
        for (const char *name : {"checkTitle1", "checkTitle2", "checkTitle3", "checkTitle4"})
            checks << child<QLabel>(view.get(), name)->text();
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(child<QCheckBox>(view.get(), "clipboardToggle")->text(), c.toggle);
        EXPECT_EQ(child<QPushButton>(view.get(), "copyTestButton")->text(), c.copyTest);
    }
}

TEST_F(HelpViewTest, ContentScrollsVerticallyOnly) {
    const auto view = make();
    auto *scroll = child<QScrollArea>(view.get(), "helpScroll");
    EXPECT_TRUE(scroll->widgetResizable());
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}
} // namespace

namespace {
TEST_F(HelpViewTest, ChineseTextsUseTheSimplifiedChineseFamily) {
    language("zh-Hans");
    const auto view = make();
    auto *title = child<QLabel>(view.get(), "title");
    EXPECT_TRUE(title->font().families().contains("Noto Sans CJK SC"));
    EXPECT_TRUE(child<QLabel>(view.get(), "checkTitle1")->font().families().contains("Noto Sans CJK SC"));
}
} // namespace

namespace {
TEST_F(HelpViewTest, TestImageReceivedFromTheClipboardIsSaidSoInEachLanguage) {
    struct Case {
        const char *language;
        QString source;
        QString received;
    };
    const QList<Case> cases{
        {"en-US", "Clipboard", "Clipboard image received."},
        {"es-ES", "Portapapeles", "Imagen del portapapeles recibida."},
        {"zh-Hans", "剪贴板", "已接收剪贴板图片。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        language(c.language);
        settings->setClipboardEnabled(true);
        // The shell puts the test image on the clipboard and polls: the poll finds it, then the intake takes
        // it.
        actions.copyTest = [this] { status.observe(ClipboardImageReceiver::Observation::images(1)); };
        const auto view = make();
        auto *check = child<QLabel>(view.get(), "clipboardCheck");
        child<QPushButton>(view.get(), "copyTestButton")->click();
        status.received(c.source, QDateTime::currentDateTime());
        EXPECT_FALSE(check->isHidden());
        EXPECT_EQ(check->text(), c.received);

        // A later check or notice speaks for itself again; an image from a folder leaves the line alone.
        status.received(QStringLiteral("Folder"), QDateTime::currentDateTime());
        EXPECT_EQ(check->text(), c.received);
        status.observe(ClipboardImageReceiver::Observation::noImage());
        EXPECT_EQ(check->text(), ReceptionStatus::observationText(
                                     ClipboardImageReceiver::Observation::noImage(), {c.language}));
    }
}
} // namespace
