#include "PageScrollArea.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

PageScrollArea::PageScrollArea(QWidget *page, QWidget *parent)
    : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(page);
    page->installEventFilter(this);
    fitPage();
}

bool PageScrollArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        fitPage();
    return QScrollArea::eventFilter(watched, event);
}

void PageScrollArea::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    fitPage();
}

void PageScrollArea::fitPage() {
    QWidget *page = widget();
    if (!page || !page->layout())
        return;
    // The width the page gets: the visible area, less the scroll bar when it will be shown.
    int width = viewport()->width();
    int needed = page->layout()->hasHeightForWidth() ? page->layout()->totalHeightForWidth(width)
                                                     : page->layout()->totalMinimumSize().height();
    if (needed > viewport()->height() && !verticalScrollBar()->isVisible())
        width -= verticalScrollBar()->sizeHint().width();
    if (page->layout()->hasHeightForWidth())
        needed = page->layout()->totalHeightForWidth(width);
    if (page->minimumHeight() != needed)
        page->setMinimumHeight(needed);
}
