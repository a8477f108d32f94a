/*
 * Builds the preview window's content and keeps it in step with two models, the FocusPreview
 * session and the Line behind it. The constructor creates the widgets mostly without text and
 * connects them; refresh() then sets texts, enabled states and the visible page from the models. A
 * click changes a model, the model's signal leads back to refresh(), and no handler updates the
 * widgets itself. Keyboard shortcuts click the matching buttons, so the enabled state set in
 * refresh() governs mouse and keyboard alike.
 */
#include "FocusPreviewView.h"

#include "FocusPreview.h"
#include "Languages.h"
#include "Line.h"
#include "Shortcuts.h"
#include "UnavailableLabel.h"
#include "WorkflowGlyphs.h"

#include <QBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>

namespace {
constexpr int outerPadding = 16;
constexpr int rowSpacing = 12;
constexpr int imagePadding = 20;
constexpr int footerBottomPadding = 12;
constexpr QSize minimumContentSize(660, 440);

// The decoded image, scaled to fit with its aspect ratio kept.
class PreviewImage : public QWidget {
public:
    explicit PreviewImage(const FocusPreview &preview)
        : m_preview(preview) {
        setObjectName(QStringLiteral("previewImage"));
    }

protected:
    // Leaves the padding free on all four sides: a widget of 700 × 500 gives the image a box of
    // 660 × 460.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        paintFitted(painter, m_preview.image(),
                    QRectF(rect()).adjusted(imagePadding, imagePadding, -imagePadding, -imagePadding));
    }

private:
    // The image is read from here at paint time and not stored in the widget, so a new image needs
    // just an update() to appear. The session has to exist for as long as this widget can be
    // painted.
    const FocusPreview &m_preview;
};

QLabel *unavailableLabel(const QString &name, WorkflowGlyph glyph) {
    auto *label = new UnavailableLabel(glyph);
    label->setObjectName(name);
    return label;
}

// Joins a control's title and its shortcut for a tooltip. The keys are passed in as Mac symbols
// such as ⌘E and go through shortcutText() before they are shown.
QString helpTag(const QString &title, const QString &glyphs) {
    return title + QStringLiteral(" · ") + shortcutText(glyphs);
}

// Names what a click would do, not the present state: a pinned shot gives "Unpin".
QString pinTitle(bool pinned) {
    return pinned ? localized(QStringLiteral("Unpin"), QStringLiteral("Desfijar"), QStringLiteral("取消固定"))
                  : localized(QStringLiteral("Pin"), QStringLiteral("Fijar"), QStringLiteral("固定"));
}
} // namespace

// The footer text while Line has no message. Both shortcuts are filled in by one arg() call, which
// replaces %1 and %2 in a single pass, so each translation must keep both markers.
QString FocusPreviewView::shortcutHint() {
    const QString copy = shortcutText(QStringLiteral("⌘C"));
    const QString markup = shortcutText(QStringLiteral("⌘E"));
    return localized(QStringLiteral("← → switch · %1 copy · %2 markup · Esc close"),
                     QStringLiteral("← → cambiar · %1 copiar · %2 anotar · Esc cerrar"),
                     QStringLiteral("← → 切换 · %1 复制 · %2 标注 · Esc 关闭"))
        .arg(copy, markup);
}

FocusPreviewView::FocusPreviewView(FocusPreview *preview, Line &line, std::function<void()> close,
                                   ShotMenuBuilder menuBuilder, QWidget *parent)
    : QWidget(parent)
    , m_preview(preview)
    , m_line(&line)
    , m_close(std::move(close))
    , m_menuBuilder(std::move(menuBuilder)) {
    // Hands the session to this widget, which deletes it along with its other children. The caller
    // must not delete it separately or keep using it after the view is gone.
    m_preview->setParent(this);
    setObjectName(QStringLiteral("focusPreviewView"));
    setMinimumSize(minimumContentSize);
    setFocusPolicy(Qt::StrongFocus);
    const QColor ink = palette().color(QPalette::ButtonText);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    header->setSpacing(rowSpacing);
    m_previous = new QToolButton;
    m_previous->setObjectName(QStringLiteral("previousButton"));
    m_previous->setIcon(workflowIcon(WorkflowGlyph::chevronLeft, ink));
    m_previous->setAutoRaise(true);
    m_counter = new QLabel;
    m_counter->setObjectName(QStringLiteral("counter"));
    m_next = new QToolButton;
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setIcon(workflowIcon(WorkflowGlyph::chevronRight, ink));
    m_next->setAutoRaise(true);
    m_fileName = new QLabel;
    m_fileName->setObjectName(QStringLiteral("fileName"));
    // For a label that can be selected by mouse, Qt also sets a click focus policy in this call,
    // so the focus policy has to be set after it; the other way round, a click on the name would
    // take the focus.
    m_fileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fileName->setFocusPolicy(Qt::NoFocus); // Ctrl+C copies the image, not the name
    QFont headline = m_fileName->font();
    headline.setBold(true);
    m_fileName->setFont(headline);
    // With its size hint ignored, a long file name cannot widen the window. The stretch factor
    // given to the label in the header lets it take the space the other widgets leave.
    m_fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_fileName->setAlignment(Qt::AlignCenter);
    m_dimensions = new QLabel;
    m_dimensions->setObjectName(QStringLiteral("dimensions"));
    m_dimensions->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_previous);
    header->addWidget(m_counter);
    header->addWidget(m_next);
    header->addWidget(m_fileName, 1);
    header->addWidget(m_dimensions);
    column->addLayout(header);

    auto *topRule = new QFrame;
    topRule->setFrameShape(QFrame::HLine);
    column->addWidget(topRule);

    m_content = new QStackedWidget;
    m_content->setObjectName(QStringLiteral("content"));
    // Without this the stack would not paint its own background, and the darker Window colour set
    // below would not show.
    m_content->setAutoFillBackground(true);
    QPalette underPage = m_content->palette();
    // 100 would leave the colour as it is; 112 makes it slightly darker, which sets the image area
    // off from the bars above and below.
    underPage.setColor(QPalette::Window, palette().color(QPalette::Window).darker(112));
    m_content->setPalette(underPage);
    m_imagePage = new PreviewImage(*m_preview);
    m_issue = unavailableLabel(QStringLiteral("issue"), WorkflowGlyph::warning);
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("loading"));
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch();
    auto *spinner = new QProgressBar;
    // An empty range turns the bar into a busy indicator, as the decode reports no progress.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(200);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *loadingLabel = new QLabel(localized(QStringLiteral("Loading original…"),
                                              QStringLiteral("Cargando…"), QStringLiteral("正在读取原图…")));
    loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    loadingColumn->addWidget(loadingLabel, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_empty = unavailableLabel(QStringLiteral("empty"), WorkflowGlyph::photo);
    // The order matters: refresh() selects the loading page by its index, 2, since no member keeps
    // a pointer to it. A page inserted before it would shift that index; the other three are
    // selected by pointer.
    m_content->addWidget(m_imagePage);
    m_content->addWidget(m_issue);
    m_content->addWidget(loading);
    m_content->addWidget(m_empty);
    column->addWidget(m_content, 1);

    auto *bottomRule = new QFrame;
    bottomRule->setFrameShape(QFrame::HLine);
    column->addWidget(bottomRule);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    bar->setSpacing(rowSpacing);
    // Adds the new button to the bar at once, so the order of the calls below is the order on
    // screen. With TabFocus the buttons can be reached by keyboard, but a mouse click does not
    // move the focus to them.
    const auto button = [&](const QString &name) {
        auto *b = new QPushButton;
        b->setObjectName(name);
        b->setFocusPolicy(Qt::TabFocus);
        bar->addWidget(b);
        return b;
    };
    m_copyImage = button(QStringLiteral("copyImageButton"));
    m_copyText = button(QStringLiteral("copyTextButton"));
    m_markup = button(QStringLiteral("markupButton"));
    m_markup->setIcon(workflowIcon(WorkflowGlyph::pencil, ink));
    m_pin = button(QStringLiteral("pinButton"));
    m_more = new QToolButton;
    m_more->setObjectName(QStringLiteral("moreButton"));
    m_more->setIcon(workflowIcon(WorkflowGlyph::ellipsis, ink));
    m_more->setPopupMode(QToolButton::InstantPopup);
    // Stays empty until it is about to open, when fillMoreMenu() fills it for the shot shown at
    // that moment.
    m_more->setMenu(new QMenu(m_more));
    bar->addWidget(m_more);
    m_remove = button(QStringLiteral("removeButton"));
    m_remove->setIcon(workflowIcon(WorkflowGlyph::trash, ink));
    m_undo = button(QStringLiteral("undoButton"));
    m_undo->setIcon(workflowIcon(WorkflowGlyph::undo, ink));
    // Takes up the free width, which puts the close button at the far end, away from the commands
    // that act on the shot.
    bar->addStretch();
    m_closeButton = new QPushButton;
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setFocusPolicy(Qt::TabFocus);
    bar->addWidget(m_closeButton);
    column->addLayout(bar);

    m_footer = new QLabel;
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setAlignment(Qt::AlignCenter);
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    m_footer->setContentsMargins(0, 0, 0, footerBottomPadding);
    column->addWidget(m_footer);

    // Every control acts through the models; each checks its enabling rule again when used.
    connect(m_previous, &QToolButton::clicked, this, [this] { m_preview->move(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_preview->move(+1); });
    connect(m_copyImage, &QPushButton::clicked, this, [this] { m_preview->copy(); });
    // Does nothing while Line still lists a recognition as running, so a second one is not started
    // from here.
    connect(m_copyText, &QPushButton::clicked, this, [this] {
        if (m_line && m_line->recognizing().isEmpty())
            m_preview->recognize();
    });
    connect(m_markup, &QPushButton::clicked, this, [this] {
        if (m_preview->canMarkup())
            m_preview->markup();
    });
    connect(m_pin, &QPushButton::clicked, this, [this] { m_preview->togglePin(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { m_preview->remove(); });
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (m_line && m_line->canUndo())
            m_line->undo();
    });
    // The close action comes from the creator of the view. If none was given, the button and Esc
    // do nothing.
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    connect(m_more->menu(), &QMenu::aboutToShow, this, &FocusPreviewView::fillMoreMenu);
    // Must come after all the buttons exist, because the bindings copy their pointers.
    addShortcuts();

    connect(m_preview, &FocusPreview::changed, this, &FocusPreviewView::refresh);
    // Pin state, undo, message and running recognition belong to Line and can change without the
    // session taking part, so these signals refresh the view directly. The list works because the
    // signals share one signature; one with other parameters would need its own connect().
    for (auto signal : {&Line::itemsChanged, &Line::recentChanged, &Line::messageChanged,
                        &Line::canUndoChanged, &Line::recognizingChanged})
        connect(&line, signal, this, &FocusPreviewView::refresh);
    // Gives the widgets their first texts and states, as no signal may have arrived yet.
    refresh();
}

void FocusPreviewView::fillMoreMenu() {
    QMenu *menu = m_more->menu();
    // Rebuilt on each opening, so entries for a shot shown earlier do not remain.
    menu->clear();
    // The current id can outlive its shot for a moment, until the session has reconciled. Checking
    // the shot as well leaves the menu empty in that case instead of offering commands for
    // something that is gone.
    const std::optional<QUuid> id = m_preview->currentShot() ? m_preview->currentID() : std::nullopt;
    if (!m_line || !id)
        return;
    if (m_menuBuilder)
        m_menuBuilder(*menu, *m_line, *id, WorkflowMenuScope::preview);
    else
        fillFallbackShotMenu(*menu, *m_line, *id, WorkflowMenuScope::preview);
}

// Reads everything afresh from both models and takes no hint of what changed. It can therefore run
// at any time and any number of times, also in the middle of a reconcile, when the current id may
// not be in the list.
void FocusPreviewView::refresh() {
    const FocusPreview &p = *m_preview;
    const std::optional<Pegged> shot = p.currentShot();
    const bool hasShot = shot.has_value();

    m_previous->setEnabled(p.canPrevious());
    m_next->setEnabled(p.canNext());
    m_previous->setAccessibleName(localized(QStringLiteral("Previous image"),
                                            QStringLiteral("Imagen anterior"), QStringLiteral("上一张")));
    m_next->setAccessibleName(localized(QStringLiteral("Next image"), QStringLiteral("Imagen siguiente"),
                                        QStringLiteral("下一张")));
    // Position 1 of 3 ids reads "2 / 3", and an empty session "0 / 0". If the current id has just
    // left the list, its position of -1 is raised to 0, so the text starts at 1 and not at 0.
    m_counter->setText(QStringLiteral("%1 / %2")
                           .arg(std::max(p.position(), 0) + (p.ids().isEmpty() ? 0 : 1))
                           .arg(p.ids().size()));
    const QString name = hasShot ? shot->url.fileName() : QString();
    m_fileName->setText(hasShot ? name
                                : localized(QStringLiteral("No image"), QStringLiteral("Sin imagen"),
                                            QStringLiteral("没有图片")));
    m_fileName->setToolTip(name);
    m_dimensions->setText(p.dimensions());

    // The order of the checks sets the priority. An image wins even during a reload, so the old
    // picture stays until the new one arrives. A shot with neither image nor issue is still being
    // decoded, and without a shot the empty page remains.
    if (!p.image().isNull()) {
        m_content->setCurrentWidget(m_imagePage);
        m_imagePage->setAccessibleName(name);
        // Needed because selecting a page that is already current does not repaint it, for
        // instance when moving from one decoded image to the next.
        m_imagePage->update();
    } else if (p.issue()) {
        m_issue->setText(*p.issue());
        m_content->setCurrentWidget(m_issue);
    } else if (hasShot) {
        m_content->setCurrentIndex(2);
    } else {
        m_empty->setText(localized(QStringLiteral("No screenshots left in this preview"),
                                   QStringLiteral("No quedan capturas"),
                                   QStringLiteral("本次预览的截图已全部移除")));
        m_content->setCurrentWidget(m_empty);
    }

    const bool recognizing = m_line && !m_line->recognizing().isEmpty();
    m_copyImage->setText(
        localized(QStringLiteral("Copy image"), QStringLiteral("Copiar imagen"), QStringLiteral("复制图片")));
    m_copyImage->setEnabled(hasShot);
    m_copyText->setText(
        localized(QStringLiteral("Copy text"), QStringLiteral("Copiar texto"), QStringLiteral("复制文字")));
    m_copyText->setEnabled(hasShot && !recognizing);

    const QString markupTitle =
        localized(QStringLiteral("Markup"), QStringLiteral("Marcación"), QStringLiteral("标注"));
    m_markup->setEnabled(p.canMarkup());
    m_markup->setToolTip(helpTag(markupTitle, QStringLiteral("⌘E")));
    m_markup->setAccessibleName(markupTitle);

    // Icon, tooltip and accessible name follow this one value, so they change together. The icon
    // shows the action, like the title: a pinned shot gets the slashed pin.
    const bool pinned = p.currentPinned();
    m_pin->setIcon(workflowIcon(pinned ? WorkflowGlyph::pinSlash : WorkflowGlyph::pin,
                                palette().color(QPalette::ButtonText)));
    // A QIcon cannot be asked which glyph it was drawn from, so the choice is also kept as
    // readable text.
    m_pin->setProperty("symbol", pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"));
    m_pin->setEnabled(p.canPin());
    m_pin->setToolTip(helpTag(pinTitle(pinned), QStringLiteral("⌘⇧P")));
    m_pin->setAccessibleName(pinTitle(pinned));

    m_more->setEnabled(hasShot);
    m_more->setAccessibleName(
        localized(QStringLiteral("More"), QStringLiteral("Más"), QStringLiteral("更多")));

    m_remove->setEnabled(hasShot);
    m_remove->setToolTip(localized(QStringLiteral("Remove · Delete"), QStringLiteral("Quitar · Suprimir"),
                                   QStringLiteral("移除 · Delete")));
    m_remove->setAccessibleName(
        localized(QStringLiteral("Remove"), QStringLiteral("Quitar"), QStringLiteral("移除")));

    const QString undoTitle =
        localized(QStringLiteral("Undo"), QStringLiteral("Deshacer"), QStringLiteral("撤销"));
    // Depends on Line and not on the current shot, so undo stays available after the last
    // screenshot has been removed and can bring it back into the session.
    m_undo->setEnabled(m_line && m_line->canUndo());
    m_undo->setToolTip(helpTag(undoTitle, QStringLiteral("⌘Z")));
    m_undo->setAccessibleName(undoTitle);

    m_closeButton->setText(
        localized(QStringLiteral("Close"), QStringLiteral("Cerrar"), QStringLiteral("关闭")));

    // A message from Line takes the place of the shortcut hint, which returns on the refresh after
    // the message is gone.
    const std::optional<QString> message = m_line ? m_line->message() : std::nullopt;
    m_footer->setText(message ? *message : shortcutHint());
}

void FocusPreviewView::addShortcuts() {
    // Window-level: they act wherever the focus is in the window (a clicked file name or button included).
    struct Binding {
        QKeySequence keys;
        QAbstractButton *button;
    };
    // Qt maps CTRL to the Command key on macOS, so these match the ⌘ symbols passed to the
    // tooltips. A change to a key here needs the same change in refresh() and shortcutHint(),
    // where the keys are written out again.
    const Binding bindings[] = {
        {QKeySequence(Qt::Key_Left), m_previous},
        {QKeySequence(Qt::Key_Right), m_next},
        {QKeySequence(Qt::CTRL | Qt::Key_C), m_copyImage},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), m_copyText},
        {QKeySequence(Qt::CTRL | Qt::Key_E), m_markup},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), m_pin},
        {QKeySequence(Qt::Key_Delete), m_remove},
        {QKeySequence(Qt::Key_Backspace), m_remove}, // the delete key of many laptop keyboards
        {QKeySequence(Qt::CTRL | Qt::Key_Z), m_undo},
        {QKeySequence(Qt::Key_Escape), m_closeButton},
    };
    for (const Binding &binding : bindings) {
        auto *shortcut = new QShortcut(binding.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        // Copied out of the table, which ends with this function, while the lambda lives as long
        // as the shortcut. Capturing the binding by reference would leave it dangling.
        QAbstractButton *button = binding.button;
        connect(shortcut, &QShortcut::activated, this, [button] {
            if (button->isEnabled()) // a disabled control's shortcut does nothing
                button->click();
        });
    }
}
