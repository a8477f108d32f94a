/*
 * Builds the toolbar's controls from the state of the Line and turns clicks into calls on that
 * Line. present() stores the kind and card, then compares signature() with the string kept from
 * the last build and calls rebuild() only when they differ. rebuild() empties the layout and runs
 * the builder for the kind, which fills it through addButton(), addLabel() and addDivider(). The
 * layout is the record of what is current, so the lookup methods check it rather than trusting the
 * child list. Enter, leave, hide and destruction meet in setPointerInside(), which reports changes
 * only.
 */
#include "ShelfToolbar.h"

#include "GlassFrame.h"
#include "Glyphs.h"
#include "Line.h"
#include "ScreenshotActions.h"
#include "ToolbarButton.h"
#include "ToolbarTexts.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace {
// Keeps the order of the list, so signature() also changes when the same cards come back in
// another order.
QList<QUuid> idsOf(const QList<Pegged> &cards) {
    QList<QUuid> ids;
    for (const Pegged &card : cards)
        ids << card.id;
    return ids;
}

// A thin vertical line between groups of controls.
class Divider : public QWidget {
public:
    Divider(const QColor &colour, QWidget *parent)
        : QWidget(parent)
        , m_colour(colour) {
        // A plain QWidget has no size hint, so without a fixed size the layout would have no width
        // or height to give the line.
        setFixedSize(1, ShelfToolbar::dividerHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};
} // namespace

ShelfToolbar::ShelfToolbar(Line &line, QWidget *parent)
    : QWidget(parent)
    , m_line(line)
    , m_style(ShelfStyle::fromPalette(palette(), false))
    , m_layout(new QHBoxLayout(this)) {
    // paintEvent() fills only the capsule; this keeps the corners outside it see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(ShelfStyle::font(fontSize, QFont::Medium));
    m_layout->setContentsMargins(int(paddingX), int(paddingY), int(paddingX), int(paddingY));
    // The widget's size follows the layout's size hint, so the toolbar grows and shrinks with its
    // controls and cannot be resized from outside.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    // An explicitly hidden child stays hidden when its parent is shown, so nothing appears before
    // present() asks for it.
    hide();
}

ShelfToolbar::~ShelfToolbar() {
    // If the last report was "inside", this sends the closing "outside". It uses m_line, so the
    // Line must outlive the toolbar.
    setPointerInside(false);
}

void ShelfToolbar::setShelfStyle(const ShelfStyle &style) {
    m_style = style;
    // A real signature is never empty, so clearing it also forces a rebuild at the next present()
    // when the toolbar is now at Kind::none.
    m_signature.clear(); // the controls take the colours when rebuilt
    if (m_kind != Kind::none)
        rebuild();
    update();
}

// The undo text stands for the current language, so a language switch changes the signature too.
// With English texts, no selection, something to undo and no recognition running, the undo bar
// gives "3|Undo|1|1". A builder that starts to depend on further state needs that state added
// here, or its controls go stale.
QString ShelfToolbar::signature() const {
    // Everything the controls show or act on.
    QStringList parts{QString::number(int(m_kind)), ToolbarTexts::undo()};
    if (m_card)
        parts << m_card->id.toString() << QString::number(m_card->pinned);
    for (const QUuid &id : idsOf(m_line.selectedItems()))
        parts << id.toString();
    parts << QString::number(m_line.canUndo()) << QString::number(m_line.recognizing().isEmpty());
    return parts.join(u'|');
}

// Kind::single must come with a card, because rebuild() dereferences m_card without a check.
void ShelfToolbar::present(Kind kind, const std::optional<Pegged> &card) {
    m_kind = kind;
    // A card passed with another kind is dropped, so it cannot enter the signature and cause
    // needless rebuilds.
    m_card = kind == Kind::single ? card : std::nullopt;
    // The controls and their signature stay in place while hidden, so presenting the same state
    // again shows them without a rebuild.
    if (kind == Kind::none) {
        hide();
        return;
    }
    if (signature() != m_signature)
        rebuild();
    show();
}

void ShelfToolbar::rebuild() {
    // Recorded before the controls are built, so that the next present() compares against the
    // state this build started from.
    m_signature = signature();
    // The control being clicked may be the cause of this rebuild: it goes once its click is over.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop; until then the old control would still be drawn
            // over the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller. The item does not own its widget, which is a
        // child of the toolbar and was dealt with above.
        delete item;
    }
    switch (m_kind) {
    case Kind::multiple:
        m_layout->setSpacing(spacing);
        buildMultiple();
        break;
    case Kind::single:
        m_layout->setSpacing(spacing);
        buildSingle(*m_card);
        break;
    case Kind::undo:
        m_layout->setSpacing(undoBarSpacing);
        buildUndoBar();
        break;
    case Kind::none:
        break;
    }
    // Controls made while the toolbar is visible stay hidden until shown.
    for (int i = 0; i < m_layout->count(); ++i)
        m_layout->itemAt(i)->widget()->show();
    // Computes the new layout now instead of at the next event, so adjustSize() works with the new
    // controls and the caller can position the toolbar at its final size.
    m_layout->activate();
    adjustSize();
}

// A null glyph makes a text-only button. With an empty text no accessible name is set here, so the
// caller has to set one.
ToolbarButton *ShelfToolbar::addButton(const QString &name, const QString &text,
                                       void (*glyph)(QPainter &, const QRectF &, const QColor &)) {
    // The button keeps its own copy of the style, which is why a style change needs new buttons
    // and not just a repaint.
    auto *button = new ToolbarButton(text, glyph, m_style, this);
    button->setObjectName(name);
    if (!text.isEmpty())
        button->setAccessibleName(text);
    m_layout->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

void ShelfToolbar::addLabel(const QString &name, const QString &text, double size) {
    auto *label = new QLabel(text, this);
    label->setObjectName(name);
    label->setFont(ShelfStyle::font(size, QFont::Medium));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, m_style.secondary);
    label->setPalette(colours);
    m_layout->addWidget(label, 0, Qt::AlignVCenter);
}

void ShelfToolbar::addDivider() {
    m_layout->addWidget(new Divider(m_style.secondary, this), 0, Qt::AlignVCenter);
}

ToolbarButton *ShelfToolbar::button(const QString &name) const {
    // Controls of an earlier build may still wait for their deletion: only those in the layout count.
    for (auto *button : findChildren<ToolbarButton *>(name, Qt::FindDirectChildrenOnly))
        if (m_layout->indexOf(button) >= 0)
            return button;
    return nullptr;
}

// The cast skips labels and dividers, so the undo bar, a label and a button, gives just "undo".
QStringList ShelfToolbar::buttonNames() const {
    QStringList names;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto *button = qobject_cast<ToolbarButton *>(m_layout->itemAt(i)->widget()))
            names << button->objectName();
    return names;
}

// Old labels may await deletion just as old buttons do, hence the same layout check. An unknown
// name gives an empty string.
QString ShelfToolbar::labelText(const QString &name) const {
    for (auto *label : findChildren<QLabel *>(name, Qt::FindDirectChildrenOnly))
        if (m_layout->indexOf(label) >= 0)
            return label->text();
    return {};
}

// The number in the texts is fixed at build time, while the click handlers read the selection
// again when they run. A changed selection changes the signature, so the next present() brings the
// texts up to date.
void ShelfToolbar::buildMultiple() {
    // A lambda that captures this reference by reference refers to the Line itself, so the
    // handlers stay valid after this method returns.
    Line &line = m_line;
    const int n = int(line.selectedItems().size());
    addLabel(QStringLiteral("count"), ToolbarTexts::count(n), fontSize);
    ToolbarButton *clear = addButton(QStringLiteral("clear"), {}, Glyphs::crossCircleFilled);
    clear->setToolTip(ToolbarTexts::clearSelection());
    clear->setAccessibleName(ToolbarTexts::clearSelection());
    connect(clear, &QAbstractButton::clicked, this, [&line] { line.clearSelection(); });
    addLabel(QStringLiteral("orderNote"), ToolbarTexts::orderNote(), noteFontSize);
    addDivider();

    connect(addButton(QStringLiteral("copy"), ToolbarTexts::copy(n), nullptr), &QAbstractButton::clicked,
            this, [&line] { line.copyItems(line.selectedItems()); });
    ToolbarButton *text = addButton(QStringLiteral("text"), ToolbarTexts::text(n), nullptr);
    // Disabled while any recognition is running. The same condition is part of signature(), so the
    // button is renewed once it flips and present() is called.
    text->setEnabled(line.recognizing().isEmpty());
    connect(text, &QAbstractButton::clicked, this, [&line] { line.copyText(line.selectedItems()); });
    connect(addButton(QStringLiteral("preview"), ToolbarTexts::preview(), nullptr), &QAbstractButton::clicked,
            this, [&line] {
                if (line.onPreview)
                    line.onPreview(line.selectedItems());
            });
    if (n == 2) {
        connect(addButton(QStringLiteral("compare"), ToolbarTexts::compare(), nullptr),
                &QAbstractButton::clicked, this, [&line] {
                    const QList<Pegged> selected = line.selectedItems();
                    // Checked again at the click, since the selection may have changed after the
                    // button was built for two cards.
                    if (selected.size() == 2 && line.onCompare)
                        line.onCompare(selected);
                });
    }
    ToolbarButton *exportButton = addButton(QStringLiteral("export"), ToolbarTexts::exportCount(n), nullptr);
    // The factory is stored in the very button it captures, so the pointer cannot outlive the
    // button.
    exportButton->menuFactory = [&line, exportButton] {
        auto *menu = new QMenu(exportButton);
        for (ExportKind kind : allExportKinds) {
            menu->addAction(new ClosureAction(
                exportKindTitle(kind),
                [&line, kind] {
                    // Read when the entry is chosen, not when the menu opens; a selection emptied
                    // in between exports nothing.
                    const QList<Pegged> selected = line.selectedItems();
                    if (!selected.isEmpty() && line.onExport)
                        line.onExport(selected, kind);
                },
                menu));
        }
        return menu;
    };
    ToolbarButton *pin = addButton(QStringLiteral("pin"), {}, Glyphs::pin);
    pin->setToolTip(ToolbarTexts::pinOrUnpin());
    pin->setAccessibleName(ToolbarTexts::pinOrUnpin());
    connect(pin, &QAbstractButton::clicked, this, [&line] { line.togglePin(idsOf(line.selectedItems())); });
    connect(addButton(QStringLiteral("remove"), ToolbarTexts::remove(n), nullptr), &QAbstractButton::clicked,
            this, [&line] { line.discardMany(idsOf(line.selectedItems())); });
    if (line.canUndo()) {
        ToolbarButton *undo = addButton(QStringLiteral("undo"), {}, Glyphs::undoArrow);
        undo->setToolTip(ToolbarTexts::undo());
        undo->setAccessibleName(ToolbarTexts::undo());
        connect(undo, &QAbstractButton::clicked, this, [&line] { line.undo(); });
    }
}

void ShelfToolbar::buildSingle(const Pegged &card) {
    Line &line = m_line;
    // The handlers capture this copy of the id, not `card`, which refers to m_card and is replaced
    // by a later present().
    const QUuid id = card.id;
    ToolbarButton *preview = addButton(QStringLiteral("preview"), ToolbarTexts::preview(), nullptr);
    preview->setToolTip(ToolbarTexts::previewHelp());
    connect(preview, &QAbstractButton::clicked, this, [&line, id] { line.preview(id); });

    ToolbarButton *markup = addButton(QStringLiteral("markup"), {}, Glyphs::pencilTip);
    markup->setToolTip(help(ScreenshotAction::markup));
    markup->setAccessibleName(title(ScreenshotAction::markup));
    connect(markup, &QAbstractButton::clicked, this, [&line, id] { line.markup(id); });

    // Icon and text name what a click will do, not the present state: a pinned card gets the
    // slashed pin and the unpin title.
    ToolbarButton *pin = addButton(QStringLiteral("pin"), {}, card.pinned ? Glyphs::pinSlash : Glyphs::pin);
    const QString pinText = card.pinned ? unpinTitle() : title(ScreenshotAction::pin);
    // The shortcut goes into the tooltip only; the accessible name stays the bare title.
    pin->setToolTip(pinText + ToolbarTexts::pinHelpSuffix());
    pin->setAccessibleName(pinText);
    connect(pin, &QAbstractButton::clicked, this, [&line, id] { line.togglePin({id}); });

    ToolbarButton *more = addButton(QStringLiteral("more"), {}, Glyphs::ellipsis);
    more->setToolTip(ToolbarTexts::more());
    more->setAccessibleName(ToolbarTexts::more());
    more->menuFactory = [&line, id, more] {
        return ScreenshotActions(line, {id}, ScreenshotActions::Scope::shelf).makeEmbeddedMenu(more);
    };

    // This toolbar can show for one card while others are selected, so it offers a way to drop
    // that selection too.
    if (!line.selectedItems().isEmpty()) {
        ToolbarButton *clear = addButton(QStringLiteral("clear"), {}, Glyphs::crossCircleFilled);
        clear->setToolTip(ToolbarTexts::clearSelection());
        clear->setAccessibleName(ToolbarTexts::clearSelection());
        connect(clear, &QAbstractButton::clicked, this, [&line] { line.clearSelection(); });
    }
    if (line.canUndo()) {
        ToolbarButton *undo = addButton(QStringLiteral("undo"), {}, Glyphs::undoArrow);
        undo->setToolTip(ToolbarTexts::undo());
        undo->setAccessibleName(ToolbarTexts::undo());
        connect(undo, &QAbstractButton::clicked, this, [&line] { line.undo(); });
    }
}

void ShelfToolbar::buildUndoBar() {
    Line &line = m_line;
    addLabel(QStringLiteral("undoNote"), ToolbarTexts::undoNote(), fontSize);
    ToolbarButton *undo = addButton(QStringLiteral("undo"), ToolbarTexts::undo(), Glyphs::undoArrow);
    connect(undo, &QAbstractButton::clicked, this, [&line] { line.undo(); });
}

// Repeated values are swallowed: a leave followed by a hide reports "outside" once.
void ShelfToolbar::setPointerInside(bool inside) {
    if (inside == m_pointerInside)
        return;
    // Set before the callback, so a nested call, such as a hide caused by the listener, sees the
    // new state.
    m_pointerInside = inside;
    if (m_line.onToolbarInteraction)
        m_line.onToolbarInteraction(inside);
}

void ShelfToolbar::enterEvent(QEnterEvent *) {
    setPointerInside(true);
}

void ShelfToolbar::leaveEvent(QEvent *) {
    setPointerInside(false);
}

// The toolbar can be hidden with the pointer still over it; without this the listener could go on
// believing the pointer is inside.
void ShelfToolbar::hideEvent(QHideEvent *) {
    setPointerInside(false);
}

void ShelfToolbar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Glass::fillMaterial(painter, Glass::shape(QRectF(rect()), GlassShape::capsule), Material::regular,
                        m_style.translucent);
}
