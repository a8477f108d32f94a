/*
 * Takes the shared markup coordinator through whole editing sessions, from edit() to save, cancel
 * or refusal, with real windows and files. The fixture hooks the coordinator's three callbacks to
 * lists, and the tests compare those lists to see what was reported, how often and in what order.
 * Loading, and saving a changed image, end later than the call that starts them, so tests wait
 * before looking at results. Since the coordinator outlives each test, TearDown ends a session
 * left open and unhooks the callbacks.
 */
#include "Markup.h"
#include "AnnotationCanvas.h"
#include "AnnotationEditor.h"
#include "ImageFixtures.h"
#include "Languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sides that divide evenly by four put the test rectangle's corner at a whole pixel, (200, 125).
constexpr QSize shotSize(800, 500);
const QColor shotColor(30, 30, 200);

// Drives the one shared coordinator; every test leaves it idle again.
class MarkupCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A session left over from an earlier test would make edit() refuse, so it is caught here
        // and not in some later check.
        ASSERT_FALSE(markup().busy());
        // These callbacks capture the fixture, which is destroyed long before the coordinator;
        // TearDown therefore has to replace them.
        markup().onSaved = [this](const QUrl &url) { saved.append(url); };
        markup().onActivityChanged = [this](bool active) { activity.append(active); };
        markup().onIssue = [this](const QString &text) { issues.append(text); };
    }
    void TearDown() override {
        // The session is ended while the callbacks are still set and the lists they write to still
        // exist.
        if (AnnotationEditor *editor = markup().editor())
            editor->cancelEditing();
        releaseClosedEditors();
        markup().onSaved = {};
        markup().onActivityChanged = {};
        markup().onIssue = {};
        setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
    }

    static Markup &markup() { return Markup::shared(); }
    // Objects released with deleteLater() go away when the event loop gets to them. This delivers
    // those pending deletions now, so that a closed editor does not linger into the next step.
    static void releaseClosedEditors() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QUrl shot(const QString &name) {
        const QString path = dir.filePath(name);
        // A failed write is recorded, but the URL is returned regardless, so the test goes on and
        // may report further failures.
        EXPECT_TRUE(fixtures::writeImage(path, fixtures::solid(shotSize, shotColor)));
        return QUrl::fromLocalFile(path);
    }
    // Null as soon as there is no session, so a test that needs the window after closing it must
    // keep the pointer beforehand.
    QWidget *window() const { return markup().editor() ? markup().editor()->window() : nullptr; }
    // The editor's image loads on a worker thread: the editor once its load has ended, either way.
    static AnnotationEditor *loadedEditor() {
        AnnotationEditor *editor = markup().editor();
        // The wait runs the event loop, which lets the worker's result arrive. Null means no
        // editor or no end within a minute; a returned editor may still have failed to load its
        // file.
        if (!editor || !QTest::qWaitFor([editor] { return !editor->isLoading(); }, 60'000))
            return nullptr;
        return editor;
    }

    QTemporaryDir dir;
    QList<QUrl> saved;
    QList<bool> activity;
    QStringList issues;
};

TEST_F(MarkupCoordinatorTest, IsOneInstanceThatTheShelfCanBeGiven) {
    MarkupEditing *editing = &Markup::shared();
    // Holds only if shared() returns the same object again and that object can be passed as the
    // MarkupEditing interface.
    EXPECT_EQ(editing, static_cast<MarkupEditing *>(&Markup::shared()));
}

// The window shows at once, loading, and the session counts from then on.
TEST_F(MarkupCoordinatorTest, OpensAnEditorShownInFrontAndReportsTheSessionOnce) {
    const QUrl url = shot(QStringLiteral("a.png"));
    markup().edit(url);
    ASSERT_TRUE(markup().busy());
    ASSERT_NE(markup().editor(), nullptr);
    EXPECT_EQ(markup().editor()->url(), url);
    EXPECT_TRUE(window()->isVisible());
    // Checked straight after edit(), before loadedEditor() waits for the worker.
    EXPECT_TRUE(markup().editor()->isLoading());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Markup · a.png"));
    EXPECT_EQ(activity, QList<bool>{true});
    ASSERT_NE(loadedEditor(), nullptr);
    EXPECT_EQ(markup().editor()->document().original().size(), shotSize);
    EXPECT_TRUE(markup().editor()->saveButton()->isEnabled());
    // Repeated after loading on purpose: the end of the load must not announce the session a
    // second time.
    EXPECT_EQ(activity, QList<bool>{true});
    EXPECT_TRUE(issues.isEmpty());
}

TEST_F(MarkupCoordinatorTest, TheSameFileAgainOnlyBringsTheEditorForward) {
    const QUrl url = shot(QStringLiteral("a.png"));
    markup().edit(url);
    AnnotationEditor *first = markup().editor();
    // The window is minimized as well as hidden, because the second edit() has to undo both.
    window()->showMinimized();
    window()->hide();

    markup().edit(url);
    // The same pointer shows that no second editor was built, so strokes in progress would
    // survive.
    EXPECT_EQ(markup().editor(), first);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(window()->isMinimized());
    EXPECT_EQ(activity, QList<bool>{true});
    EXPECT_TRUE(issues.isEmpty());
}

TEST_F(MarkupCoordinatorTest, AnotherFileDuringASessionIsRefusedOnceAndOpensAfterwards) {
    const QUrl first = shot(QStringLiteral("a.png"));
    const QUrl second = shot(QStringLiteral("b.png"));
    markup().edit(first);
    // Hidden first, so that its being visible later proves the refusal brought it forward.
    window()->hide();

    markup().edit(second);
    EXPECT_EQ(issues, QStringList{QStringLiteral("Finish or cancel the current markup first")});
    EXPECT_EQ(markup().editor()->url(), first);
    EXPECT_TRUE(window()->isVisible()); // the running editor came forward
    EXPECT_EQ(activity, QList<bool>{true});

    markup().editor()->cancelButton()->click();
    EXPECT_FALSE(markup().busy());
    // The coordinator lets go of the editor at once, although the object itself may be deleted
    // later.
    EXPECT_EQ(markup().editor(), nullptr);
    EXPECT_EQ(activity, (QList<bool>{true, false}));
    releaseClosedEditors();

    markup().edit(second);
    ASSERT_TRUE(markup().busy());
    EXPECT_EQ(markup().editor()->url(), second);
    EXPECT_EQ(activity, (QList<bool>{true, false, true}));
    // Still the one refusal from before; the accepted second file adds none.
    EXPECT_EQ(issues.size(), 1);
}

TEST_F(MarkupCoordinatorTest, TheBusyTextFollowsTheLanguage) {
    struct Case {
        const char *language;
        QString text;
    };
    // British English is included to show that a regional variant gets the common English text.
    for (const Case &c : {Case{"es-ES", QStringLiteral("Termina o cancela la anotación actual")},
                          Case{"zh-Hans-CN", QStringLiteral("请先完成或取消当前标注")},
                          Case{"en-GB", QStringLiteral("Finish or cancel the current markup first")}}) {
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(c.language)});
        EXPECT_EQ(markupBusyText(), c.text) << c.language;
    }
}

TEST_F(MarkupCoordinatorTest, AUrlThatIsNoLocalFileYieldsOnlyAnIssue) {
    // Unlike an unreadable local file, this is refused before a window opens, so it comes as an
    // issue and no activity is reported.
    markup().edit(QUrl(QStringLiteral("https://example.com/a.png")));
    EXPECT_EQ(issues, QStringList{QStringLiteral("A screenshot could not be read")});
    EXPECT_FALSE(markup().busy());
    EXPECT_EQ(markup().editor(), nullptr);
    EXPECT_TRUE(activity.isEmpty());
}

// A local file is only known to be unreadable once the worker tried: the open window says so, and the
// session ends with it like any other.
TEST_F(MarkupCoordinatorTest, AFileThatCannotBeLoadedIsShownInItsWindowUntilClosed) {
    const QString garbage = dir.filePath(QStringLiteral("garbage.png"));
    ASSERT_TRUE(fixtures::writeBytes(garbage, QByteArray("not an image")));
    // Two ways to fail: a file whose bytes are no image, and a path where no file was ever made.
    for (const QUrl &url :
         {QUrl::fromLocalFile(garbage), QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png")))}) {
        // Cleared for each round, so that the start and end of this one session can be compared
        // alone.
        activity.clear();
        markup().edit(url);
        AnnotationEditor *editor = loadedEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(editor->statusLabel()->text(), QStringLiteral("A screenshot could not be read"));
        EXPECT_FALSE(editor->saveButton()->isEnabled());
        editor->cancelButton()->click();
        EXPECT_FALSE(markup().busy());
        EXPECT_EQ(activity, (QList<bool>{true, false}));
        releaseClosedEditors();
    }
    EXPECT_TRUE(issues.isEmpty());
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(MarkupCoordinatorTest, ADrawingSavedFromTheEditorReachesTheFileAndEndsTheSession) {
    const QUrl url = shot(QStringLiteral("draw.png"));
    markup().edit(url);
    AnnotationEditor *editor = loadedEditor();
    ASSERT_NE(editor, nullptr);
    // Becomes null by itself when the editor is destroyed, which is how its release is checked
    // below. The plain `editor` pointer must not be used after the save.
    QPointer<AnnotationEditor> watch(editor);
    editor->changeColor(QColor(255, 255, 0));
    AnnotationCanvas *canvas = editor->canvas();
    // The canvas may show the image at another scale, so mouse positions are worked out from the
    // shown rectangle and not from image pixels.
    const QRectF shown = canvas->imageRect();
    // A rectangle from a quarter to three quarters of the shown image, in widget coordinates.
    const QPoint from = (shown.topLeft() + QPointF(shown.width() / 4, shown.height() / 4)).toPoint();
    const QPoint to = (shown.topLeft() + QPointF(shown.width() * 3 / 4, shown.height() * 3 / 4)).toPoint();
    editor->toolButton(AnnotationTool::rectangle)->click();
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    editor->saveButton()->click();
    // Saving a drawing finishes later than the click, and the callback marks its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, 60000));

    EXPECT_EQ(saved, QList<QUrl>{url});
    EXPECT_EQ(activity, (QList<bool>{true, false}));
    EXPECT_FALSE(markup().busy());
    EXPECT_EQ(markup().editor(), nullptr);
    releaseClosedEditors();
    EXPECT_TRUE(watch.isNull()); // released with its window

    // Read from disk and brought to one pixel format, so that the comparison does not depend on
    // how the file stores its colours.
    const QImage result = QImageReader(url.toLocalFile()).read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(result.size(), shotSize);
    // Turns widget distances into image pixels. If the image were shown 400 wide, the factor would
    // be 2, and a corner 100 from the left would land at 200.
    const qreal toImage = shotSize.width() / shown.width();
    // Computed back from the rounded press position, since rounding to whole widget pixels can
    // shift the corner slightly; hence the tolerance of 2.
    const QPointF corner = (QPointF(from) - shown.topLeft()) * toImage; // where the rectangle starts
    EXPECT_NEAR(corner.x(), 200, 2);
    EXPECT_NEAR(corner.y(), 125, 2);
    // The left side is sampled halfway down and the top side halfway across, well away from the
    // corners.
    EXPECT_EQ(result.pixelColor(QPointF(corner.x(), 250).toPoint()), QColor(255, 255, 0)); // left side
    EXPECT_EQ(result.pixelColor(QPointF(400, corner.y()).toPoint()), QColor(255, 255, 0)); // top side
    // The shot's own colour in the middle shows that the rectangle is an outline and not filled.
    EXPECT_EQ(result.pixelColor(400, 250), shotColor);                                     // inside
    EXPECT_EQ(result.pixelColor(100, 250), shotColor);                                     // outside

    // A new session on the same file starts without strokes, over the saved pixels.
    markup().edit(url);
    ASSERT_NE(loadedEditor(), nullptr);
    EXPECT_TRUE(markup().editor()->document().strokes().isEmpty());
    EXPECT_EQ(markup().editor()->document().original().pixelColor(QPointF(corner.x(), 250).toPoint()),
              QColor(255, 255, 0));
}

TEST_F(MarkupCoordinatorTest, SavingAnUnchangedShotStillReportsTheSave) {
    const QUrl url = shot(QStringLiteral("same.png"));
    const QByteArray before = fixtures::readBytes(url.toLocalFile());
    markup().edit(url);
    ASSERT_NE(loadedEditor(), nullptr);
    markup().editor()->saveButton()->click();
    // No wait here: with nothing drawn, the save is reported within the click itself.
    EXPECT_EQ(saved, QList<QUrl>{url});
    EXPECT_EQ(activity, (QList<bool>{true, false}));
    // Comparing whole files shows that the shot was not encoded anew, which could change bytes
    // without changing a pixel.
    EXPECT_EQ(fixtures::readBytes(url.toLocalFile()), before);
}

TEST_F(MarkupCoordinatorTest, TheWindowsCloseButtonEndsTheSessionOnce) {
    markup().edit(shot(QStringLiteral("close.png")));
    // Kept in a variable because window() returns null once the session has ended.
    QWidget *w = window();
    w->close();
    EXPECT_EQ(activity, (QList<bool>{true, false}));
    EXPECT_FALSE(markup().busy());
    w->close(); // the editor is not released yet; its window is closed again
    EXPECT_EQ(activity, (QList<bool>{true, false}));
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(MarkupCoordinatorTest, AFailedSaveKeepsTheSessionAndReportsNothing) {
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    // The shot gets a folder of its own, which can be removed without touching the fixture's
    // directory.
    const QString path = dir.filePath(QStringLiteral("sub/shot.png"));
    ASSERT_TRUE(fixtures::writeImage(path, fixtures::solid(shotSize, shotColor)));
    markup().edit(QUrl::fromLocalFile(path));
    AnnotationEditor *editor = loadedEditor();
    ASSERT_NE(editor, nullptr);
    // Done after loading, because the load has to succeed and just the save should fail.
    QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively(); // the save cannot be written
    const QPoint centre = editor->canvas()->imageRect().center().toPoint();
    // Something has to be drawn first, as an unchanged shot is reported as saved without being
    // written.
    QTest::mouseClick(editor->canvas(), Qt::LeftButton, {}, centre);
    editor->saveButton()->click();
    // Waits for the saving state to end and not for `saved`, which must stay empty here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isSaving(); }, 60000));

    EXPECT_TRUE(markup().busy());
    EXPECT_EQ(markup().editor(), editor);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(editor->statusLabel()->text().isEmpty());
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(issues.isEmpty());
    EXPECT_EQ(activity, QList<bool>{true});
}

} // namespace

namespace {
TEST_F(MarkupCoordinatorTest, TypeWithoutAnEncoderIsRefusedBeforeTheEditorOpens) {
    const QString path = dir.filePath(QStringLiteral("moving.gif"));
    // The bytes are PNG under a .gif name, so a refusal that speaks of GIF follows the file's name
    // and not its content.
    ASSERT_TRUE(fixtures::writeImage(path, fixtures::solid(shotSize, shotColor), "png"));
    const struct {
        const char *language;
        QString text;
    } cases[] = {
        {"en-US", QStringLiteral("Markup can’t save GIF images, so it doesn’t open them.")},
        {"es-ES", QStringLiteral("Marcación no puede guardar imágenes GIF, así que no las abre.")},
        {"zh-Hans", QStringLiteral("标注无法保存 GIF 图片，因此不会打开。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(c.language)});
        // The list is emptied for each language, so the comparison below also proves that exactly
        // one issue was reported.
        issues.clear();
        markup().edit(QUrl::fromLocalFile(path));
        EXPECT_FALSE(markup().busy());
        EXPECT_EQ(markup().editor(), nullptr);
        EXPECT_EQ(issues, QStringList{c.text});
    }
    EXPECT_TRUE(activity.isEmpty()) << "no session started";
}
} // namespace
