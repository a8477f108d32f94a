#pragma once

#include "ShelfStyle.h"

#include <QAbstractButton>

#include <functional>

class QMenu;

// A borderless button of the shelf toolbars: a text, an icon of our own drawing, or both (icon first). With
// a menu factory it opens the menu, built afresh, below itself instead of acting.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    using Glyph = void (*)(QPainter &, const QRectF &, const QColor &);
    static constexpr double iconSide = 13;
    static constexpr double iconGap = 4;
    static constexpr double minimumHeight = 18;

    ToolbarButton(const QString &text, Glyph glyph, const ShelfStyle &style, QWidget *parent = nullptr);

    std::function<QMenu *()> menuFactory;
    // Pops up the menu below the button; the menu deletes itself once closed. None without a menu factory.
    QMenu *openMenu();
    Glyph glyph() const { return m_glyph; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    ShelfStyle m_style;
};
