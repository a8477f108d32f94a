#include "AnnotationEditor.h"
#include "AnnotationCanvas.h"
#include "ImageFixtures.h"
#include "Languages.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

constexpr QSize shotSize(1600, 1000);
const QColor shotColor(40, 160, 40);

QImage decode(const QString &path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

QByteArray formatOf(const QString &path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

constexpr int loadTimeoutMs = 60'000; // generous for a loaded machine; a load here takes milliseconds

class AnnotationEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override {
        editor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Writes a plain screenshot under the name and opens an editor on it, shown on screen.
    QString openShot(const QString &name, const char *format = "png") {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeImage(path, fixtures::solid(shotSize, shotColor), format));
        ShotResult<std::unique_ptr<AnnotationEditor>> created =
            AnnotationEditor::create(QUrl::fromLocalFile(path));
        EXPECT_TRUE(created);
        if (!created)
            return path;
        editor = created.takeValue();
        editor->onSaved = [this](const QUrl &url) { saved.append(url); };
        editor->onClose = [this] { ++closes; };
        editor->window()->show();
        EXPECT_TRUE(waitForLoad());
        return path;
    }

    // The image loads on a worker thread: waits until the load has ended, either way.
    bool waitForLoad() {
        return QTest::qWaitFor([this] { return !editor->isLoading(); }, loadTimeoutMs);
    }

    // Drags a pen line across the canvas between two points given as fractions of the shown image.
    void drawLine(QPointF from, QPointF to) {
        AnnotationCanvas *canvas = editor->canvas();
        const QRectF r = canvas->imageRect();
        const auto widget = [&](QPointF f) {
            return QPointF(r.left() + r.width() * f.x(), r.top() + r.height() * f.y()).toPoint();
        };
        QTest::mousePress(canvas, Qt::LeftButton, {}, widget(from));
        QTest::mouseMove(canvas, widget((from + to) / 2));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, widget(to));
    }

    QTemporaryDir dir;
    std::unique_ptr<AnnotationEditor> editor;
    QList<QUrl> saved;
    int closes = 0;
};

TEST_F(AnnotationEditorTest, OpensHiddenWithItsTitleSizeAndControlsAtTheirStart) {
    const QString path = dir.filePath(QStringLiteral("Shot 1.png"));
    ASSERT_TRUE(fixtures::writeImage(path, fixtures::solid(shotSize, shotColor)));
    ShotResult<std::unique_ptr<AnnotationEditor>> created =
        AnnotationEditor::create(QUrl::fromLocalFile(path));
    ASSERT_TRUE(created);
    editor = created.takeValue();
    // At first it loads: nothing can be drawn or saved yet, and the status says so.
    ASSERT_TRUE(editor->isLoading());
    EXPECT_EQ(editor->statusLabel()->text(), QStringLiteral("Loading image…"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->canvas()->isEnabled());
    EXPECT_FALSE(editor->toolButton(AnnotationTool::pen)->isEnabled());
    EXPECT_TRUE(editor->cancelButton()->isEnabled());
    int loads = 0;
    editor->onLoaded = [&] { ++loads; };
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(editor->loadError());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->canvas()->isEnabled());
    EXPECT_TRUE(editor->toolButton(AnnotationTool::pen)->isEnabled());

    QWidget *window = editor->window();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Markup · Shot 1.png"));
    EXPECT_EQ(window->size(), QSize(960, 680));
    EXPECT_EQ(window->minimumSize(), QSize(650, 420));
    EXPECT_EQ(editor->document().original().size(), shotSize);
    EXPECT_TRUE(editor->document().strokes().isEmpty());

    EXPECT_TRUE(editor->toolButton(AnnotationTool::pen)->isChecked());
    EXPECT_EQ(editor->toolButton(AnnotationTool::rectangle)->text(), QStringLiteral("Rectangle"));
    EXPECT_EQ(editor->widthSlider()->minimum(), 1);
    EXPECT_EQ(editor->widthSlider()->maximum(), 12);
    EXPECT_EQ(editor->widthSlider()->value(), 3);
    EXPECT_EQ(editor->widthSlider()->accessibleName(), QStringLiteral("Stroke width"));
    EXPECT_FALSE(editor->undoButton()->isEnabled());
    EXPECT_EQ(editor->undoButton()->toolTip(), QStringLiteral("Undo (Ctrl+Z)"));
    EXPECT_EQ(editor->saveButton()->toolTip(), QStringLiteral("Save (Ctrl+S)"));
    EXPECT_EQ(editor->cancelButton()->toolTip(), QStringLiteral("Cancel (Esc)"));
    EXPECT_EQ(editor->textField()->placeholderText(), QStringLiteral("Type text, then click the image"));
    EXPECT_TRUE(editor->statusLabel()->text().isEmpty());
}

TEST_F(AnnotationEditorTest, TheCanvasSpansTheWindowsWidthBetweenTheBars) {
    openShot(QStringLiteral("layout.png"));
    QWidget *window = editor->window();
    const QRect canvas = editor->canvas()->geometry();
    EXPECT_EQ(canvas.left(), 0);
    EXPECT_EQ(canvas.width(), window->width());
    const QRect undo = editor->undoButton()->geometry();
    EXPECT_LT(editor->undoButton()->mapTo(window, QPoint(undo.width(), 0)).x(), window->width() - 16);
    const QPoint save = editor->saveButton()->mapTo(window, QPoint(editor->saveButton()->width(), 0));
    EXPECT_EQ(save.x(), window->width() - 16);
    EXPECT_EQ(editor->textField()->mapTo(window, QPoint(0, 0)).x(), 16);
    EXPECT_EQ(editor->textField()->width(), window->width() - 32);
}

struct LanguageCase {
    const char *language;
    QStringList texts; // title, pen, arrow, rectangle, text, Undo, Cancel, Save, placeholder, slider
};

TEST_F(AnnotationEditorTest, ItsTextsFollowTheLanguage) {
    const QList<LanguageCase> cases = {
        {"es-ES",
         {QStringLiteral("Marcación · lang.png"), QStringLiteral("Lápiz"), QStringLiteral("Flecha"),
          QStringLiteral("Rectángulo"), QStringLiteral("Texto"), QStringLiteral("Deshacer"),
          QStringLiteral("Cancelar"), QStringLiteral("Guardar"), QStringLiteral("Escribe y pulsa la imagen"),
          QStringLiteral("Grosor")}},
        {"zh-Hans-CN",
         {QStringLiteral("标注 · lang.png"), QStringLiteral("画笔"), QStringLiteral("箭头"),
          QStringLiteral("矩形"), QStringLiteral("文字"), QStringLiteral("撤销"), QStringLiteral("取消"),
          QStringLiteral("保存"), QStringLiteral("输入文字后，在图片上点击放置"),
          QStringLiteral("线条粗细")}},
    };
    for (const LanguageCase &c : cases) {
        SCOPED_TRACE(c.language);
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(c.language)});
        openShot(QStringLiteral("lang.png"));
        const QStringList shown = {editor->window()->windowTitle(),
                                   editor->toolButton(AnnotationTool::pen)->text(),
                                   editor->toolButton(AnnotationTool::arrow)->text(),
                                   editor->toolButton(AnnotationTool::rectangle)->text(),
                                   editor->toolButton(AnnotationTool::text)->text(),
                                   editor->undoButton()->text(),
                                   editor->cancelButton()->text(),
                                   editor->saveButton()->text(),
                                   editor->textField()->placeholderText(),
                                   editor->widthSlider()->accessibleName()};
        EXPECT_EQ(shown, c.texts);
    }
    setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
}

TEST_F(AnnotationEditorTest, ADrawingOnTheCanvasIsSavedIntoTheFileAtTheMappedPlaceAndWidth) {
    const QString path = openShot(QStringLiteral("shot.png"));
    editor->changeColor(QColor(255, 0, 0));
    editor->widthSlider()->setValue(12); // 12 view points at the shown scale
    drawLine(QPointF(0.25, 0.5), QPointF(0.75, 0.5));
    ASSERT_EQ(editor->document().strokes().size(), 1);
    EXPECT_TRUE(editor->undoButton()->isEnabled());

    const qreal imagePixelsPerPoint = shotSize.width() / editor->canvas()->imageRect().width();
    const qreal halfWidth = 6 * imagePixelsPerPoint;
    ASSERT_GT(halfWidth, 6); // the image is shown reduced, so the line is wider in image pixels

    editor->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isSaving(); }, 60000));
    EXPECT_EQ(saved, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(editor->window()->isVisible());

    const QImage result = decode(path);
    ASSERT_EQ(result.size(), shotSize);
    const int y = shotSize.height() / 2;
    EXPECT_EQ(result.pixelColor(800, y), QColor(255, 0, 0));
    EXPECT_EQ(result.pixelColor(800, y + qFloor(halfWidth) - 2), QColor(255, 0, 0));
    EXPECT_EQ(result.pixelColor(800, y + qCeil(halfWidth) + 2), shotColor);
    EXPECT_EQ(result.pixelColor(800, y - qCeil(halfWidth) - 2), shotColor);
    EXPECT_EQ(result.pixelColor(300, y), shotColor); // the line starts at a quarter of the width
    EXPECT_EQ(result.pixelColor(1300, y), shotColor);
    EXPECT_EQ(result.pixelColor(420, y), QColor(255, 0, 0));
}

TEST_F(AnnotationEditorTest, TheFileKeepsItsOwnType) {
    const QString path = openShot(QStringLiteral("photo.jpg"), "jpeg");
    drawLine(QPointF(0.1, 0.1), QPointF(0.9, 0.9));
    editor->saveEditing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isSaving(); }, 60000));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(formatOf(path), QByteArray("jpeg"));
}

TEST_F(AnnotationEditorTest, CancelAndSavingWithoutStrokesLeaveTheFileUntouched) {
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "cancel");
        saved.clear();
        closes = 0;
        const QString path = openShot(QStringLiteral("same.png"));
        const QByteArray before = fixtures::readBytes(path);
        const QDateTime modified = QFileInfo(path).lastModified();
        if (!save)
            drawLine(QPointF(0.1, 0.1), QPointF(0.9, 0.9));
        (save ? editor->saveButton() : editor->cancelButton())->click();
        EXPECT_EQ(fixtures::readBytes(path), before);
        EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(editor->window()->isVisible());
        EXPECT_EQ(saved.size(), save ? 1 : 0); // a save with nothing to write is still reported
    }
}

TEST_F(AnnotationEditorTest, AFailedSaveShowsItsTextInRedAndKeepsTheEditorOpen) {
    struct FailCase {
        const char *name;
        std::function<void(const QString &)> breakIt;
        QString expected; // empty: the platform's text, whatever it says
    };
    const QList<FailCase> cases = {
        // GIF can be read here but not written: the file is never given another format.
        {"type that cannot be written", [](const QString &) {},
         QStringLiteral("Could not create the export")},
        {"folder gone", [](const QString &path) { QDir(QFileInfo(path).path()).removeRecursively(); }, {}},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.name);
        saved.clear();
        closes = 0;
        QDir(dir.path()).mkpath(QStringLiteral("sub"));
        // PNG bytes under a .gif name still load: the reader goes by the content.
        const QString path = openShot(QStringLiteral("sub/shot.gif"));
        ASSERT_TRUE(editor);
        c.breakIt(path);
        drawLine(QPointF(0.1, 0.1), QPointF(0.9, 0.9));
        editor->saveButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isSaving(); }, 60000));

        const QString status = editor->statusLabel()->text();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(status, c.expected);
        }
        EXPECT_FALSE(status.isEmpty());
        EXPECT_EQ(editor->statusLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_TRUE(editor->window()->isVisible());
        EXPECT_EQ(editor->document().strokes().size(), 1);
        EXPECT_TRUE(saved.isEmpty());
        EXPECT_EQ(closes, 0);

        // Cancel after a failed save closes without writing.
        editor->cancelEditing();
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(saved.isEmpty());
        QDir(dir.path()).mkpath(QStringLiteral("sub"));
    }
}

TEST_F(AnnotationEditorTest, UndoFollowsTheStrokesAndItsShortcutActsOnEveryPress) {
    openShot(QStringLiteral("undo.png"));
    QWidget *window = editor->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier); // disabled: nothing to undo
    EXPECT_TRUE(editor->document().strokes().isEmpty());
    EXPECT_FALSE(editor->undoButton()->isEnabled());

    for (int i = 0; i < 3; ++i)
        drawLine(QPointF(0.1 + 0.2 * i, 0.1), QPointF(0.2 + 0.2 * i, 0.5));
    ASSERT_EQ(editor->document().strokes().size(), 3);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->document().strokes().size(), 1);
    EXPECT_TRUE(editor->undoButton()->isEnabled());
    editor->undoButton()->click();
    EXPECT_TRUE(editor->document().strokes().isEmpty());
    EXPECT_FALSE(editor->undoButton()->isEnabled());
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(editor->document().strokes().isEmpty());
}

TEST_F(AnnotationEditorTest, SaveAndCancelHaveTheirKeys) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "Ctrl+S" : "Escape");
        saved.clear();
        closes = 0;
        const QString path = openShot(QStringLiteral("keys.png"));
        QWidget *window = editor->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        drawLine(QPointF(0.1, 0.5), QPointF(0.9, 0.5));
        if (save)
            QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        else
            QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isSaving(); }, 60000));
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(saved.size(), save ? 1 : 0);
        EXPECT_EQ(decode(path).pixelColor(800, 500) == shotColor, !save);
    }
}

TEST_F(AnnotationEditorTest, TheTextToolShowsTheFieldAndPlacesItsWordsOnEveryClick) {
    openShot(QStringLiteral("text.png"));
    QWidget *window = editor->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QLineEdit *field = editor->textField();
    EXPECT_FALSE(field->isVisible());
    const int canvasTop = editor->canvas()->geometry().top();

    editor->toolButton(AnnotationTool::text)->click();
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(editor->canvas()->geometry().top(), canvasTop); // the field's band was kept empty
    EXPECT_EQ(field->geometry().height(), 24);
    QTest::keyClicks(field, QStringLiteral("Hi"));
    EXPECT_EQ(editor->canvas()->text, QStringLiteral("Hi"));

    QTest::mouseClick(editor->canvas(), Qt::LeftButton, {}, editor->canvas()->imageRect().center().toPoint());
    QTest::mouseClick(editor->canvas(), Qt::LeftButton, {},
                      editor->canvas()->imageRect().center().toPoint() + QPoint(0, 40));
    ASSERT_EQ(editor->document().strokes().size(), 2);
    EXPECT_EQ(editor->document().strokes()[1].text, QStringLiteral("Hi"));
    EXPECT_EQ(field->text(), QStringLiteral("Hi"));
    EXPECT_TRUE(editor->undoButton()->isEnabled());

    editor->toolButton(AnnotationTool::arrow)->click();
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(editor->canvas()->tool, AnnotationTool::arrow);
    editor->changeTool(7); // no such tool
    EXPECT_EQ(editor->canvas()->tool, AnnotationTool::pen);
    EXPECT_TRUE(editor->toolButton(AnnotationTool::pen)->isChecked());
}

TEST_F(AnnotationEditorTest, TheWindowsCloseButtonClosesLikeCancelAndReportsOnce) {
    const QString path = openShot(QStringLiteral("close.png"));
    const QByteArray before = fixtures::readBytes(path);
    drawLine(QPointF(0.1, 0.1), QPointF(0.9, 0.9));
    editor->window()->close();
    editor->window()->close();
    editor->cancelEditing();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(editor->window()->isVisible());
    EXPECT_EQ(fixtures::readBytes(path), before);
}

// Only a URL that is not a local file is refused at once; a file that cannot be loaded opens the window,
// which then says why in red and lets nothing be drawn or saved.
TEST_F(AnnotationEditorTest, AFileThatCannotBeLoadedIsShownInTheWindowAndNothingCanBeSaved) {
    EXPECT_EQ(AnnotationEditor::create(QUrl(QStringLiteral("https://example.com/shot.png"))).error(),
              ShotError::unreadable);

    const QString garbage = dir.filePath(QStringLiteral("garbage.png"));
    ASSERT_TRUE(fixtures::writeBytes(garbage, QByteArray("not an image at all")));
    const QString oversized = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(oversized, QSize(40000, 10)));
    for (const QString &path : {dir.filePath(QStringLiteral("missing.png")), garbage, oversized}) {
        SCOPED_TRACE(path.toStdString());
        closes = 0;
        ShotResult<std::unique_ptr<AnnotationEditor>> created =
            AnnotationEditor::create(QUrl::fromLocalFile(path));
        ASSERT_TRUE(created);
        editor = created.takeValue();
        editor->onSaved = [this](const QUrl &url) { saved.append(url); };
        editor->onClose = [this] { ++closes; };
        editor->window()->show();
        ASSERT_TRUE(waitForLoad());
        EXPECT_EQ(editor->loadError(), std::optional(ShotError::unreadable));
        EXPECT_EQ(editor->statusLabel()->text(), QStringLiteral("A screenshot could not be read"));
        EXPECT_EQ(editor->statusLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_FALSE(editor->saveButton()->isEnabled());
        EXPECT_FALSE(editor->canvas()->isEnabled());
        QTest::keySequence(editor->window(), AnnotationEditor::saveKeys());
        editor->saveEditing();
        EXPECT_TRUE(saved.isEmpty());
        EXPECT_TRUE(editor->window()->isVisible());
        editor->cancelButton()->click();
        EXPECT_EQ(closes, 1);
    }
}

// Closing while the image still loads closes at once; the image decoded afterwards is dropped with the
// editor, which is never told about it.
TEST_F(AnnotationEditorTest, ClosingWhileTheImageLoadsIsSafe) {
    const QString path = dir.filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(fixtures::writeImage(path, fixtures::solid(QSize(4000, 3000), shotColor)));
    const QByteArray before = fixtures::readBytes(path);
    ShotResult<std::unique_ptr<AnnotationEditor>> created =
        AnnotationEditor::create(QUrl::fromLocalFile(path));
    ASSERT_TRUE(created);
    editor = created.takeValue();
    int loads = 0;
    editor->onLoaded = [&] { ++loads; };
    editor->onClose = [this] { ++closes; };
    editor->window()->show();
    ASSERT_TRUE(editor->isLoading()); // no event was handled yet: the result cannot have arrived
    editor->cancelButton()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(editor->window()->isVisible());
    editor.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(fixtures::readBytes(path), before);
}

} // namespace

namespace {
// Ctrl+Z pressed in the text field goes through the window's key routing (shortcut override, then the
// shortcut map): the field's own typing is undone first, and once it has nothing left to undo the key removes
// the last stroke.
TEST_F(AnnotationEditorTest, UndoKeyInTheTextFieldUndoesTheTypingFirstThenTheLastStroke) {
    openShot(QStringLiteral("typed.png"));
    QWidget *window = editor->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    editor->toolButton(AnnotationTool::text)->click();
    QLineEdit *field = editor->textField();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("Hi"));
    QTest::mouseClick(editor->canvas(), Qt::LeftButton, {}, editor->canvas()->imageRect().center().toPoint());
    field->setFocus(Qt::MouseFocusReason); // back to the field to type more
    ASSERT_EQ(editor->document().strokes().size(), 1);
    QTest::keyClicks(field, QStringLiteral(" there"));
    ASSERT_EQ(field->text(), QStringLiteral("Hi there"));

    // The field undoes its typing in its own steps; none of them touches the stroke.
    QStringList seen;
    while (field->isUndoAvailable()) {
        const QString before = field->text();
        QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_NE(field->text(), before) << "each press undoes some typing";
        EXPECT_EQ(editor->document().strokes().size(), 1) << field->text().toStdString();
        seen << field->text();
        ASSERT_LT(seen.size(), 20);
    }
    EXPECT_EQ(field->text(), QString()) << "all the typing is undone";
    EXPECT_TRUE(field->hasFocus());

    // Nothing of its own left to undo: the next press removes the stroke, and the field stays as it is.
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(editor->document().strokes().isEmpty());
    EXPECT_EQ(field->text(), QString());
}
} // namespace

// Saving runs away from the main thread: at once the window says it saves and takes no new strokes; the
// outcome follows, and a close asked for meanwhile waits for it, so the file is written whole.
TEST_F(AnnotationEditorTest, TheWindowShowsItSavesAndACloseWaitsForTheFile) {
    const QString path = openShot(QStringLiteral("busy.png"));
    drawLine(QPointF(0.1, 0.5), QPointF(0.9, 0.5));
    editor->saveButton()->click();
    ASSERT_TRUE(editor->isSaving());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->canvas()->isEnabled());
    EXPECT_FALSE(editor->undoButton()->isEnabled());
    EXPECT_EQ(editor->statusLabel()->text(), AnnotationEditor::savingText());
    editor->saveEditing(); // a second press while saving does nothing
    editor->undo();
    EXPECT_EQ(editor->document().strokes().size(), 1);

    editor->cancelEditing(); // the user closes the window mid-save
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(closes, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 60000));
    EXPECT_EQ(saved, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_FALSE(editor->window()->isVisible());
    EXPECT_NE(decode(path).pixelColor(800, 500), shotColor) << "the strokes are in the file";
}

// A save that fails after the user asked to close keeps the window open with the reason, so nothing is lost
// silently; the strokes are still there to retry.
TEST_F(AnnotationEditorTest, AFailedSaveThatACloseWaitedForStillShowsWhy) {
    QDir(dir.path()).mkpath(QStringLiteral("gone"));
    const QString path = openShot(QStringLiteral("gone/shot.png"));
    QDir(QFileInfo(path).path()).removeRecursively();
    drawLine(QPointF(0.1, 0.5), QPointF(0.9, 0.5));
    editor->saveButton()->click();
    editor->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isSaving(); }, 60000));
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_NE(editor->statusLabel()->text(), AnnotationEditor::savingText());
    EXPECT_FALSE(editor->statusLabel()->text().isEmpty());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->canvas()->isEnabled());
    EXPECT_EQ(editor->document().strokes().size(), 1);
    editor->cancelEditing();
    EXPECT_EQ(closes, 1);
}

TEST(AnnotationEditorTexts, SavingAndLoadingInThreeLanguages) {
    const struct {
        const char *language;
        QString saving, loading;
    } cases[] = {{"en-US", QStringLiteral("Saving…"), QStringLiteral("Loading image…")},
                 {"es-ES", QStringLiteral("Guardando…"), QStringLiteral("Cargando imagen…")},
                 {"zh-Hans", QStringLiteral("正在保存…"), QStringLiteral("正在读取图片…")}};
    for (const auto &c : cases) {
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(c.language)});
        EXPECT_EQ(AnnotationEditor::savingText(), c.saving) << c.language;
        EXPECT_EQ(AnnotationEditor::loadingText(), c.loading) << c.language;
    }
    setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
}
