#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <functional>

// Colours and fonts the shelf paints with, taken from the application's palette and UI font.
struct ShelfStyle {
    QColor accent;
    QColor primary;           // text and icons
    QColor secondary;         // quieter text
    bool translucent = false; // materials may let the desktop show through (a compositor runs)

    static ShelfStyle fromPalette(const QPalette &palette, bool translucent);

    // The UI font at a pixel size and weight.
    static QFont font(double pixelSize, QFont::Weight weight);

    // Device pixels per logical pixel of what the painter draws with its present transform (the scale of its
    // device transform, to 1/100): the pixel density of the window's backing store, also when a widget is
    // rendered into a picture of another density, where the widget's own ratio would be wrong.
    static double pixelDensity(const QPainter &painter);

    // A transparent bitmap of `area` at this pixel density, drawn by `draw` in the area's own coordinates:
    // the cached pictures of cards, clothespins and the rope.
    static QPixmap bitmap(const QRectF &area, double ratio, QPainter::RenderHints hints,
                          const std::function<void(QPainter &)> &draw);

    // The height of one line of this text as it is set, fallback fonts included: Chinese set in a Noto CJK
    // fallback stands taller than the Latin font's own metrics say.
    static double lineHeight(const QFont &font, const QString &text);
};
