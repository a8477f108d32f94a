#pragma once

#include <QScrollArea>

// A vertical scroll area for a page of wrapping text: the page is as wide as the visible area and at least as
// tall as its wrapped lines need at that width, so a small window scrolls the page instead of squeezing its
// lines into each other. No horizontal scrolling.
class PageScrollArea final : public QScrollArea {
    Q_OBJECT
public:
    explicit PageScrollArea(QWidget *page, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitPage();
};
