#include "ReceivingSettingsView.h"
#include "SymbolLine.h"
#include "WatchedFolderList.h"
#include "WeatherWindCard.h"
#include "WindowsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace {
class SettingsViewTest : public WindowsFixture {
protected:
    std::unique_ptr<ReceivingSettingsView> make() {
        ReceivingSettingsView::Callbacks callbacks{[this] { calls << "showHelp"; },
                                                   [this] { calls << "showSetup"; },
                                                   [this] { calls << "showShortcuts"; }};
        return std::make_unique<ReceivingSettingsView>(*settings, status, actions, workspace, callbacks);
    }

    static QStringList itemTexts(QComboBox *combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    static QList<QWidget *> folderRows(QWidget *view) {
        QList<QWidget *> rows;
        for (QWidget *row : view->findChildren<QWidget *>(QStringLiteral("folderRow")))
            if (!row->isHidden())
                rows << row;
        return rows;
    }
};

TEST_F(SettingsViewTest, TogglesWriteTheirSettingAndFollowOutsideChanges) {
    struct Case {
        const char *name;
        QString key;
        std::function<bool()> get;
        std::function<void(bool)> set;
        bool initial;
    };
    IncomingSettings &s = *settings;
    const QList<Case> cases{
        {"clipboardToggle", IncomingSettings::clipboardKey, [&] { return s.clipboardEnabled(); },
         [&](bool v) { s.setClipboardEnabled(v); }, false},
        {"hoverToggle", IncomingSettings::hoverRevealKey, [&] { return s.hoverReveal(); },
         [&](bool v) { s.setHoverReveal(v); }, true},
        {"pointerExitToggle", IncomingSettings::retractOnPointerExitKey,
         [&] { return s.retractOnPointerExit(); }, [&](bool v) { s.setRetractOnPointerExit(v); }, true},
        {"idleToggle", IncomingSettings::retractWhenIdleKey, [&] { return s.retractWhenIdle(); },
         [&](bool v) { s.setRetractWhenIdle(v); }, true},
    };
    const auto view = make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *box = child<QCheckBox>(view.get(), c.name);
        EXPECT_EQ(box->isChecked(), c.initial);
        box->click();
        EXPECT_EQ(c.get(), !c.initial);
        EXPECT_EQ(defaults.boolValue(c.key), !c.initial);
        c.set(c.initial);
        EXPECT_EQ(box->isChecked(), c.initial);
    }
}

TEST_F(SettingsViewTest, PickersWriteTheirSettingAndFollowOutsideChanges) {
    const auto view = make();
    auto *arrival = child<QComboBox>(view.get(), "arrivalPicker");
    EXPECT_EQ(itemTexts(arrival), (QStringList{"Expand automatically", "Only show a count"}));
    arrival->setCurrentIndex(1);
    EXPECT_FALSE(settings->autoReveal());
    settings->setAutoReveal(true);
    EXPECT_EQ(arrival->currentIndex(), 0);

    auto *shortcut = child<QComboBox>(view.get(), "shortcutPicker");
    EXPECT_EQ(itemTexts(shortcut), (QStringList{"Ctrl+Alt+T", "Ctrl+Alt+S", "Ctrl+Alt+P"}));
    shortcut->setCurrentIndex(2);
    EXPECT_EQ(settings->shortcut(), ShelfShortcut::p);
    EXPECT_EQ(defaults.value(IncomingSettings::shortcutKey).toString(), "p");
    settings->setShortcut(ShelfShortcut::s);
    EXPECT_EQ(shortcut->currentIndex(), 1);

    auto *copyLatest = child<QComboBox>(view.get(), "copyLatestPicker");
    EXPECT_EQ(itemTexts(copyLatest), (QStringList{"Ctrl+Alt+C", "Ctrl+Alt+V", "Ctrl+Alt+L", "Off"}));
    copyLatest->setCurrentIndex(3);
    EXPECT_EQ(settings->copyLatestShortcut(), CopyLatestShortcut::off);
    settings->setCopyLatestShortcut(CopyLatestShortcut::v);
    EXPECT_EQ(copyLatest->currentIndex(), 1);

    auto *exitDelay = child<QComboBox>(view.get(), "pointerExitDelayPicker");
    EXPECT_EQ(itemTexts(exitDelay),
              (QStringList{"1 seconds", "3 seconds", "5 seconds", "10 seconds", "15 seconds", "30 seconds"}));
    EXPECT_EQ(exitDelay->currentText(), "5 seconds");
    exitDelay->setCurrentIndex(4);
    EXPECT_EQ(settings->pointerExitDelay(), 15);
    EXPECT_EQ(defaults.value(IncomingSettings::pointerExitDelayKey).toDouble(), 15);
    settings->setPointerExitDelay(1);
    EXPECT_EQ(exitDelay->currentText(), "1 seconds");

    auto *idleDelay = child<QComboBox>(view.get(), "idleDelayPicker");
    EXPECT_EQ(itemTexts(idleDelay),
              (QStringList{"5 seconds", "8 seconds", "15 seconds", "30 seconds", "60 seconds"}));
    EXPECT_EQ(idleDelay->currentText(), "8 seconds");
    idleDelay->setCurrentIndex(4);
    EXPECT_EQ(settings->idleRetractDelay(), 60);
    settings->setIdleRetractDelay(7); // not a choice: reads as the default
    EXPECT_EQ(idleDelay->currentText(), "8 seconds");
}

TEST_F(SettingsViewTest, DelayPickerIsDisabledWithItsToggleAndKeepsItsValue) {
    const auto view = make();
    auto *toggle = child<QCheckBox>(view.get(), "pointerExitToggle");
    auto *picker = child<QComboBox>(view.get(), "pointerExitDelayPicker");
    picker->setCurrentIndex(3);
    toggle->click();
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(settings->pointerExitDelay(), 10);
    toggle->click();
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(picker->currentText(), "10 seconds");

    settings->setRetractWhenIdle(false);
    EXPECT_FALSE(child<QComboBox>(view.get(), "idleDelayPicker")->isEnabled());
}

TEST_F(SettingsViewTest, SystemCaptureToggleCallsTheActionAndShowsTheStatus) {
    // The shell applies the wish; in the smoke test it changes nothing.
    bool shellApplies = true;
    actions.setSystemCapture = [&](bool on) {
        calls << QStringLiteral("setSystemCapture:%1").arg(on);
        if (shellApplies)
            status.setSystemCaptureEnabled(on);
    };
    const auto view = make();
    auto *toggle = child<QCheckBox>(view.get(), "systemCaptureToggle");
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(status.systemCaptureEnabled());
    shellApplies = false;
    toggle->click();
    EXPECT_TRUE(toggle->isChecked()) << "the toggle keeps the state the status holds";
    EXPECT_EQ(calls, (QStringList{"setSystemCapture:1", "setSystemCapture:0"}));
    status.setSystemCaptureEnabled(false);
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(SettingsViewTest, NewImagesButtonFollowsThePendingCount) {
    const auto view = make();
    auto *button = child<QPushButton>(view.get(), "newImagesButton");
    EXPECT_TRUE(button->isHidden());
    status.setPendingCount(3);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), "Show 3 new images");
    button->click();
    EXPECT_EQ(calls, QStringList{"showShelf"});
    status.setPendingCount(0);
    EXPECT_TRUE(button->isHidden());
}

TEST_F(SettingsViewTest, FolderHintRowsAndRemoval) {
    const auto view = make();
    auto *hint = child<QLabel>(view.get(), "foldersHint");
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(), "Add the output folder used by your screenshot app.");
    EXPECT_TRUE(folderRows(view.get()).isEmpty());

    const QUrl a = folder("Alpha");
    const QUrl b = folder("Beta");
    settings->setFolders({a, b});
    EXPECT_TRUE(hint->isHidden());
    QList<QWidget *> rows = folderRows(view.get());
    ASSERT_EQ(rows.size(), 2);
    auto *remove = rows[0]->findChild<QPushButton *>(QStringLiteral("removeFolder"));
    EXPECT_EQ(remove->accessibleName(), "Remove folder: Alpha");
    rows[1]->findChild<QPushButton *>(QStringLiteral("openFolder"))->click();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first().toLocalFile().section('/', -1, -1, QString::SectionSkipEmpty), "Beta");

    remove->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(settings->folders().size(), 1);
    EXPECT_EQ(folderRows(view.get()).size(), 1);
    rows = folderRows(view.get());
    rows[0]->findChild<QPushButton *>(QStringLiteral("removeFolder"))->click();
    EXPECT_TRUE(settings->folders().isEmpty());
    EXPECT_FALSE(hint->isHidden());
}

TEST_F(SettingsViewTest, PausedStateWinsOverUnavailable) {
    const QUrl paused = folder("Paused");
    const QUrl gone = folder("Gone");
    settings->setFolders({paused, gone});
    const QUrl pausedStored = settings->folders().at(0);
    const QUrl goneStored = settings->folders().at(1);
    settings->pauseFolder(pausedStored);
    status.setUnavailableFolders({pausedStored, goneStored});
    EXPECT_EQ(WatchedFolderList::state(*settings, status, pausedStored), WatchedFolderList::State::paused);
    EXPECT_EQ(WatchedFolderList::state(*settings, status, goneStored), WatchedFolderList::State::unavailable);

    const auto view = make();
    QStringList states;
    QList<SymbolLine::Symbol> symbols;
    for (QWidget *row : folderRows(view.get())) {
        auto *line = row->findChild<SymbolLine *>(QStringLiteral("folderState"));
        ASSERT_NE(line, nullptr);
        states << line->text();
        symbols << line->symbol();
    }
    EXPECT_EQ(states,
              (QStringList{"Access paused — select this folder again to resume", "Unavailable — retrying"}));
    EXPECT_EQ(symbols,
              (QList<SymbolLine::Symbol>{SymbolLine::Symbol::hand, SymbolLine::Symbol::exclamation}));
    status.setUnavailableFolders({});
    const QList<QWidget *> rows = folderRows(view.get());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->findChild<SymbolLine *>(QStringLiteral("folderState")), nullptr);
}

TEST_F(SettingsViewTest, IssueLinesOnlyWhileTheStatusHoldsThem) {
    const auto view = make();
    auto *shortcutIssue = child<QLabel>(view.get(), "shortcutIssue");
    auto *copyIssue = child<QLabel>(view.get(), "copyLatestIssue");
    EXPECT_TRUE(shortcutIssue->isHidden());
    EXPECT_TRUE(copyIssue->isHidden());
    status.setShortcutIssue(QStringLiteral("Shortcut unavailable."));
    status.setCopyLatestShortcutIssue(QStringLiteral("Copy shortcut unavailable."));
    EXPECT_FALSE(shortcutIssue->isHidden());
    EXPECT_EQ(copyIssue->text(), "Copy shortcut unavailable.");
    status.setShortcutIssue(std::nullopt);
    EXPECT_TRUE(shortcutIssue->isHidden());
    // A line to add to the compositor's configuration can be selected and copied.
    EXPECT_TRUE(shortcutIssue->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(copyIssue->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(SettingsViewTest, TextsInEachLanguageWithThePlatformWords) {
    struct Case {
        const char *language;
        QString title;
        QString pending;
        QString off;
        QString delay;
        QString dragPart;
        QString pastePart;
    };
    const QList<Case> cases{
        {"en-US", "Screenshot sources", "Show 2 new images", "Off", "1 seconds",
         "Holding a card never opens Markup.", "Press Ctrl+V to paste"},
        {"es-419", "Fuentes de capturas", "Mostrar 2 imágenes", "Desactivado", "1 segundos",
         "Mantener pulsado no abre Marcación.", "Pega con Ctrl+V"},
        {"zh-Hans-CN", "截图来源", "展开查看 2 张新图片", "关闭", "1 秒", "长按不会进入标注。",
         "按 Ctrl+V 粘贴"},
    };
    status.setPendingCount(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        language(c.language);
        const auto view = make();
        EXPECT_EQ(child<QLabel>(view.get(), "title")->text(), c.title);
        EXPECT_EQ(child<QPushButton>(view.get(), "newImagesButton")->text(), c.pending);
        EXPECT_EQ(child<QComboBox>(view.get(), "copyLatestPicker")->itemText(3), c.off);
        EXPECT_EQ(child<QComboBox>(view.get(), "pointerExitDelayPicker")->itemText(0), c.delay);
        EXPECT_TRUE(child<QLabel>(view.get(), "dragCaption")->text().contains(c.dragPart));
        EXPECT_FALSE(child<QLabel>(view.get(), "dragCaption")->text().contains("System Settings"));
        EXPECT_TRUE(child<QLabel>(view.get(), "copyLatestCaption")->text().contains(c.pastePart));
        EXPECT_FALSE(child<QLabel>(view.get(), "copyLatestCaption")->text().contains("⌘"));
    }
}

TEST_F(SettingsViewTest, WindCardShowsItsFixedChineseTextInEveryLanguage) {
    const auto view = make();
    auto *card = child<WeatherWindCard>(view.get(), "windCard");
    QStringList texts;
    for (QLabel *label : card->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_EQ(texts, (QStringList{WeatherWindCard::heading, WeatherWindCard::description}));
    EXPECT_TRUE(card->findChildren<QCheckBox *>().isEmpty());
}

// The heading is a symbol line like the other cards' lines: the wind symbol, drawn, beside the bold heading.
TEST_F(SettingsViewTest, WindCardHeadingIsLedByTheWindSymbol) {
    WeatherWindCard card;
    card.resize(420, card.heightForWidth(420) > 0 ? card.heightForWidth(420) : 160);
    card.show();
    QCoreApplication::processEvents();
    auto *heading = card.findChild<SymbolLine *>(QStringLiteral("windHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->symbol(), SymbolLine::Symbol::wind);
    EXPECT_EQ(heading->text(), WeatherWindCard::heading);
    EXPECT_GE(heading->label()->font().weight(), QFont::Bold);

    // The symbol sits left of the heading's text, on its first line, and is drawn in the text colour.
    const QRect text = heading->label()->geometry();
    QRect symbol;
    for (QWidget *child : heading->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != heading->label())
            symbol = child->geometry();
    ASSERT_TRUE(symbol.isValid());
    EXPECT_LE(symbol.right(), text.left());
    EXPECT_LT(symbol.top(), text.top() + heading->label()->fontMetrics().height());

    const QImage picture = heading->grab(symbol).toImage();
    const QColor ink = heading->palette().color(QPalette::WindowText);
    const QColor paper = heading->palette().color(QPalette::Window);
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            const int towardsInk = std::abs(pixel.lightness() - paper.lightness());
            if (towardsInk > std::abs(ink.lightness() - paper.lightness()) / 2)
                ++inked;
        }
    EXPECT_GT(inked, 12) << "the wind symbol is drawn";
}

TEST_F(SettingsViewTest, FooterButtonsCallTheirCallbacks) {
    const auto view = make();
    child<QPushButton>(view.get(), "helpButton")->click();
    child<QPushButton>(view.get(), "shortcutsButton")->click();
    child<QPushButton>(view.get(), "setupButton")->click();
    child<QPushButton>(view.get(), "addFolderButton")->click();
    EXPECT_EQ(calls, (QStringList{"showHelp", "showShortcuts", "showSetup", "addFolder"}));
    EXPECT_EQ(child<QPushButton>(view.get(), "shortcutsButton")->text(), "Actions and shortcuts…");
}
} // namespace
