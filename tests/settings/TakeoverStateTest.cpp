/*
 * Checks that the receiving settings page and the setup page show the takeover state held in
 * ReceptionStatus, not the state the user asked for. Some tests replace the system capture action
 * with a lambda that writes an outcome into the status during the call, then click through the
 * page; others write the note, the offered folder or the route into the status directly. The pages
 * react to those changes, and the tests read the result from widgets found by name. A replaced
 * action is installed before the page is built, because the setup page receives it at
 * construction.
 */
#include "ReceivingSettingsView.h"
#include "SetupProgress.h"
#include "SetupTexts.h"
#include "SetupView.h"
#include "WindowsFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

// The windows show what the takeover really did and keep showing it: never "on" after a failure, the reason
// kept through later arrivals, and the desktop's screenshot folder offered in its place.

namespace {

// Serves both as the note put into the status and as the text expected in the labels, so the pages
// have to pass it on unchanged.
const QString unavailable = QStringLiteral("System screenshots can’t be redirected on this desktop. Add its "
                                           "screenshot folder as a watched folder instead.");

class TakeoverStateTest : public WindowsFixture {
protected:
    // The callbacks are empty, so what these tests click has to work through the settings, the
    // status and the actions alone.
    std::unique_ptr<ReceivingSettingsView> settingsView() {
        return std::make_unique<ReceivingSettingsView>(*settings, status, actions, workspace,
                                                       ReceivingSettingsView::Callbacks{});
    }
    // The view keeps following the caller's progress object, which therefore has to outlive it;
    // the tests declare it first. The reset overwrites the wishes, so a test sets its own after
    // this call.
    std::unique_ptr<SetupView> setupView(SetupProgress &progress) {
        progress.reset(true, status.systemCaptureEnabled());
        auto view = std::make_unique<SetupView>(
            *settings, status, progress, actions.setSystemCapture, [] {}, [] {}, [] {}, [] {});
        view->resize(620, 550);
        view->show();
        return view;
    }
    static bool shown(QWidget *view, const char *name) {
        return view->findChild<QWidget *>(QLatin1String(name))->isVisibleTo(view);
    }
};

} // namespace

TEST_F(TakeoverStateTest, TheSwitchStaysOffAndItsReasonStaysThroughArrivals) {
    // The shell as it answers on a desktop where nothing can be taken over.
    actions.setSystemCapture = [this](bool) {
        status.setSystemCaptureEnabled(false);
        status.setSystemCaptureNote(unavailable);
    };
    const auto view = settingsView();
    view->show();
    auto *toggle = child<QCheckBox>(view.get(), "systemCaptureToggle");
    EXPECT_FALSE(shown(view.get(), "systemCaptureNote"));
    toggle->click();
    // The click itself checks the box. It ends unchecked only because the view sets it back to the
    // state in the status.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(shown(view.get(), "systemCaptureNote"));
    EXPECT_EQ(child<QLabel>(view.get(), "systemCaptureNote")->text(), unavailable);
    // An arrival updates the same status object, so a redraw that treated the note as a passing
    // message would lose it here.
    status.received(QStringLiteral("Clipboard"), QDateTime::currentDateTime());
    EXPECT_TRUE(shown(view.get(), "systemCaptureNote")) << "the next arrival does not clear it";
}

TEST_F(TakeoverStateTest, TheDesktopsScreenshotFolderIsOfferedAsAWatchedFolder) {
    const QUrl offered = folder(QStringLiteral("Pictures/Screenshots"));
    status.setSystemCaptureNote(unavailable);
    status.setOfferedFolder(offered);
    const auto view = settingsView();
    view->show();
    auto *button = child<QPushButton>(view.get(), "watchOfferedFolderButton");
    ASSERT_TRUE(button->isVisibleTo(view.get()));
    // The button names the folder by its local path, not as a URL.
    EXPECT_EQ(button->text(), QStringLiteral("Watch ") + offered.toLocalFile());
    // The click has to put the folder into the settings, which then hides the button, since a
    // watched folder is no longer worth offering.
    button->click();
    ASSERT_EQ(settings->folders().size(), 1);
    // Both sides go through the same function, so a difference in how the two URLs are written
    // does not matter if it evens that out.
    EXPECT_EQ(IncomingSettings::unique(settings->folders()), IncomingSettings::unique({offered}));
    EXPECT_FALSE(button->isVisibleTo(view.get())) << "offered only while it is not watched";

    language("es-ES");
    // A folder that is not watched yet brings the button back, and the status change makes the
    // view build its text again in the new language.
    status.setOfferedFolder(folder(QStringLiteral("Imágenes")));
    EXPECT_TRUE(button->text().startsWith(QStringLiteral("Vigilar ")));
    language("zh-Hans");
    status.setOfferedFolder(folder(QStringLiteral("Other")));
    EXPECT_TRUE(button->text().startsWith(QStringLiteral("监视 ")));
}

// A note is not always a failure: here it comes with a switch that stays on and says where the
// screenshots are read. No folder was offered in the status, so the button to watch one stays
// hidden.
TEST_F(TakeoverStateTest, GnomeShellsFolderIsNamedUnderTheSwitch) {
    const QString reading = QStringLiteral("System screenshots are read from /home/a/Pictures/Screenshots.");
    actions.setSystemCapture = [this, reading](bool on) {
        status.setSystemCaptureEnabled(on);
        // Switching off clears the note, as it would no longer be true.
        status.setSystemCaptureNote(on ? std::optional<QString>(reading) : std::nullopt);
    };
    const auto view = settingsView();
    view->show();
    child<QCheckBox>(view.get(), "systemCaptureToggle")->click();
    EXPECT_TRUE(child<QCheckBox>(view.get(), "systemCaptureToggle")->isChecked());
    EXPECT_EQ(child<QLabel>(view.get(), "systemCaptureNote")->text(), reading);
    EXPECT_FALSE(shown(view.get(), "watchOfferedFolderButton"));
}

// The wish is on but the action reports "off". The test step must show the reason, and going back
// must show the line for "off", although the user asked for the opposite.
TEST_F(TakeoverStateTest, SetupNeverSaysOnAfterAFailedTakeover) {
    actions.setSystemCapture = [this](bool) {
        status.setSystemCaptureEnabled(false);
        status.setSystemCaptureNote(unavailable);
    };
    SetupProgress progress;
    const auto view = setupView(progress);
    progress.setWantsSystemCapture(true);
    view->findChild<QPushButton *>(QStringLiteral("primaryButton"))->click(); // to the ready step
    ASSERT_EQ(progress.step(), 1);
    view->findChild<QPushButton *>(QStringLiteral("primaryButton"))->click(); // apply and test
    ASSERT_EQ(progress.step(), 2);
    EXPECT_TRUE(shown(view.get(), "takeoverOutcome"));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("takeoverOutcome"))->text(), unavailable);

    view->findChild<QPushButton *>(QStringLiteral("backButton"))->click();
    ASSERT_EQ(progress.step(), 1);
    // Compares with the shared text for "off", so this checks which state is shown and not its
    // wording.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("takeoverLine"))->text(),
              SetupTexts::takeoverLine(false));
}

// The note is in the status before anything is applied, and the step is set directly, so no action
// runs. The warning needs both the note and the wish: dropping the wish hides it while the note
// remains.
TEST_F(TakeoverStateTest, SetupWarnsBeforeApplyingWhenNothingCanBeTakenOver) {
    status.setSystemCaptureNote(unavailable);
    SetupProgress progress;
    const auto view = setupView(progress);
    progress.setWantsSystemCapture(true);
    progress.setStep(1);
    EXPECT_TRUE(shown(view.get(), "takeoverNote"));
    progress.setWantsSystemCapture(false);
    EXPECT_FALSE(shown(view.get(), "takeoverNote"));
}

// The caption depends on two facts, whether the desktop has its own folder to read and whether a
// tool is redirected. The rows cover redirect alone, folder alone and both; the two cases with a
// folder are repeated in Spanish and Chinese.
TEST_F(TakeoverStateTest, TheCaptionSaysWhatTheSwitchDoesOnThisDesktop) {
    const QString shell = QStringLiteral("/home/a/Bilder/Bildschirmfotos");
    const struct {
        const char *name;
        std::optional<QUrl> desktopFolder;
        bool redirects;
        const char *language;
        QString caption;
    } table[] = {
        {"a tool is redirected", std::nullopt, true, "en-US",
         QStringLiteral(
             "Uses Vormelic’s folder. Your previous screenshot settings return when Vormelic quits.")},
        {"GNOME Shell's own folder is read", QUrl::fromLocalFile(shell), false, "en-US",
         QStringLiteral("Reads new screenshots from ") + shell +
             QStringLiteral(". Your screenshot settings stay as they are.")},
        {"GNOME Shell, in Spanish", QUrl::fromLocalFile(shell), false, "es-ES",
         QStringLiteral("Lee las capturas nuevas de ") + shell +
             QStringLiteral(". Tus ajustes de captura no cambian.")},
        {"GNOME Shell, in Chinese", QUrl::fromLocalFile(shell), false, "zh-Hans",
         QStringLiteral("从 ") + shell + QStringLiteral(" 读取新截图，不修改你的截图设置。")},
        {"GNOME Shell and Flameshot", QUrl::fromLocalFile(shell), true, "en-US",
         QStringLiteral("Reads new screenshots from ") + shell +
             QStringLiteral(
                 ". Other screenshot apps use Vormelic’s folder; their previous settings return when "
                 "Vormelic quits.")},
        {"GNOME Shell and Flameshot, in Spanish", QUrl::fromLocalFile(shell), true, "es-ES",
         QStringLiteral("Lee las capturas nuevas de ") + shell +
             QStringLiteral(
                 ". Otras aplicaciones de captura usan la carpeta de Vormelic; sus ajustes anteriores "
                 "vuelven al salir.")},
        {"GNOME Shell and Flameshot, in Chinese", QUrl::fromLocalFile(shell), true, "zh-Hans",
         QStringLiteral("从 ") + shell +
             QStringLiteral(" 读取新截图；其他截图软件改为保存到 Vormelic 文件夹，退出时恢复原来的设置。")},
    };
    const auto view = settingsView();
    view->show();
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        language(row.language);
        // Comes after the language change so that the caption is built in the new language.
        // Neighbouring rows can repeat the same route, and their caption still has to change.
        status.setTakeoverRoute(row.desktopFolder, row.redirects);
        EXPECT_EQ(child<QLabel>(view.get(), "systemCaption")->text(), row.caption);
    }
}

// The promise that no settings change holds only when the folder is read and no tool is
// redirected, so readsOnly is true in the middle row alone. The last row has the same folder, but
// redirecting brings the usual note back.
TEST_F(TakeoverStateTest, SetupSaysNoSettingsChangeWhereTheDesktopsFolderIsRead) {
    const QUrl shell = folder(QStringLiteral("Pictures/Screenshots"));
    const struct {
        const char *name;
        std::optional<QUrl> desktopFolder;
        bool redirects;
        bool readsOnly;
    } table[] = {
        {"a tool is redirected", std::nullopt, true, false},
        {"GNOME Shell alone", shell, false, true},
        {"GNOME Shell and Flameshot", shell, true, false},
    };
    SetupProgress progress;
    const auto view = setupView(progress);
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        status.setTakeoverRoute(row.desktopFolder, row.redirects);
        // This loop checks which variant is chosen, using the shared text function; the loop after
        // it checks the wording itself against literals.
        EXPECT_EQ(child<QLabel>(view.get(), "sourcesNote")->text(), SetupTexts::sourcesNote(row.readsOnly));
    }
    status.setTakeoverRoute(shell, false);
    const struct {
        const char *language;
        QString note;
    } languages[] = {
        {"en-US",
         QStringLiteral("Clipboard receiving needs Copy after capture and also includes ordinary images. "
                        "System screenshots are read from the desktop’s own folder; no settings are "
                        "changed.")},
        {"es-ES",
         QStringLiteral("Elige Copiar tras capturar. Las capturas del sistema se leen de la carpeta del "
                        "escritorio, sin cambiar ajustes.")},
        {"zh-Hans",
         QStringLiteral("第三方软件截图后需选择“复制”，普通图片也会接收。系统截图从桌面自己的截图文件夹读取"
                        "，不修改任何设置。")},
    };
    for (const auto &row : languages) {
        SCOPED_TRACE(row.language);
        language(row.language);
        status.setTakeoverRoute(shell, false); // any change redraws the view
        EXPECT_EQ(child<QLabel>(view.get(), "sourcesNote")->text(), row.note);
    }
}
