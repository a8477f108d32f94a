/*
 * Builds the Recent window's widget tree once in the constructor, then keeps it in step with the
 * Line model. The model's recentChanged signal leads to rebuildCards(), which replaces the cards
 * if ids or thumbnails differ and then calls refresh(). The messageChanged and canUndoChanged
 * signals go straight to refresh(), which updates the visible page, the undo button and the
 * footer. What the grid shows is recorded in m_shownIds and in each card's thumbKey property, so
 * both must change together with setCards().
 */
#include "RecentView.h"

#include "Languages.h"
#include "Line.h"
#include "RecentCard.h"
#include "Shortcuts.h"
#include "UnavailableLabel.h"
#include "WorkflowGlyphs.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>

namespace {
constexpr int stackSpacing = 12;
constexpr int outerPadding = 20;
constexpr int headingSpacing = 4;
constexpr int gridVerticalPadding = 4;
constexpr int footerMinimumHeight = 28;
constexpr int footerLines = 2;
constexpr QSize minimumContentSize(480, 340);
} // namespace

// n columns need n * minimumWidth + (n - 1) * spacing, so adding one spacing to the width lets a
// plain integer division count them. With 175 and 16, a width of 557 gives 573 / 191 = 3, while
// 556 gives 2. Below 175 the division yields 0 and max() keeps one column.
int RecentColumns::count(int width) const {
    return std::max(1, (width + spacing) / (minimumWidth + spacing));
}

// The file is checked at the moment of the call, and a directory fails isFile(). The returned
// object is never null but may carry no URLs; it has no parent, so the caller takes ownership.
QMimeData *RecentView::dragData(const Pegged &entry) {
    auto *data = new QMimeData;
    const QFileInfo file(entry.url.toLocalFile());
    if (entry.url.isLocalFile() && file.isFile() && file.isReadable())
        data->setUrls({entry.url});
    return data;
}

RecentView::RecentView(Line &line, RecentColumns columns, ShotMenuBuilder menuBuilder, QWidget *parent)
    : QWidget(parent)
    , m_line(&line)
    , m_columns(columns)
    , m_menuBuilder(std::move(menuBuilder)) {
    setObjectName(QStringLiteral("recentView"));
    setMinimumSize(minimumContentSize);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    column->setSpacing(stackSpacing);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(headingSpacing);
    auto *heading = new QLabel(localized(QStringLiteral("Recently taken down"),
                                         QStringLiteral("Capturas recientes"), QStringLiteral("最近收下")));
    heading->setObjectName(QStringLiteral("heading"));
    QFont title = heading->font();
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setWeight(QFont::DemiBold);
    heading->setFont(title);
    auto *subtitle =
        new QLabel(localized(QStringLiteral("Up to 50 screenshots · 7 days. Drag out to keep a copy."),
                             QStringLiteral("Hasta 50 capturas · 7 días. Arrastra para guardar una copia."),
                             QStringLiteral("最多保留 50 张、7 天。拖出可保存副本。")));
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(heading);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    m_undo = new QPushButton(
        localized(QStringLiteral("Undo"), QStringLiteral("Deshacer"), QStringLiteral("撤销")));
    m_undo->setObjectName(QStringLiteral("undoButton"));
    m_undo->setToolTip(shortcutText(QStringLiteral("⌘Z")));
    header->addWidget(m_undo, 0, Qt::AlignVCenter);
    // Window-level: it acts wherever the focus is, also after the focused card went away with its removal.
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, [this] {
        // click() sends the key down the same path as the mouse, so the clicked handler's own
        // canUndo() check applies to both.
        if (m_undo->isEnabled())
            m_undo->click();
    });
    column->addLayout(header);

    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("recentBody"));
    auto *empty = new UnavailableLabel(WorkflowGlyph::tray);
    empty->setText(localized(QStringLiteral("Nothing taken down yet"),
                             QStringLiteral("Todavía no hay capturas"), QStringLiteral("还没有收下的截图")));
    empty->setObjectName(QStringLiteral("emptyState"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("recentScroll"));
    // Lets the holder follow the viewport's width, which is what makes the grid re-flow its
    // columns when the window is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that came and went would change the viewport's width, and with it possibly the column
    // count, as cards are added or removed.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *gridHolder = new QWidget;
    auto *gridColumn = new QVBoxLayout(gridHolder);
    gridColumn->setContentsMargins(0, gridVerticalPadding, 0, gridVerticalPadding);
    // The grid stores a reference to the columns, so it gets the member, which lives as long as
    // the view. The constructor's parameter would dangle after the return.
    m_grid = new RecentGrid(m_columns, rowSpacing);
    gridColumn->addWidget(m_grid);
    // Takes up the surplus height, so that a few rows stay at the top.
    gridColumn->addStretch();
    scroll->setWidget(gridHolder);
    // The order of insertion matters: refresh() selects page 0 for the empty state and page 1 for
    // the cards by number.
    m_body->addWidget(empty);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);

    m_footer = new QLabel;
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    m_footer->setWordWrap(true);
    m_footer->setMinimumHeight(std::max(footerMinimumHeight, 0));
    // Room for two text lines, but never less than the minimum height: a line spacing of 17 gives
    // 34, one of 13 gives 28 instead of 26.
    m_footer->setMaximumHeight(
        std::max(footerMinimumHeight, m_footer->fontMetrics().lineSpacing() * footerLines));
    m_footer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(m_footer);

    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (m_line && m_line->canUndo())
            m_line->undo();
    });
    connect(&line, &Line::recentChanged, this, &RecentView::rebuildCards);
    connect(&line, &Line::messageChanged, this, &RecentView::refresh);
    connect(&line, &Line::canUndoChanged, this, &RecentView::refresh);
    // Comes last because it fills the grid and, through refresh(), uses the undo button, the stack
    // and the footer, which must exist by then.
    rebuildCards();
}

void RecentView::rebuildCards() {
    if (!m_line)
        return;
    // Cards are rebuilt only when the entries or their thumbnails changed.
    QList<QUuid> ids;
    for (const Pegged &entry : m_line->recent())
        ids << entry.id;
    // The lists are compared by position, so a mere change of order also rebuilds the cards.
    bool same = ids == m_shownIds;
    // The index fits both lists only because equal ids mean equal counts, which relies on the
    // cards and m_shownIds being replaced together below.
    if (same)
        for (int i = 0; i < m_line->recent().size(); ++i)
            same = same && m_grid->cards()[i]->property("thumbKey").toLongLong() ==
                               m_line->recent()[i].thumb.cacheKey();
    if (!same) {
        QList<RecentCard *> cards;
        for (const Pegged &entry : m_line->recent()) {
            auto *card = new RecentCard(*m_line, *this, entry);
            // Lets the next call notice a thumbnail that changed while its entry's id stayed the
            // same.
            card->setProperty("thumbKey", entry.thumb.cacheKey());
            cards << card;
        }
        m_grid->setCards(cards);
        m_shownIds = ids;
    }
    // Runs even when the cards are kept, since the page, button and footer do not depend on that
    // comparison.
    refresh();
}

void RecentView::refresh() {
    if (!m_line)
        return;
    m_body->setCurrentIndex(m_line->recent().isEmpty() ? 0 : 1);
    m_undo->setEnabled(m_line->canUndo());
    // A message that is set but empty blanks the footer; the standing hint appears only when there
    // is no message at all.
    const std::optional<QString> message = m_line->message();
    m_footer->setText(message ? *message
                              : localized(QStringLiteral("Pinned screenshots stay on the line."),
                                          QStringLiteral("Las capturas fijadas permanecen en la cuerda."),
                                          QStringLiteral("固定的截图会一直留在晾衣绳上。")));
}

// The menu is left as it came when the model is already gone.
void RecentView::fillMenu(QMenu &menu, const QUuid &id) {
    if (!m_line)
        return;
    if (m_menuBuilder)
        m_menuBuilder(menu, *m_line, id, WorkflowMenuScope::recent);
    else
        fillFallbackShotMenu(menu, *m_line, id, WorkflowMenuScope::recent);
}
