#include "AnnotationEditor.h"

#include "AnnotationCanvas.h"
#include "BackgroundThread.h"
#include "Languages.h"
#include "Log.h"
#include "MainThread.h"
#include "ShotExport.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Layout of the window, in points.
constexpr int edgeMargin = 16;
constexpr int bottomMargin = 12;
constexpr int barSpacing = 12;
constexpr int rowSpacing = 8;
constexpr int textFieldHeight = 24;
constexpr int colorWellWidth = 40;
constexpr int widthSliderWidth = 90;
constexpr int swatchInset = 6;

QColor errorTextColor() {
    return QColor(Qt::red);
}

QString toolTitle(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::pen:
        return localized(QStringLiteral("Pen"), QStringLiteral("Lápiz"), QStringLiteral("画笔"));
    case AnnotationTool::arrow:
        return localized(QStringLiteral("Arrow"), QStringLiteral("Flecha"), QStringLiteral("箭头"));
    case AnnotationTool::rectangle:
        return localized(QStringLiteral("Rectangle"), QStringLiteral("Rectángulo"), QStringLiteral("矩形"));
    case AnnotationTool::text:
        return localized(QStringLiteral("Text"), QStringLiteral("Texto"), QStringLiteral("文字"));
    }
    return {};
}

// A label that shortens its text in the middle when the text is wider than the label; text() keeps it whole.
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

} // namespace

QString markupWindowTitle(const QUrl &url) {
    return localized(QStringLiteral("Markup"), QStringLiteral("Marcación"), QStringLiteral("标注")) +
           QStringLiteral(" · ") + QFileInfo(url.toLocalFile()).fileName();
}

ShotResult<std::unique_ptr<AnnotationEditor>> AnnotationEditor::create(const QUrl &url) {
    if (!url.isLocalFile()) {
        qCWarning(lcWorkflows) << "markup: open: not a local file:" << url;
        return ShotError::unreadable;
    }
    std::unique_ptr<AnnotationEditor> editor(new AnnotationEditor(url));
    editor->load();
    return editor;
}

AnnotationEditor::AnnotationEditor(QUrl url)
    : m_url(std::move(url))
    , m_document(m_url.toLocalFile(), QImage())
    , m_window(std::make_unique<QWidget>()) {
    buildWindow();
    setLoading(true);
}

QString AnnotationEditor::loadingText() {
    return localized(QStringLiteral("Loading image…"), QStringLiteral("Cargando imagen…"),
                     QStringLiteral("正在读取图片…"));
}

// The worker decodes the full-size image and makes the smaller copy the canvas shows, no larger than the
// screen in device pixels; the window takes both when it is still there.
void AnnotationEditor::load() {
    QSize screenPixels(3840, 2160);
    if (QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen())
        screenPixels = (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
    BackgroundThread::run(
        this,
        [path = m_document.path(), screenPixels]() -> ShotResult<std::pair<QImage, QImage>> {
            ShotResult<QImage> image = ShotExport::loadImage(path);
            if (!image)
                return image.error();
            QImage original = image.takeValue();
            QImage shown;
            if (original.width() > screenPixels.width() || original.height() > screenPixels.height())
                shown = original.scaled(screenPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return std::pair{std::move(original), std::move(shown)};
        },
        [](AnnotationEditor &editor, ShotResult<std::pair<QImage, QImage>> result) {
            editor.loaded(std::move(result));
        });
}

void AnnotationEditor::loaded(ShotResult<std::pair<QImage, QImage>> result) {
    m_loading = false;
    if (!result) {
        m_loadError = result.error();
        qCWarning(lcWorkflows) << "markup: open: the image could not be loaded:" << m_url;
        showError(shotErrorDescription(result.error()));
    } else {
        auto [original, shown] = result.takeValue();
        m_document = AnnotationDocument(m_url.toLocalFile(), std::move(original));
        m_canvas->setShownSource(std::move(shown));
        setLoading(false);
    }
    if (onLoaded)
        onLoaded();
}

void AnnotationEditor::setLoading(bool loading) {
    m_saveButton->setEnabled(!loading);
    m_topBar->setEnabled(!loading);
    m_textField->setEnabled(!loading);
    m_canvas->setEnabled(!loading);
    m_status->setPalette(m_window->palette());
    m_status->setText(loading ? loadingText() : QString());
    m_status->setToolTip({});
}

void AnnotationEditor::showError(const QString &description) {
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, errorTextColor());
    m_status->setPalette(palette);
    m_status->setText(description);
    m_status->setToolTip(description);
}

AnnotationEditor::~AnnotationEditor() {
    // The window goes first and must not report its last events to an editor being torn down.
    m_window->removeEventFilter(this);
    m_textField->removeEventFilter(this);
    m_window.reset();
}

void AnnotationEditor::buildWindow() {
    QWidget *window = m_window.get();
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setWindowTitle(markupWindowTitle(m_url));
    window->setMinimumSize(minimumContentSize);
    window->resize(contentSize);
    window->installEventFilter(this);

    m_canvas = new AnnotationCanvas(m_document, window);
    m_canvas->onChange = MainThread::guarded(this, [](AnnotationEditor &editor) {
        editor.m_undoButton->setEnabled(!editor.m_document.strokes().isEmpty());
    });

    m_textField = new QLineEdit(window);
    m_textField->setPlaceholderText(localized(QStringLiteral("Type text, then click the image"),
                                              QStringLiteral("Escribe y pulsa la imagen"),
                                              QStringLiteral("输入文字后，在图片上点击放置")));
    m_textField->setFixedHeight(textFieldHeight);
    QSizePolicy fieldPolicy = m_textField->sizePolicy();
    fieldPolicy.setRetainSizeWhenHidden(true); // the band stays empty while another tool is chosen
    m_textField->setSizePolicy(fieldPolicy);
    m_textField->setVisible(false);
    m_textField->installEventFilter(this);
    connect(m_textField, &QLineEdit::textChanged, this, [this](const QString &text) { changeText(text); });
    connect(m_textField, &QLineEdit::returnPressed, this, [this] { changeText(m_textField->text()); });

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, edgeMargin, 0, bottomMargin);
    layout->setSpacing(rowSpacing);
    m_topBar = buildTopBar();
    layout->addWidget(m_topBar);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(edgeMargin, 0, edgeMargin, 0);
    fieldRow->addWidget(m_textField);
    layout->addLayout(fieldRow);
    layout->addWidget(m_canvas, 1);
    layout->addWidget(buildBottomBar());
    addShortcuts();

    if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

QWidget *AnnotationEditor::buildTopBar() {
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(edgeMargin, 0, edgeMargin, 0);
    row->setSpacing(barSpacing);

    // The tool selector: one choice among segments in tool order.
    auto *segments = new QWidget;
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    auto *group = new QButtonGroup(segments);
    group->setExclusive(true);
    for (AnnotationTool tool : allAnnotationTools) {
        auto *button = new QToolButton;
        button->setText(toolTitle(tool));
        button->setCheckable(true);
        button->setChecked(tool == AnnotationTool::pen);
        group->addButton(button, annotationToolRaw(tool));
        segmentRow->addWidget(button);
        m_toolButtons.append(button);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { changeTool(id); });
    row->addWidget(segments);

    m_colorWell = new QToolButton;
    m_colorWell->setFixedWidth(colorWellWidth);
    m_colorWell->setAccessibleName(
        localized(QStringLiteral("Color"), QStringLiteral("Color"), QStringLiteral("颜色")));
    connect(m_colorWell, &QToolButton::clicked, this, [this] {
        auto *dialog = new QColorDialog(m_canvas->color, m_window.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QColorDialog::colorSelected, this,
                [this](const QColor &color) { changeColor(color); });
        dialog->open();
    });
    row->addWidget(m_colorWell);
    showColorInWell();

    row->addWidget(
        new QLabel(localized(QStringLiteral("Width"), QStringLiteral("Grosor"), QStringLiteral("粗细"))));
    m_widthSlider = new QSlider(Qt::Horizontal);
    m_widthSlider->setRange(minimumStrokeWidth, maximumStrokeWidth);
    m_widthSlider->setValue(qRound(AnnotationCanvas::initialStrokeWidth));
    m_widthSlider->setFixedWidth(widthSliderWidth);
    m_widthSlider->setAccessibleName(
        localized(QStringLiteral("Stroke width"), QStringLiteral("Grosor"), QStringLiteral("线条粗细")));
    connect(m_widthSlider, &QSlider::valueChanged, this, [this](int value) { changeWidth(value); });
    row->addWidget(m_widthSlider);

    m_undoButton = new QPushButton(
        localized(QStringLiteral("Undo"), QStringLiteral("Deshacer"), QStringLiteral("撤销")));
    m_undoButton->setAutoDefault(false);
    m_undoButton->setEnabled(false);
    connect(m_undoButton, &QPushButton::clicked, this, [this] { undo(); });
    row->addWidget(m_undoButton);
    row->addStretch(1);
    return bar;
}

QWidget *AnnotationEditor::buildBottomBar() {
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(edgeMargin, 0, edgeMargin, 0);
    row->setSpacing(barSpacing);

    m_status = new StatusLabel;
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_status, 1);

    m_cancelButton = new QPushButton(
        localized(QStringLiteral("Cancel"), QStringLiteral("Cancelar"), QStringLiteral("取消")));
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelEditing(); });
    row->addWidget(m_cancelButton);

    m_saveButton =
        new QPushButton(localized(QStringLiteral("Save"), QStringLiteral("Guardar"), QStringLiteral("保存")));
    m_saveButton->setAutoDefault(false);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveEditing(); });
    row->addWidget(m_saveButton);
    return bar;
}

void AnnotationEditor::addShortcuts() {
    // Shortcuts act at once on every press; a button's own shortcut would only animate a click, and presses
    // in quick succession would fold into one.
    const auto add = [this](QKeySequence keys, QPushButton *button, void (AnnotationEditor::*action)()) {
        auto *shortcut = new QShortcut(keys, m_window.get());
        connect(shortcut, &QShortcut::activated, this, [this, button, action] {
            if (button->isEnabled())
                (this->*action)();
        });
        button->setToolTip(button->text() + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                           QLatin1Char(')'));
    };
    add(undoKeys(), m_undoButton, &AnnotationEditor::undo);
    add(cancelKeys(), m_cancelButton, &AnnotationEditor::cancelEditing);
    add(saveKeys(), m_saveButton, &AnnotationEditor::saveEditing);
}

QAbstractButton *AnnotationEditor::toolButton(AnnotationTool tool) const {
    return m_toolButtons.value(annotationToolRaw(tool));
}

void AnnotationEditor::showColorInWell() {
    const int side = m_colorWell->fontMetrics().height();
    QPixmap swatch(colorWellWidth - swatchInset * 2, side);
    swatch.fill(m_canvas->color);
    m_colorWell->setIcon(QIcon(swatch));
    m_colorWell->setIconSize(swatch.size());
}

void AnnotationEditor::changeTool(int index) {
    const AnnotationTool tool = annotationToolFromRaw(index).value_or(AnnotationTool::pen);
    m_canvas->tool = tool;
    if (QAbstractButton *button = toolButton(tool); button && !button->isChecked())
        button->setChecked(true);
    const bool forText = tool == AnnotationTool::text;
    m_textField->setVisible(forText);
    if (forText)
        m_textField->setFocus(Qt::OtherFocusReason);
}

void AnnotationEditor::changeColor(const QColor &color) {
    if (!color.isValid())
        return;
    m_canvas->color = color;
    showColorInWell();
}

void AnnotationEditor::changeWidth(int width) {
    m_canvas->strokeWidth = width;
}

void AnnotationEditor::changeText(const QString &text) {
    m_canvas->text = text;
}

void AnnotationEditor::undo() {
    if (m_saving)
        return; // the strokes being saved stay as they are
    m_canvas->undo();
}

void AnnotationEditor::cancelEditing() {
    m_window->close();
}

QString AnnotationEditor::savingText() {
    return localized(QStringLiteral("Saving…"), QStringLiteral("Guardando…"), QStringLiteral("正在保存…"));
}

void AnnotationEditor::saveEditing() {
    if (m_saving || m_loading || m_loadError)
        return;
    if (m_document.strokes().isEmpty()) { // nothing to write: reported as saved at once
        saved({});
        return;
    }
    setSaving(true);
    // The worker renders, encodes and commits on copies of the document; the editor only hears the outcome.
    m_document.saveAsync(this, [this](WriteStatus status) { saved(status); });
}

void AnnotationEditor::setSaving(bool saving) {
    m_saving = saving;
    m_saveButton->setEnabled(!saving);
    m_topBar->setEnabled(!saving);
    m_textField->setEnabled(!saving);
    m_canvas->setEnabled(!saving);
    if (saving) {
        m_status->setPalette(m_window->palette());
        m_status->setText(savingText());
        m_status->setToolTip({});
    }
}

void AnnotationEditor::saved(const WriteStatus &status) {
    const bool closeAsked = std::exchange(m_closeAfterSave, false);
    if (m_saving)
        setSaving(false);
    if (!status) {
        const QString description = status.description();
        qCWarning(lcWorkflows) << "markup: save failed:" << m_document.path() << description;
        showError(description);
        if (closeAsked) // the window stays: the user learns that nothing was written
            qCInfo(lcWorkflows) << "markup: kept open after a failed save that a close waited for";
        return;
    }
    m_status->clear();
    if (onSaved)
        onSaved(m_url);
    m_window->close();
}

bool AnnotationEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        if (m_saving) { // closes once the file is written whole (or shows why it was not)
            m_closeAfterSave = true;
            event->ignore();
            return true;
        }
        windowWillClose();
    }
    // While the text field has typing of its own to undo, Ctrl+Z undoes that typing first; once it has
    // none, the key reaches the window's undo, which removes the last stroke.
    if (watched == m_textField && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent *>(event)->keyCombination() == undoKeys()[0] && !m_textField->isUndoAvailable())
        return true; // not accepted: the window's undo shortcut runs

    return QObject::eventFilter(watched, event);
}

void AnnotationEditor::windowWillClose() {
    if (m_closed)
        return;
    m_closed = true;
    if (onClose)
        onClose();
}
