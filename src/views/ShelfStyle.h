#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// Colours and fonts the shelf paints with, taken from the application's palette and UI font.
struct ShelfStyle {
    QColor accent;
    QColor primary;           // text and icons
    QColor secondary;         // quieter text
    bool translucent = false; // materials may let the desktop show through (a compositor runs)

    static ShelfStyle fromPalette(const QPalette &palette, bool translucent);

    // The UI font at a pixel size and weight.
    static QFont font(double pixelSize, QFont::Weight weight);
    // The height of one line of this text as it is set, fallback fonts included: Chinese set in a Noto CJK
    // fallback stands taller than the Latin font's own metrics say.
    static double lineHeight(const QFont &font, const QString &text);
};
