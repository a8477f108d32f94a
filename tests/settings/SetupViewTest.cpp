/*
 * Runs SetupView's three steps against real settings, status and progress objects, with counters
 * and recorders standing in for the owner's callbacks. The toggles write wishes into
 * SetupProgress; the primary button on the second step writes the clipboard setting, calls the
 * system capture callback and then arms the test at the current received count, and a higher count
 * passes it. Most tests call make() first, since the lookup helpers read the view it creates.
 * Widgets are found by object name, and a language override has to be set before make() for the
 * texts to follow it.
 */
#include "SetupView.h"

#include "Defaults.h"
#include "IncomingSettings.h"
#include "Languages.h"
#include "ReceptionStatus.h"
#include "SetupProgress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Member order matters: settings is initialised from defaults and home, and view comes after the
// settings, status and progress it refers to, so it is destroyed before them.
class SetupViewTest : public ::testing::Test {
protected:
    // The language override is not part of the fixture and outlives it, so it is put back here.
    // The tests that expect English texts without choosing a language depend on that.
    void TearDown() override { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }

    // A view in the state the owner leaves on a first run: step 0, clipboard wished for, takeover as it is.
    SetupView &make() {
        // The second argument copies the takeover state into the wish, so a test that wants it
        // prefilled as on must set the status before calling make(). Calling make() again in one
        // test gives a new view at step 0, while settings, status and the call counters keep their
        // values.
        progress.reset(true, status.systemCaptureEnabled());
        view = std::make_unique<SetupView>(
            settings, status, progress,
            [this](bool on) {
                systemCaptureCalls << on;
                // Remembers the clipboard setting as it is at the moment of the call, which lets a
                // test prove that it was written before the takeover was switched.
                clipboardWhenSystemCaptureSet = settings.clipboardEnabled();
                // A hook for tests in which switching the takeover itself changes the status, such
                // as images arriving during the call.
                if (onSetSystemCapture)
                    onSetSystemCapture();
            },
            [this] { ++addFolderCalls; }, [this] { ++copyTestCalls; }, [this] { ++finishCalls; },
            [this] { ++helpCalls; });
        view->resize(620, 550);
        view->show();
        return *view;
    }

    // The name and the type must both match; a widget of another class under the same name counts
    // as not found. EXPECT is used because ASSERT cannot leave a function that returns a value.
    template <typename T> T *child(const char *name) const {
        T *found = view->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char *name) const { return child<QLabel>(name)->text(); }
    // Asks whether the widget would be visible if the view were, so the answer depends on the
    // hidden state of the widget and its parents inside the view, not on the view being on screen.
    bool shown(const char *name) const {
        return view->findChild<QWidget *>(QLatin1String(name))->isVisibleTo(view.get());
    }
    // Qt ignores click() on a disabled button, so this acts like a user's click and can also show
    // that a disabled button does nothing.
    void click(const char *name) { child<QPushButton>(name)->click(); }
    QPushButton *primary() const { return child<QPushButton>("primaryButton"); }

    // From step 0 to an armed test.
    void applyAndTest() {
        // The first click leaves the sources step, the second applies the wishes. A failed ASSERT
        // here returns from this helper only, and the calling test goes on.
        click("primaryButton");
        ASSERT_EQ(progress.step(), 1);
        click("primaryButton");
        ASSERT_EQ(progress.step(), 2);
    }

    QTemporaryDir home;
    Defaults defaults;
    IncomingSettings settings{defaults, QUrl::fromLocalFile(home.path() + QStringLiteral("/inbox")),
                              QStringList{}};
    ReceptionStatus status;
    SetupProgress progress;
    std::unique_ptr<SetupView> view;

    QList<bool> systemCaptureCalls;
    bool clipboardWhenSystemCaptureSet = false;
    std::function<void()> onSetSystemCapture;
    int addFolderCalls = 0;
    int copyTestCalls = 0;
    int finishCalls = 0;
    int helpCalls = 0;
};

// The prefilled wishes come from two places: the clipboard wish is on by default although the
// setting is off, and the takeover wish follows the status set before make(). Opening the view
// must not write either of them.
TEST_F(SetupViewTest, FirstRunOpensOnTheSourcesWithTheWishesPrefilled) {
    status.setSystemCaptureEnabled(true);
    make();
    EXPECT_FALSE(settings.clipboardEnabled());
    EXPECT_TRUE(shown("sourcesStep"));
    EXPECT_FALSE(shown("readyStep"));
    EXPECT_FALSE(shown("testStep"));
    EXPECT_EQ(text("title"), QStringLiteral("Your screenshots, within reach"));
    EXPECT_EQ(text("stepLine"), QStringLiteral("Step 1 of 3"));
    EXPECT_EQ(text("sourcesHeading"), QStringLiteral("Choose your screenshot sources"));
    EXPECT_TRUE(child<QCheckBox>("clipboardToggle")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("takeoverToggle")->isChecked());
    EXPECT_EQ(child<QCheckBox>("takeoverToggle")->text(), QStringLiteral("System screenshots"));
    EXPECT_EQ(text("folderCount"), QStringLiteral("Folders selected: 0"));
    EXPECT_FALSE(shown("backButton"));
    EXPECT_TRUE(shown("setUpLaterButton"));
    EXPECT_EQ(primary()->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(primary()->isEnabled());
}

TEST_F(SetupViewTest, TogglesChangeOnlyTheWishesAndTheSummaryShowsThem) {
    make();
    // The clipboard wish goes from on to off and the takeover wish from off to on, so both
    // directions are covered and neither final state equals the prefilled one.
    child<QCheckBox>("clipboardToggle")->click();
    child<QCheckBox>("takeoverToggle")->click();
    EXPECT_FALSE(progress.wantsClipboard());
    EXPECT_TRUE(progress.wantsSystemCapture());
    EXPECT_FALSE(settings.clipboardEnabled());
    EXPECT_TRUE(systemCaptureCalls.isEmpty());

    click("primaryButton");
    EXPECT_EQ(progress.step(), 1);
    EXPECT_TRUE(shown("readyStep"));
    EXPECT_FALSE(shown("sourcesStep"));
    EXPECT_EQ(text("stepLine"), QStringLiteral("Step 2 of 3"));
    EXPECT_EQ(text("readyHeading"), QStringLiteral("Ready to turn receiving on"));
    EXPECT_EQ(text("clipboardLine"), QStringLiteral("Clipboard images: off"));
    EXPECT_EQ(text("takeoverLine"), QStringLiteral("System handling: on"));
    EXPECT_TRUE(shown("backButton"));
    EXPECT_EQ(primary()->text(), QStringLiteral("Apply and test"));
    // Reaching the summary step still applies nothing; the callback waits for the next press of
    // the primary button.
    EXPECT_TRUE(systemCaptureCalls.isEmpty());

    click("backButton");
    EXPECT_EQ(progress.step(), 0);
    // Going back has to show the toggles as the wishes were left, not as make() prefilled them.
    EXPECT_FALSE(child<QCheckBox>("clipboardToggle")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("takeoverToggle")->isChecked());
}

// Takes four mixes of the old clipboard setting and the wishes through the whole flow. In the case
// true, false, true the setting starts on and must end off, the callback must get one call with
// true and see the clipboard already off, and the test step must show the note for a switched-off
// clipboard.
TEST_F(SetupViewTest, ApplyAndTestWritesTheWishesThenArmsTheTest) {
    struct Case {
        bool clipboardBefore;
        bool wantsClipboard;
        bool wantsSystemCapture;
    };
    for (const Case c : {Case{false, true, false}, Case{true, false, true}, Case{false, false, false},
                         Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.clipboardBefore << c.wantsClipboard << c.wantsSystemCapture);
        // The recorded calls survive make(), so without clearing them the second case would find
        // two entries instead of one.
        systemCaptureCalls.clear();
        settings.setClipboardEnabled(c.clipboardBefore);
        // The status already equals the wish, so a view that called the callback only on a
        // difference would leave the list empty and fail.
        status.setSystemCaptureEnabled(c.wantsSystemCapture); // the takeover may already have the state
        make();
        // Wishes are set after make(), whose reset would overwrite them.
        progress.setWantsClipboard(c.wantsClipboard);
        progress.setWantsSystemCapture(c.wantsSystemCapture);
        applyAndTest();
        EXPECT_EQ(settings.clipboardEnabled(), c.wantsClipboard);
        // Called exactly once, always, after the clipboard switch was written.
        EXPECT_EQ(systemCaptureCalls, QList<bool>{c.wantsSystemCapture});
        EXPECT_EQ(clipboardWhenSystemCaptureSet, c.wantsClipboard);
        EXPECT_TRUE(progress.waiting());
        EXPECT_FALSE(progress.testPassed());
        EXPECT_TRUE(shown("testStep"));
        EXPECT_EQ(text("stepLine"), QStringLiteral("Step 3 of 3"));
        EXPECT_EQ(text("testStatus"), QStringLiteral("Let’s verify receiving"));
        // The test button only while the live clipboard switch is on; otherwise the note for a switched-off
        // clipboard.
        EXPECT_EQ(shown("copyTestButton"), c.wantsClipboard);
        EXPECT_EQ(shown("copyTestNote"), c.wantsClipboard);
        EXPECT_EQ(shown("clipboardOffNote"), !c.wantsClipboard);
        EXPECT_TRUE(shown("helpButton"));
        EXPECT_EQ(primary()->text(), QStringLiteral("Start using Vormelic"));
        // Applying is not enough to finish here: the button stays disabled until an image arrives,
        // and "Set up later" is the way out without one.
        EXPECT_FALSE(primary()->isEnabled());
    }
}

// The count is 5 when the view opens and 7 once the takeover is switched. A baseline of 5 would
// let the repeated 7 pass the test although no image came afterwards; with a baseline of 7, the
// first value that passes is 8.
TEST_F(SetupViewTest, TestPassesOnlyAboveTheCountReadAfterTheSwitches) {
    status.setReceivedCount(5);
    make();
    // The takeover brings the count to 7 while it is switched: the baseline is taken afterwards.
    onSetSystemCapture = [this] { status.setReceivedCount(7); };
    applyAndTest();
    status.setReceivedCount(7); // a repeated delivery of the same value
    EXPECT_FALSE(progress.testPassed());
    EXPECT_FALSE(primary()->isEnabled());
    click("primaryButton"); // disabled: nothing happens
    EXPECT_EQ(finishCalls, 0);

    status.setReceivedCount(8);
    EXPECT_TRUE(progress.testPassed());
    EXPECT_EQ(text("testStatus"), QStringLiteral("Your first image was received"));
    // Once an image has arrived, the aids for producing one disappear and the primary button
    // becomes the next step.
    EXPECT_FALSE(shown("copyTestButton"));
    EXPECT_FALSE(shown("copyTestNote"));
    EXPECT_FALSE(shown("clipboardOffNote"));
    EXPECT_FALSE(shown("helpButton"));
    EXPECT_TRUE(primary()->isEnabled());

    // Further images change nothing.
    status.setReceivedCount(9);
    EXPECT_TRUE(progress.testPassed());
    EXPECT_TRUE(primary()->isEnabled());
    click("primaryButton");
    EXPECT_EQ(finishCalls, 1);
}

// Counts that rise on the first two steps, here to 3 and then 4, have no armed test to pass. The
// click in between moves to the summary step and arms nothing.
TEST_F(SetupViewTest, NothingPassesBeforeTheTestIsArmed) {
    make();
    status.setReceivedCount(3);
    click("primaryButton");
    status.setReceivedCount(4);
    EXPECT_FALSE(progress.testPassed());
}

// The test is armed at count 2 with the clipboard off. Switching the setting on later changes
// which aids are shown but leaves the test waiting, so the next count, 3, passes it.
TEST_F(SetupViewTest, ClipboardSwitchedOnElsewhereShowsTheTestButtonAndKeepsTheBaseline) {
    status.setReceivedCount(2);
    make();
    progress.setWantsClipboard(false);
    applyAndTest();
    EXPECT_FALSE(shown("copyTestButton"));
    EXPECT_TRUE(shown("clipboardOffNote"));

    // Changes the live setting, not the wish: on the test step the view follows what is really
    // switched on.
    settings.setClipboardEnabled(true);
    EXPECT_TRUE(shown("copyTestButton"));
    EXPECT_FALSE(shown("clipboardOffNote"));
    click("copyTestButton");
    // The callback here only counts, so pressing the button alone cannot pass the test; it takes a
    // higher received count.
    EXPECT_EQ(copyTestCalls, 1);
    EXPECT_TRUE(progress.waiting());
    status.setReceivedCount(3);
    EXPECT_TRUE(progress.testPassed());
}

// The first arming has baseline 0, so count 1 passes it even while step 1 is shown, and the view
// stays on that step. Applying again drops that result and takes 1 as the new baseline, so only
// the 2 that follows passes.
TEST_F(SetupViewTest, BackFromAnArmedTestKeepsItAndApplyingAgainArmsAfresh) {
    make();
    applyAndTest();
    click("backButton");
    EXPECT_EQ(progress.step(), 1);
    // An image on step 1 passes the armed test invisibly.
    status.setReceivedCount(1);
    EXPECT_TRUE(progress.testPassed());
    EXPECT_TRUE(shown("readyStep"));

    click("primaryButton");
    EXPECT_EQ(progress.step(), 2);
    EXPECT_FALSE(progress.testPassed());
    EXPECT_FALSE(primary()->isEnabled());
    status.setReceivedCount(2);
    EXPECT_TRUE(progress.testPassed());
}

TEST_F(SetupViewTest, SetUpLaterFinishesOnEveryStep) {
    make();
    for (int step : {0, 1, 2}) {
        SCOPED_TRACE(step);
        // Jumps straight to the step without applying anything, so on the last step the button is
        // tried with no test armed.
        progress.setStep(step);
        EXPECT_TRUE(child<QPushButton>("setUpLaterButton")->isEnabled());
        click("setUpLaterButton");
        // One click per step adds up: after step 0 the counter is 1, after step 1 it is 2 and
        // after step 2 it is 3.
        EXPECT_EQ(finishCalls, step + 1);
    }
    // Finishing is the owner's: the view itself marks nothing.
    EXPECT_FALSE(settings.onboardingCompleted());
}

// The button does no more than call the owner. The number shown comes from the settings, so it has
// to change when they do, without a new view and without the button.
TEST_F(SetupViewTest, FolderButtonAndCountFollowTheSettings) {
    make();
    click("addFolderButton");
    EXPECT_EQ(addFolderCalls, 1);
    QDir root(home.path());
    root.mkpath(QStringLiteral("a"));
    root.mkpath(QStringLiteral("b"));
    settings.setFolders({QUrl::fromLocalFile(root.filePath(QStringLiteral("a"))),
                         QUrl::fromLocalFile(root.filePath(QStringLiteral("b")))});
    EXPECT_EQ(text("folderCount"), QStringLiteral("Folders selected: 2"));
}

TEST_F(SetupViewTest, HelpButtonOpensTroubleshooting) {
    make();
    applyAndTest();
    click("helpButton");
    EXPECT_EQ(helpCalls, 1);
}

TEST_F(SetupViewTest, TheSummarySitsAtTheEndOfTheTestStep) {
    make();
    // Created without a parent. Once setSummary() has placed it inside the test step, it belongs
    // to the view's widget tree and is deleted with it.
    auto *summary = new QLabel(QStringLiteral("summary"));
    view->setSummary(summary);
    EXPECT_TRUE(child<QWidget>("testStep")->isAncestorOf(summary));
    // It is hidden only because its step is: nothing else has to happen for it to appear when the
    // test step opens.
    EXPECT_FALSE(summary->isVisibleTo(view.get()));
    applyAndTest();
    EXPECT_TRUE(summary->isVisibleTo(view.get()));
    // Directly under the visible items, 20 points apart, also once the test passed and the buttons are gone.
    status.setReceivedCount(status.receivedCount() + 1);
    // Hiding the buttons queues a new layout. Until that has run, the positions read below would
    // still be the old ones.
    QApplication::processEvents();
    QWidget *statusRow = child<QLabel>("testStatus")->parentWidget();
    // The height the row needs by itself: from its width if its text wraps, otherwise from its
    // size hint. Equality shows that the row did not take up the space the hidden buttons left.
    const int needed = statusRow->hasHeightForWidth() ? statusRow->heightForWidth(statusRow->width())
                                                      : statusRow->sizeHint().height();
    EXPECT_EQ(statusRow->height(), needed);
    // Both positions are measured in the view's coordinates. A row at y 200 with height 30 and a
    // spacing of 20 puts the summary at y 250.
    EXPECT_EQ(summary->mapTo(view.get(), QPoint()).y(),
              statusRow->mapTo(view.get(), QPoint()).y() + statusRow->height() + SetupView::spacing);
}

// Calling an empty std::function throws, so the view has to test each callback before using it.
// The two buttons clicked first leave the step at 0; two clicks on the primary button then lead
// through applying to step 2.
TEST_F(SetupViewTest, MissingCallbacksAreHarmless) {
    // This test does not use make(), so it sets the starting wishes itself: clipboard on, takeover
    // off.
    progress.reset(true, false);
    SetupView bare(settings, status, progress, {}, {}, {}, {}, {});
    for (const char *name : {"addFolderButton", "setUpLaterButton"})
        bare.findChild<QPushButton *>(QLatin1String(name))->click();
    bare.findChild<QPushButton *>(QStringLiteral("primaryButton"))->click();
    bare.findChild<QPushButton *>(QStringLiteral("primaryButton"))->click();
    // Apply and test still writes the switch and arms the test.
    EXPECT_EQ(progress.step(), 2);
    EXPECT_TRUE(settings.clipboardEnabled());
    EXPECT_TRUE(progress.waiting());
}

TEST_F(SetupViewTest, TextsInSpanishAndChinese) {
    struct Case {
        const char *language;
        QString title, stepLine, heading, folders, later, primary, ready, clipboardOn, waiting, offNote;
    };
    const Case cases[] = {
        {"es-ES", QStringLiteral("Tus capturas, a mano"), QStringLiteral("Paso 1 de 3"),
         QStringLiteral("Elige las fuentes"), QStringLiteral("Carpetas: 0"),
         QStringLiteral("Configurar después"), QStringLiteral("Continuar"),
         QStringLiteral("Activar y probar"), QStringLiteral("Imágenes: activadas"),
         QStringLiteral("Verifiquemos la recepción"),
         QStringLiteral("Haz una captura nueva o guárdala en una carpeta seleccionada.")},
        {"zh-Hans-CN", QStringLiteral("让截图随手可用"), QStringLiteral("第 1 步，共 3 步"),
         QStringLiteral("选择你的截图来源"), QStringLiteral("已选 0 个文件夹"), QStringLiteral("稍后设置"),
         QStringLiteral("继续"), QStringLiteral("开启并测试"), QStringLiteral("剪贴板图片：开启"),
         QStringLiteral("来确认接收是否生效"),
         QStringLiteral("请截一张系统截图，或把新图片保存到已选文件夹。也可以返回上一步启用剪贴板接收。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // The override precedes make(), which also brings the progress back to step 0, so each
        // language starts on the first page.
        setPreferredLanguagesOverride(QStringList{QLatin1String(c.language)});
        make();
        EXPECT_EQ(text("title"), c.title);
        EXPECT_EQ(text("stepLine"), c.stepLine);
        EXPECT_EQ(text("sourcesHeading"), c.heading);
        EXPECT_EQ(text("folderCount"), c.folders);
        EXPECT_EQ(child<QPushButton>("setUpLaterButton")->text(), c.later);
        EXPECT_EQ(primary()->text(), c.primary);
        click("primaryButton");
        EXPECT_EQ(primary()->text(), c.ready);
        EXPECT_EQ(text("clipboardLine"), c.clipboardOn);
        // Done after the "on" text has been read and before applying, so the clipboard stays off
        // and the note for that case is the one in use on the last step.
        progress.setWantsClipboard(false);
        click("primaryButton");
        EXPECT_EQ(text("testStatus"), c.waiting);
        EXPECT_EQ(text("clipboardOffNote"), c.offNote);
    }
}

TEST_F(SetupViewTest, ChineseTextsNameAFontWithChineseGlyphs) {
    setPreferredLanguagesOverride(QStringList{QStringLiteral("zh-CN")});
    make();
    // families() returns the families the font asks for, not the one the system finds, so this
    // holds on a machine without the font too.
    for (const char *name : {"title", "stepLine", "sourcesNote", "folderCount"})
        EXPECT_TRUE(child<QLabel>(name)->font().families().contains(QStringLiteral("Noto Sans CJK SC")))
            << name;
}

} // namespace

namespace {
// Every text of the setup, step by step, in English, Spanish and Chinese, as the widgets show it.
TEST_F(SetupViewTest, EveryTextInEachLanguage) {
    struct Row {
        const char *name;
        QString en, es, zh;
    };
    const QList<Row> step0{
        {"title", "Your screenshots, within reach", "Tus capturas, a mano", "让截图随手可用"},
        {"stepLine", "Step 1 of 3", "Paso 1 de 3", "第 1 步，共 3 步"},
        {"sourcesHeading", "Choose your screenshot sources", "Elige las fuentes", "选择你的截图来源"},
        {"clipboardToggle", "WeChat / Lark / DingTalk and other copied images",
         "WeChat / Lark / DingTalk e imágenes copiadas", "微信 / 飞书 / 钉钉等软件复制的图片"},
        {"takeoverToggle", "System screenshots", "Capturas del sistema", "系统截图"},
        {"sourcesNote",
         "Clipboard receiving needs Copy after capture and also includes ordinary images. System handling "
         "changes "
         "the save folder until Vormelic quits.",
         "Elige Copiar tras capturar. La recepción del sistema cambia los ajustes hasta salir.",
         "第三方软件截图后需选择“复制”，普通图片也会接收。系统截图接管会修改保存目录，退出时恢复。"},
        {"addFolderButton", "Add a screenshot folder…", "Añadir una carpeta…", "添加截图保存文件夹…"},
        {"folderCount", "Folders selected: 0", "Carpetas: 0", "已选 0 个文件夹"},
        {"setUpLaterButton", "Set up later", "Configurar después", "稍后设置"},
        {"primaryButton", "Continue", "Continuar", "继续"},
    };
    // These texts assume the wishes as make() leaves them with the takeover off: clipboard on,
    // system handling off.
    const QList<Row> step1{
        {"stepLine", "Step 2 of 3", "Paso 2 de 3", "第 2 步，共 3 步"},
        {"readyHeading", "Ready to turn receiving on", "Listo para activar", "准备开启接收"},
        {"clipboardLine", "Clipboard images: on", "Imágenes: activadas", "剪贴板图片：开启"},
        {"takeoverLine", "System handling: off", "Sistema: desactivado", "系统截图接管：关闭"},
        {"readyNote", "Only new images are received. You can change these choices anytime in Settings.",
         "Solo se reciben imágenes nuevas. Puedes cambiarlo en Ajustes.",
         "只接收开启之后的新图片。之后可随时在设置中更改。"},
        {"backButton", "Back", "Atrás", "上一步"},
        {"primaryButton", "Apply and test", "Activar y probar", "开启并测试"},
    };
    const QList<Row> wishesOff{
        {"clipboardLine", "Clipboard images: off", "Imágenes: desactivadas", "剪贴板图片：关闭"},
    };
    const QList<Row> step2{
        {"stepLine", "Step 3 of 3", "Paso 3 de 3", "第 3 步，共 3 步"},
        {"testStatus", "Let’s verify receiving", "Verifiquemos la recepción", "来确认接收是否生效"},
        {"copyTestButton", "Copy test image", "Copiar imagen de prueba", "复制测试图片"},
        {"copyTestNote",
         "This copies a sample onto your clipboard. Or copy a new screenshot from your usual app.",
         "Copia una muestra, o una captura nueva desde tu aplicación.",
         "此按钮会把测试图片复制到剪贴板。也可以在微信等软件中截一张新图并复制。"},
        {"clipboardOffNote", "Take a new system screenshot or save a new image into a selected folder.",
         "Haz una captura nueva o guárdala en una carpeta seleccionada.",
         "请截一张系统截图，或把新图片保存到已选文件夹。也可以返回上一步启用剪贴板接收。"},
        {"helpButton", "Screenshot not appearing?", "¿No aparece?", "截图没出现？"},
        {"primaryButton", "Start using Vormelic", "Empezar", "开始使用"},
    };
    const QList<Row> passed{
        {"testStatus", "Your first image was received", "Primera imagen recibida", "已接收第一张图片"},
    };
    for (const char *language : {"en-US", "es-ES", "zh-Hans-CN"}) {
        SCOPED_TRACE(language);
        setPreferredLanguagesOverride(QStringList{QLatin1String(language)});
        // Compares the texts of the current step with the column for the current language. It
        // reads the text whether or not the widget is visible, so rows that exclude each other,
        // such as copyTestNote and clipboardOffNote, can share one list.
        const auto check = [&](const QList<Row> &rows) {
            for (const Row &row : rows) {
                auto *widget = view->findChild<QWidget *>(QLatin1String(row.name));
                ASSERT_NE(widget, nullptr) << row.name;
                // Labels and buttons have no common base class with text(). What is not a label is
                // cast to a button unchecked, so a row may name only these two kinds.
                const QString shownText = qobject_cast<QLabel *>(widget)
                                              ? static_cast<QLabel *>(widget)->text()
                                              : static_cast<QAbstractButton *>(widget)->text();
                // Tells the tags apart by letter: "en-US" has n second, "es-ES" fails that but
                // starts with e, and "zh-Hans-CN" is what remains. Another language would need its
                // own branch and column.
                const QString expected = language[1] == 'n' ? row.en : language[0] == 'e' ? row.es : row.zh;
                EXPECT_EQ(shownText, expected) << row.name;
            }
        };
        make();
        check(step0);
        click("primaryButton");
        check(step1);
        // Turning the wish off and on again on the same step shows that the line follows it at
        // once. It has to be on again before the click below, which applies it.
        progress.setWantsClipboard(false);
        check(wishesOff);
        progress.setWantsClipboard(true);
        click("primaryButton");
        check(step2);

        // Reports an arrival as such instead of setting the count. The count is not reset between
        // languages, but each arming takes a new baseline, so one arrival is enough every time.
        status.received(QStringLiteral("Clipboard"), QDateTime::currentDateTime());
        check(passed);
        // Applying switched the clipboard on in the settings, which make() does not undo, so the
        // next language would otherwise start from another state than the first.
        settings.setClipboardEnabled(false);
        settings.setOnboardingCompleted(false);
    }
}
} // namespace
