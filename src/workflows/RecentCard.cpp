#include "RecentCard.h"

#include "DragOffer.h"
#include "ElidedLabel.h"
#include "Languages.h"
#include "Line.h"
#include "MainThread.h"
#include "WorkflowGlyphs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QDrag>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {
constexpr int cardSpacing = 8;
constexpr int cardPadding = 10;
constexpr double cardCornerRadius = 14;
constexpr int thumbnailPadding = 8;
constexpr double thumbnailCornerRadius = 10;

// The entry's thumbnail: double click previews it, dragging hands its file out. A single click does nothing.
class RecentThumbnail : public QWidget {
public:
    RecentThumbnail(Line &line, const Pegged &entry)
        : m_line(&line)
        , m_entry(entry) {
        setObjectName(QStringLiteral("recentThumbnail"));
        setFixedHeight(RecentView::thumbnailHeight + 2 * thumbnailPadding);
        setAccessibleName(entry.url.fileName());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath backing;
        backing.addRoundedRect(QRectF(rect()), thumbnailCornerRadius, thumbnailCornerRadius);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        painter.fillPath(backing, fill);
        paintFitted(painter, m_entry.thumb,
                    QRectF(rect()).adjusted(thumbnailPadding, thumbnailPadding, -thumbnailPadding,
                                            -thumbnailPadding));
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && m_line)
            m_line->preview(m_entry.id);
    }
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // The entry stays in Recent whatever the drop does.
        auto *drag = new QDrag(this);
        drag->setMimeData(RecentView::dragData(m_entry));
        if (!m_entry.thumb.isNull())
            drag->setPixmap(QPixmap::fromImage(
                m_entry.thumb.scaled(QSize(96, 96), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        DragOffer &offer = DragOffer::current();
        offer.dragStarted(drag->mimeData()->urls(), event->timestamp());
        offer.dragEnded(drag->exec(Qt::CopyAction) != Qt::IgnoreAction);
    }

private:
    QPointer<Line> m_line;
    Pegged m_entry;
    QPoint m_pressAt;
};
} // namespace

RecentCard::RecentCard(Line &line, RecentView &view, const Pegged &entry, QWidget *parent)
    : QWidget(parent)
    , m_line(line)
    , m_view(view)
    , m_entry(entry) {
    setObjectName(QStringLiteral("recentCard"));
    setProperty("shotId", entry.id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(cardSpacing);
    column->addWidget(new RecentThumbnail(line, entry));

    const QString name = entry.url.fileName();
    auto *label = new ElidedLabel(name);
    label->setObjectName(QStringLiteral("recentName"));
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label->setFont(caption);
    column->addWidget(label);

    auto *buttons = new QHBoxLayout;
    auto *hang = new QPushButton(localized(QStringLiteral("Hang again"), QStringLiteral("Colgar de nuevo"),
                                           QStringLiteral("重新挂起")));
    hang->setObjectName(QStringLiteral("hangAgainButton"));
    auto *remove = new QPushButton;
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setIcon(workflowIcon(WorkflowGlyph::trash, palette().color(QPalette::ButtonText)));
    const QString removeText =
        localized(QStringLiteral("Remove"), QStringLiteral("Quitar"), QStringLiteral("移除"));
    remove->setToolTip(removeText);
    remove->setAccessibleName(removeText);
    buttons->addWidget(hang);
    buttons->addStretch();
    buttons->addWidget(remove);
    column->addLayout(buttons);

    const QUuid id = entry.id;
    connect(hang, &QPushButton::clicked, this,
            MainThread::guarded(&line, [id](Line &shelf) { shelf.restoreRecent(id); }));
    connect(remove, &QPushButton::clicked, this, MainThread::guarded(&line, [id](Line &shelf) {
                shelf.removeWithUndo(id, shelf.isInInbox(id), true);
            }));
}

void RecentCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath backing;
    backing.addRoundedRect(QRectF(rect()), cardCornerRadius, cardCornerRadius);
    painter.fillPath(backing, palette().color(QPalette::Base));
}

void RecentCard::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    m_view.fillMenu(menu, m_entry.id);
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

RecentGrid::RecentGrid(const RecentColumns &columns, int rowSpacing)
    : m_columns(columns)
    , m_rowSpacing(rowSpacing) {
    setObjectName(QStringLiteral("recentGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RecentGrid::setCards(const QList<RecentCard *> &cards) {
    for (RecentCard *card : std::as_const(m_cards))
        card->deleteLater();
    m_cards = cards;
    for (RecentCard *card : std::as_const(m_cards)) {
        card->setParent(this);
        card->show();
    }
    updateGeometry();
    resizeEvent(nullptr);
}

QList<QRect> RecentGrid::cardRects(int width) const {
    const int columns = m_columns.count(width);
    const int cardWidth = std::max(1, (width - (columns - 1) * m_columns.spacing) / columns);
    const int used = columns * cardWidth + (columns - 1) * m_columns.spacing;
    const int left = std::max(0, (width - used) / 2); // centred
    int cardHeight = 0;
    for (const RecentCard *card : m_cards)
        cardHeight = std::max(cardHeight, card->sizeHint().height());
    QList<QRect> rects;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        rects << QRect(left + col * (cardWidth + m_columns.spacing), row * (cardHeight + m_rowSpacing),
                       cardWidth, cardHeight);
    }
    return rects;
}

int RecentGrid::heightForWidth(int width) const {
    const QList<QRect> rects = cardRects(width);
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize RecentGrid::sizeHint() const {
    return QSize(m_columns.minimumWidth, heightForWidth(std::max(width(), m_columns.minimumWidth)));
}

void RecentGrid::resizeEvent(QResizeEvent *) {
    const QList<QRect> rects = cardRects(width());
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setGeometry(rects[i]);
    const int height = heightForWidth(width());
    if (minimumHeight() != height)
        setMinimumHeight(height);
}
