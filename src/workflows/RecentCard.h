#pragma once

#include "Pegged.h"
#include "RecentView.h"

#include <QWidget>

class Line;

// One entry of the Recent window: thumbnail (double click previews, drag carries the file), file name, "Hang
// again" and a remove button.
class RecentCard : public QWidget {
    Q_OBJECT
public:
    RecentCard(Line &line, RecentView &view, const Pegged &entry, QWidget *parent = nullptr);
    const QUuid &id() const { return m_entry.id; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    Line &m_line;
    RecentView &m_view;
    Pegged m_entry;
};

// The grid body: lays the cards out in adaptive columns as its width changes.
class RecentGrid : public QWidget {
    Q_OBJECT
public:
    RecentGrid(const RecentColumns &columns, int rowSpacing);
    void setCards(const QList<RecentCard *> &cards);
    const QList<RecentCard *> &cards() const { return m_cards; }
    // Top-left positions of the cards and their common width, for a given width.
    QList<QRect> cardRects(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    const RecentColumns &m_columns;
    int m_rowSpacing;
    QList<RecentCard *> m_cards;
};
