#include "PageScrollArea.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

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
        growWindow(fitPage());
    return QScrollArea::eventFilter(watched, event);
}

void PageScrollArea::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    fitPage();
}

void PageScrollArea::showEvent(QShowEvent *event) {
    QScrollArea::showEvent(event);
    m_windowHeight = window()->height();
    growWindow(fitPage());
}

void PageScrollArea::growWindow(int pageHeight) {
    QWidget *top = window();
    if (!m_growsWindow || !top->isWindow() || !top->isVisible() || pageHeight <= viewport()->height())
        return;
    if (top->height() < m_windowHeight) // made smaller since: it keeps its height and scrolls
        return;
    const QScreen *screen = top->screen();
    if (!screen)
        return;
    // The frame the window manager adds stays on the screen too.
    const int frame = std::max(0, top->frameGeometry().height() - top->height());
    const int room = screen->availableGeometry().height() - frame;
    const int wanted = std::min(top->height() + pageHeight - viewport()->height(), room);
    if (wanted > top->height())
        top->resize(top->width(), std::min(wanted, top->maximumHeight()));
    m_windowHeight = top->height();
}

int PageScrollArea::fitPage() {
    QWidget *page = widget();
    if (!page || !page->layout())
        return 0;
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
    return needed;
}
