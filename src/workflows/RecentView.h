#pragma once

#include "Pegged.h"
#include "WorkflowMenus.h"

#include <QPointer>
#include <QWidget>

class Line;
class QLabel;
class QMimeData;
class QPushButton;
class QStackedWidget;
class RecentGrid;

// The grid of the Recent window: adaptive columns of at least a minimum width with fixed spacing.
struct RecentColumns {
    int minimumWidth = 175;
    int spacing = 16;
    // How many columns fit in the width (at least one).
    int count(int width) const;
};

// The Recent window's content: the shelf model's Recent list as a grid of cards that can be hung again,
// removed with undo, previewed (double click), dragged out as files, or given their menu. Follows the shelf
// model by itself and keeps no state of its own.
class RecentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 18;
    static constexpr int thumbnailHeight = 108;

    RecentView(Line &line, RecentColumns columns, ShotMenuBuilder menuBuilder = {},
               QWidget *parent = nullptr);

    // What a drag of an entry carries: its file, or nothing when the file cannot be read.
    static QMimeData *dragData(const Pegged &entry);
    const RecentColumns &columns() const { return m_columns; }
    // Fills a menu for one entry, through the builder when set.
    void fillMenu(class QMenu &menu, const QUuid &id);

private:
    void refresh();
    void rebuildCards();

    QPointer<Line> m_line;
    RecentColumns m_columns;
    ShotMenuBuilder m_menuBuilder;
    QPushButton *m_undo;
    QStackedWidget *m_body;
    RecentGrid *m_grid;
    QLabel *m_footer;
    QList<QUuid> m_shownIds;
};
