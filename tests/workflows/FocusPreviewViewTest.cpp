/*
 * Drives the preview window through its real buttons, labels and key presses, and checks both what
 * it shows and what reaches the shelf. A test first puts images on `line`, then builds the view
 * over a new session, mostly through open(), and looks widgets up by object name. Images decode in
 * the background, so a test that needs the picture waits with shown(), while names, counters and
 * button states are read at once. Notices run on the fixture's own clock, which tests move forward
 * by hand instead of sleeping.
 */
#include "FocusPreviewView.h"
#include "FocusPreview.h"

#include "Languages.h"
#include "TextRecognizer.h"
#include "WorkflowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {
class FocusPreviewViewTest : public WorkflowFixture {
protected:
    // Builds a fresh session over the given cards and shows its window. The shelf or library has
    // to be set up first, because `line` is dereferenced here. Calling it again replaces the view,
    // so widget pointers taken from the earlier one must not be used afterwards.
    FocusPreviewView &open(const QList<Pegged> &shots) {
        // The new view is complete before the assignment destroys the previous one, so with
        // repeated calls two views exist for a moment.
        view =
            std::make_unique<FocusPreviewView>(new FocusPreview(*line, shots), *line, [this] { ++closes; });
        view->resize(1000, 720);
        view->show();
        return *view;
    }
    QAbstractButton *button(const char *name) const { return child<QAbstractButton>(view.get(), name); }
    QString text(const char *name) const { return child<QLabel>(view.get(), name)->text(); }
    // Tells the states apart by the object name of the stack's current page; the tests here meet
    // "loading", "previewImage", "empty" and "issue".
    QString page() const {
        return child<QStackedWidget>(view.get(), "content")->currentWidget()->objectName();
    }
    // A key press as the window gets it: delivered to the widget in focus, shortcuts first.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (!view->isActiveWindow()) { // shortcuts act in the active window, as for a user
            view->activateWindow();
            // A failed ASSERT leaves just this helper, not the test that called it: the key is
            // then not sent and the test's later checks still run.
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        }
        // With no widget in focus this is null, and the key goes to the view itself.
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : view.get(), Qt::Key(key), modifiers);
    }
    // Waits for the decoded picture to replace the loading page. The result comes back as a bool
    // so that the test itself can assert it and stop there.
    bool shown() {
        return waitUntil([&] { return page() == QStringLiteral("previewImage"); });
    }
    // Being a member of the derived class, the view is destroyed before the inherited members,
    // `line` among them, which it was built on.
    std::unique_ptr<FocusPreviewView> view;
    // Counts calls of the close callback handed over by open(). The callback does nothing else, so
    // the test goes on with the view in place.
    int closes = 0;
};
} // namespace

TEST_F(FocusPreviewViewTest, HeaderCounterAndArrowsFollowTheSession) {
    makeShelf({"a.png", "b.png", "c.png"});
    // One card is handed over, yet the counter reads 1 of 3: a session opened on a single live
    // card can walk the whole shelf, starting at that card.
    open({line->liveItems()[0]});
    EXPECT_EQ(text("counter"), QStringLiteral("1 / 3"));
    EXPECT_EQ(text("fileName"), QStringLiteral("a.png"));
    EXPECT_FALSE(button("previousButton")->isEnabled());
    EXPECT_TRUE(button("nextButton")->isEnabled());
    // Read before shown() waits for the decode, so the page is still the loading one and there are
    // no dimensions to show.
    EXPECT_EQ(page(), QStringLiteral("loading"));
    EXPECT_EQ(text("dimensions"), QString());
    ASSERT_TRUE(shown());
    EXPECT_EQ(text("dimensions"), QStringLiteral("10 × 20 px"));

    key(Qt::Key_Left); // at the first card: nothing
    EXPECT_EQ(text("counter"), QStringLiteral("1 / 3"));
    key(Qt::Key_Right);
    EXPECT_EQ(text("counter"), QStringLiteral("2 / 3"));
    EXPECT_EQ(text("fileName"), QStringLiteral("b.png")) << "the name shows at once, before the decode";
    EXPECT_EQ(page(), QStringLiteral("loading"));
    // Position 2 of 3 has a neighbour on both sides, so a wrongly accepted key would change the
    // counter.
    key(Qt::Key_Right, Qt::ShiftModifier); // another modifier set is not the shortcut
    EXPECT_EQ(text("counter"), QStringLiteral("2 / 3"));
    key(Qt::Key_Right);
    // Starting from 2, the first press reaches 3 and this one must neither wrap round to 1 nor run
    // past the end.
    key(Qt::Key_Right); // at the last card: nothing
    EXPECT_EQ(text("counter"), QStringLiteral("3 / 3"));
    EXPECT_FALSE(button("nextButton")->isEnabled());
}

TEST_F(FocusPreviewViewTest, FooterShowsTheShelfNoticeThenTheHintAgain) {
    makeShelf({"a.png"});
    open({line->liveItems()[0]});
    EXPECT_EQ(text("footer"), QStringLiteral("← → switch · Ctrl+C copy · Ctrl+E markup · Esc close"));
    key(Qt::Key_C, Qt::ControlModifier);
    // The copy finishes later than the key press, so the pasteboard is counted only after the
    // notice has appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("footer") == QStringLiteral("Copied"); }, 30000));
    EXPECT_EQ(pasteboard.items().size(), 1);
    // Moves the fixture's clock by the life of a notice, which brings the hint back without real
    // waiting.
    time.advance(Line::noticeDuration);
    EXPECT_EQ(text("footer"), FocusPreviewView::shortcutHint());
}

TEST_F(FocusPreviewViewTest, ARecentEntryCannotBePinnedButKeepsItsOtherActions) {
    makeShelf({"a.png"}, {"r.png"});
    open({line->recent()[0]});
    // The live card a.png is not counted: a session opened on a recent entry holds that entry
    // alone, which is why both arrows are off.
    EXPECT_EQ(text("counter"), QStringLiteral("1 / 1"));
    EXPECT_FALSE(button("previousButton")->isEnabled());
    EXPECT_FALSE(button("nextButton")->isEnabled());
    EXPECT_FALSE(button("pinButton")->isEnabled());
    EXPECT_EQ(button("pinButton")->property("symbol").toString(), QStringLiteral("pin"));
    for (const char *name :
         {"copyImageButton", "copyTextButton", "markupButton", "moreButton", "removeButton"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
}

TEST_F(FocusPreviewViewTest, PinFollowsThePinStateFromAnywhere) {
    makeShelf({"a.png"});
    open({line->liveItems()[0]});
    QAbstractButton *pin = button("pinButton");
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Pin"));
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Pin · Ctrl+Shift+P"));
    // The first change goes through the view's shortcut, the second through the shelf. The button
    // must follow both, so its look has to come from the card's state and not from its own clicks.
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    // The symbol and name describe what a press would do next, so a pinned card shows "pin.slash"
    // and "Unpin".
    EXPECT_EQ(pin->property("symbol").toString(), QStringLiteral("pin.slash"));
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Unpin"));
    line->togglePin({line->liveItems()[0].id}); // from the shelf
    // Lets pending work run before the button is read again, as this change did not start in the
    // view.
    settle();
    EXPECT_EQ(pin->property("symbol").toString(), QStringLiteral("pin"));
    EXPECT_EQ(button("markupButton")->toolTip(), QStringLiteral("Markup · Ctrl+E"));
    EXPECT_EQ(button("undoButton")->toolTip(), QStringLiteral("Undo · Ctrl+Z"));
    EXPECT_EQ(button("removeButton")->toolTip(), QStringLiteral("Remove · Delete"));
}

TEST_F(FocusPreviewViewTest, DeleteRemovesTheLastCardAndUndoBringsItBack) {
    makeShelf({"a.png"});
    open({line->liveItems()[0]});
    key(Qt::Key_Delete);
    EXPECT_EQ(text("counter"), QStringLiteral("0 / 0"));
    EXPECT_EQ(text("fileName"), QStringLiteral("No image"));
    EXPECT_EQ(page(), QStringLiteral("empty"));
    EXPECT_EQ(text("empty"), QStringLiteral("No screenshots left in this preview"));
    EXPECT_EQ(text("footer"), QStringLiteral("Removed — Undo available for 10 seconds"));
    // With no card left, the controls that need one go off together; undo is checked separately
    // because it must stay usable.
    for (const char *name : {"previousButton", "nextButton", "copyImageButton", "copyTextButton",
                             "markupButton", "pinButton", "moreButton", "removeButton"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    EXPECT_TRUE(button("undoButton")->isEnabled());
    key(Qt::Key_C, Qt::ControlModifier); // a disabled control's shortcut does nothing
    EXPECT_TRUE(pasteboard.items().isEmpty());

    // The undo comes after fallDuration has passed on the test clock, not in the same instant as
    // the removal.
    time.advance(Line::fallDuration);
    key(Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(text("counter"), QStringLiteral("1 / 1"));
    EXPECT_EQ(text("fileName"), QStringLiteral("a.png"));
    EXPECT_EQ(text("footer"), QStringLiteral("Restored"));
    EXPECT_TRUE(shown());
}

TEST_F(FocusPreviewViewTest, AnUndecodableFileShowsTheIssueAndEscapeCloses) {
    makeShelf({"a.png"});
    // The file is emptied after the shelf has listed it and before the view opens, so the card
    // exists but its decode must fail.
    QFile broken(line->liveItems()[0].url.toLocalFile());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.close();
    open({line->liveItems()[0]});
    ASSERT_TRUE(waitUntil([&] { return page() == QStringLiteral("issue"); }));
    EXPECT_EQ(text("issue"), QStringLiteral("A screenshot could not be read"));
    // Removing stays possible, so a card whose file cannot be read can still be cleared away.
    EXPECT_TRUE(button("removeButton")->isEnabled());
    key(Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(FocusPreviewViewTest, CopyTextWaitsWhileAnyRecognitionRuns) {
    // This test builds `line` by hand because it needs its own recognizer among the services. The
    // library is stored first so that the new Line starts with both cards.
    storeLibrary({shot(makeImage("a.png")), shot(makeImage("b.png"))});
    FakeTextRecognizer recognizer;
    LineServices services;
    // One object serves as clock and scheduler, so time and scheduled work move together.
    services.clock = &time;
    services.scheduler = &time;
    services.sounds = &sounds;
    services.textRecognizer = &recognizer;
    line = std::make_unique<Line>(defaults, inboxUrl(), pasteboard, services);
    open({line->liveItems()[0]});
    // The recognition is for the second card while the view shows the first, so the button has to
    // react to work it did not start.
    line->copyText({line->liveItems()[1]}); // started elsewhere
    EXPECT_FALSE(button("copyTextButton")->isEnabled());
    EXPECT_EQ(text("footer"), QStringLiteral("Recognizing text…"));
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(recognizer.requests.size(), 1) << "the shortcut of a disabled control does nothing";
    // The fake holds its answer until told to finish, which gives the test a stable "recognizing"
    // state to inspect before this point.
    recognizer.finish(QStringLiteral("hello"));
    EXPECT_TRUE(button("copyTextButton")->isEnabled());
    EXPECT_EQ(text("footer"), QStringLiteral("Text copied"));
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(recognizer.requests.size(), 2);
    // The second request must name the shown card, not the one recognized before it.
    EXPECT_EQ(recognizer.requests[1], QList<QUrl>{line->liveItems()[0].url});
}

TEST_F(FocusPreviewViewTest, TheMoreMenuComesFromTheBuilderForTheShownCard) {
    makeShelf({"a.png", "b.png"});
    QList<std::pair<QUuid, WorkflowMenuScope>> asked;
    // Built directly because open() passes no menu builder. The session starts on the second card,
    // so a menu wrongly made for the first one would be noticed.
    view = std::make_unique<FocusPreviewView>(
        new FocusPreview(*line, {line->liveItems()[1]}), *line, [] {},
        [&](QMenu &menu, Line &, const QUuid &id, WorkflowMenuScope scope) {
            asked << std::pair(id, scope);
            menu.addAction(QStringLiteral("From the table"));
        });
    QMenu *menu = child<QToolButton>(view.get(), "moreButton")->menu();
    ASSERT_TRUE(menu);
    // Emitting the signal fills the menu as opening it would, without putting a popup on the
    // screen.
    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, line->liveItems()[1].id);
    EXPECT_EQ(asked[0].second, WorkflowMenuScope::preview);
    ASSERT_EQ(menu->actions().size(), 1) << "built afresh each time it opens";
    // If the old actions were not cleared first, this second opening would leave two of them.
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions().size(), 1);
}

TEST_F(FocusPreviewViewTest, TextsFollowTheFirstPreferredLanguage) {
    makeShelf({});
    const struct {
        const char *language;
        const char *noImage;
        const char *empty;
        const char *hint;
        const char *close;
    } cases[] = {
        {"es-ES", "Sin imagen", "No quedan capturas",
         "← → cambiar · Ctrl+C copiar · Ctrl+E anotar · Esc cerrar", "Cerrar"},
        {"zh-Hans-CN", "没有图片", "本次预览的截图已全部移除",
         "← → 切换 · Ctrl+C 复制 · Ctrl+E 标注 · Esc 关闭", "关闭"},
    };
    for (const auto &c : cases) {
        // The language is set before open(), so each round checks a view whose texts were made
        // under it.
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(c.language)});
        open({});
        // The expected texts hold characters outside Latin-1 and are decoded as UTF-8; the
        // language tags are plain ASCII.
        EXPECT_EQ(text("fileName"), QString::fromUtf8(c.noImage)) << c.language;
        EXPECT_EQ(text("empty"), QString::fromUtf8(c.empty)) << c.language;
        EXPECT_EQ(text("footer"), QString::fromUtf8(c.hint)) << c.language;
        EXPECT_EQ(button("closeButton")->text(), QString::fromUtf8(c.close)) << c.language;
        EXPECT_EQ(text("counter"), QStringLiteral("0 / 0"));
    }
    // The override is not part of the fixture object, so English is put back for tests that
    // compare English texts. Failed EXPECTs above do not skip this line.
    setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
}

namespace {
TEST_F(FocusPreviewViewTest, BackspaceRemovesLikeDelete) {
    makeShelf({"a.png", "b.png"});
    open({line->liveItems()[0]});
    key(Qt::Key_Backspace);
    EXPECT_EQ(line->liveItems().size(), 1);
    EXPECT_EQ(text("footer"), QStringLiteral("Removed — Undo available for 10 seconds"));
}

TEST_F(FocusPreviewViewTest, KeysActOnTheImageWhereverTheFocusIs) {
    makeShelf({"a.png", "b.png"});
    open({line->liveItems()[0]});
    // The user clicks the file name (selecting it), then a button, then presses the copy keys.
    QLabel *name = child<QLabel>(view.get(), "fileName");
    // The double click selects text in the label, which could then claim Ctrl+C for itself; the
    // checks below require the image to be copied instead.
    QTest::mouseDClick(name, Qt::LeftButton, {}, name->rect().center());
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard.changeCount() > 0; }, 30000));
    ASSERT_EQ(pasteboard.items().size(), 1);
    EXPECT_TRUE(pasteboard.items()[0].has(PasteboardType::png)) << "the image, not the name";

    // With a button in focus, Right could be taken as a move between widgets; it has to switch the
    // card all the same.
    button("pinButton")->setFocus(Qt::MouseFocusReason);
    key(Qt::Key_Right);
    EXPECT_EQ(text("counter"), QStringLiteral("2 / 2"));
    key(Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}
} // namespace
