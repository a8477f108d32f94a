#pragma once

#include <QScrollArea>

// A vertical scroll area for a page of wrapping text: the page is as wide as the visible area and at least as
// tall as its wrapped lines need at that width, so a small window scrolls the page instead of squeezing its
// lines into each other. No horizontal scrolling.
class PageScrollArea final : public QScrollArea {
    Q_OBJECT
public:
    explicit PageScrollArea(QWidget *page, QWidget *parent = nullptr);

    // When the window shows and whenever its page grows (new lines of status, say), the window grows in
    // height so the whole page is in view, as far as its screen allows. It never shrinks, and a window made
    // smaller than it was shown or grown keeps its height and scrolls. Off unless set.
    void setGrowsWindow(bool grows) { m_growsWindow = grows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The height the page needs at the width it gets.
    int fitPage();
    void growWindow(int pageHeight);

    bool m_growsWindow = false;
    // The window's height when it was last shown or grown here.
    int m_windowHeight = 0;
};
