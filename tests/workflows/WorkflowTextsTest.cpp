/*
 * Builds the preview, Recent and comparison views once per language and compares the texts their
 * widgets expose with tables of expected strings. A test fills the shelf, then hands compare() a
 * factory and a table; compare() switches the language override, has the factory build a new view
 * and looks up each row through shown(). The language must be set before the view is built,
 * because the texts are expected in the language of that moment. Window titles are checked apart,
 * through a WorkflowWindows owner, since the bare views have no such window.
 */
#include "ComparisonView.h"
#include "FocusPreview.h"
#include "FocusPreviewView.h"
#include "Languages.h"
#include "RecentView.h"
#include "WorkflowFixture.h"
#include "WorkflowWindows.h"

#include <QAbstractButton>
#include <QLabel>

// Every text of the preview, Recent and comparison windows and the workflow window titles, in English,
// Spanish and Chinese, as the widgets show it. Keys are in their Linux form.
namespace {
// One expected text in three languages. The last character of name picks the property:
// "pinButton@" reads the accessible name of pinButton, "removeButton^" its tooltip, and a plain
// name the visible label or button text.
struct Texts {
    const char *name; // object name; "name@" its accessible name, "name^" its tooltip
    QString en, es, zh;
};

// Returns the text that one table row refers to. A missing widget or one without text yields a
// "<...>" marker instead of a crash, so the failed comparison prints which name was wrong. The
// name must not be empty, because its last character is read first.
QString shown(const QWidget *root, QString name) {
    const QChar kind = name.back();
    if (kind == u'@' || kind == u'^')
        name.chop(1);
    // findChild() searches only below root, so root's own object name is compared first. Otherwise
    // a row naming the view itself would count as missing.
    const QWidget *widget = root->objectName() == name ? root : root->findChild<QWidget *>(name);
    if (!widget)
        return QStringLiteral("<missing %1>").arg(name);
    if (kind == u'@')
        return widget->accessibleName();
    if (kind == u'^')
        return widget->toolTip();
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QStringLiteral("<no text in %1>").arg(name);
}

class WorkflowTextsTest : public WorkflowFixture {
protected:
    // Puts English back after each test, also when an assertion ended it early, so the language
    // left by the last loop pass does not leak into tests that expect English.
    ~WorkflowTextsTest() override { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }

    // Checks the whole table in the three languages. The view is built anew on each pass, after
    // the override is set; prepare, if given, then brings it into the state whose texts are
    // wanted. Changes a test makes to the shelf persist between calls.
    void compare(const std::function<std::unique_ptr<QWidget>()> &make, const QList<Texts> &table,
                 const std::function<void(QWidget *)> &prepare = {}) {
        for (const char *language : {"en-US", "es-ES", "zh-Hans-CN"}) {
            SCOPED_TRACE(language);
            setPreferredLanguagesOverride(QStringList{QString::fromLatin1(language)});
            const std::unique_ptr<QWidget> view = make();
            if (prepare)
                prepare(view.get());
            for (const Texts &t : table) {
                // Two letters are enough to tell the tags apart: "en-US" has 'n' in second place,
                // "es-ES" fails that but starts with 'e', and "zh-Hans-CN" fails both and takes
                // the Chinese text.
                const QString expected = language[1] == 'n' ? t.en : language[0] == 'e' ? t.es : t.zh;
                EXPECT_EQ(shown(view.get(), QString::fromLatin1(t.name)), expected) << t.name;
            }
        }
    }
};

// Runs three tables over one shelf: a card that is not pinned, the same card pinned, and a session
// without images. The order matters, because the first table expects "Pin" and the toggle after it
// changes what later views show.
TEST_F(WorkflowTextsTest, PreviewWindow) {
    makeShelf({"a.png"});
    const QList<Texts> table{
        {"previousButton@", "Previous image", "Imagen anterior", "上一张"},
        {"nextButton@", "Next image", "Imagen siguiente", "下一张"},
        {"loadingLabel", "Loading original…", "Cargando…", "正在读取原图…"},
        {"copyImageButton", "Copy image", "Copiar imagen", "复制图片"},
        {"copyTextButton", "Copy text", "Copiar texto", "复制文字"},
        {"markupButton@", "Markup", "Marcación", "标注"},
        {"markupButton^", "Markup · Ctrl+E", "Marcación · Ctrl+E", "标注 · Ctrl+E"},
        {"pinButton@", "Pin", "Fijar", "固定"},
        {"moreButton@", "More", "Más", "更多"},
        {"removeButton^", "Remove · Delete", "Quitar · Suprimir", "移除 · Delete"},
        {"removeButton@", "Remove", "Quitar", "移除"},
        {"undoButton@", "Undo", "Deshacer", "撤销"},
        {"closeButton", "Close", "Cerrar", "关闭"},
        {"footer", "← → switch · Ctrl+C copy · Ctrl+E markup · Esc close",
         "← → cambiar · Ctrl+C copiar · Ctrl+E anotar · Esc cerrar",
         "← → 切换 · Ctrl+C 复制 · Ctrl+E 标注 · Esc 关闭"},
    };
    compare(
        [this]() -> std::unique_ptr<QWidget> {
            return std::make_unique<FocusPreviewView>(new FocusPreview(*line, line->liveItems()), *line,
                                                      std::function<void()>{});
        },
        table);
    const QList<Texts> pinned{
        {"pinButton@", "Unpin", "Desfijar", "取消固定"},
    };
    // The view built next reads the pinned state from the shelf, so the same button must now offer
    // the opposite action.
    line->togglePin({line->liveItems()[0].id});
    compare(
        [this]() -> std::unique_ptr<QWidget> {
            return std::make_unique<FocusPreviewView>(new FocusPreview(*line, line->liveItems()), *line,
                                                      std::function<void()>{});
        },
        pinned);
    // The session gets an empty list although the shelf still holds a.png, so the empty texts
    // depend on the session and not on the shelf. The counter reads the same in the three
    // languages.
    const QList<Texts> empty{
        {"fileName", "No image", "Sin imagen", "没有图片"},
        {"counter", "0 / 0", "0 / 0", "0 / 0"},
        {"empty", "No screenshots left in this preview", "No quedan capturas", "本次预览的截图已全部移除"},
    };
    compare(
        [this]() -> std::unique_ptr<QWidget> {
            return std::make_unique<FocusPreviewView>(new FocusPreview(*line, {}), *line,
                                                      std::function<void()>{});
        },
        empty);
}

// One Recent entry and no hanging cards. The entry supplies the row with its hang and remove
// buttons, and the emptyState text can still be checked beside it because shown() reads the text
// without asking whether the widget is visible.
TEST_F(WorkflowTextsTest, RecentWindow) {
    makeShelf({}, {"r.png"});
    const QList<Texts> table{
        {"heading", "Recently taken down", "Capturas recientes", "最近收下"},
        {"subtitle", "Up to 50 screenshots · 7 days. Drag out to keep a copy.",
         "Hasta 50 capturas · 7 días. Arrastra para guardar una copia.",
         "最多保留 50 张、7 天。拖出可保存副本。"},
        {"undoButton", "Undo", "Deshacer", "撤销"},
        {"emptyState", "Nothing taken down yet", "Todavía no hay capturas", "还没有收下的截图"},
        {"hangAgainButton", "Hang again", "Colgar de nuevo", "重新挂起"},
        {"removeButton^", "Remove", "Quitar", "移除"},
        {"removeButton@", "Remove", "Quitar", "移除"},
        {"footer", "Pinned screenshots stay on the line.", "Las capturas fijadas permanecen en la cuerda.",
         "固定的截图会一直留在晾衣绳上。"},
    };
    compare(
        [this]() -> std::unique_ptr<QWidget> {
            return std::make_unique<RecentView>(*line, RecentColumns{175, 16});
        },
        table);
}

// Needs no shelf, since the view takes two decoded images directly. The divider button is clicked
// in each new view before its texts are read, so the slider and canvas are checked with the
// divider chosen.
TEST_F(WorkflowTextsTest, ComparisonWindow) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QList<Texts> table{
        {"modePicker@", "Comparison mode", "Modo de comparación", "比较方式"},
        {"sideBySideButton", "Side by side", "En paralelo", "并排查看"},
        {"dividerButton", "Divider", "Divisor", "分界线比较"},
        {"originalsCaption", "Original images", "Imágenes originales", "原始截图"},
        {"sliderCaption", "Drag the divider", "Arrastra el divisor", "拖动分界线"},
        {"dividerSlider@", "Divider position", "Posición del divisor", "分界线位置"},
        {"comparisonCanvas@", "Comparison divider", "Divisor de comparación", "比较分界线"},
    };
    compare(
        [&]() -> std::unique_ptr<QWidget> {
            return std::make_unique<ComparisonView>(image, image, QStringList{"a.png", "b.png"});
        },
        table,
        [](QWidget *view) { view->findChild<QAbstractButton *>(QStringLiteral("dividerButton"))->click(); });
}

// Creates a new owner on each pass, so no window carries a title over from the previous language.
// Two cards are hung because a comparison takes exactly two.
TEST_F(WorkflowTextsTest, WindowTitles) {
    makeShelf({"a.png", "b.png"});
    const struct {
        const char *language;
        QString preview, compare, recent;
    } cases[] = {
        {"en-US", "Screenshot preview", "Compare screenshots", "Recently taken down"},
        {"es-ES", "Vista previa", "Comparar capturas", "Capturas recientes"},
        {"zh-Hans-CN", "截图预览", "截图比较", "最近收下"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        setPreferredLanguagesOverride(QStringList{QString::fromLatin1(c.language)});
        WorkflowWindows owner(*line);
        owner.preview(line->liveItems());
        owner.showComparison(line->liveItems());
        owner.showRecent();
        // The preview and Recent windows exist as soon as their calls return, but the comparison
        // opens only after its images are decoded. Stopping here on a timeout also keeps the lines
        // below from using a null window.
        ASSERT_TRUE(waitUntil([&] { return owner.window(WorkflowWindows::compareKey) != nullptr; }));
        EXPECT_EQ(owner.window(WorkflowWindows::previewKey)->windowTitle(), c.preview);
        EXPECT_EQ(owner.window(WorkflowWindows::compareKey)->windowTitle(), c.compare);
        EXPECT_EQ(owner.window(WorkflowWindows::recentKey)->windowTitle(), c.recent);
    }
}
} // namespace
