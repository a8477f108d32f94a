#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <functional>

// Colours and fonts the shelf paints with, taken from the application's palette and UI font.
struct ShelfStyle {
    QColor accent;
    QColor primary;   // text and icons
    QColor secondary; // quieter text
    // The quiet text of the capsules on the line (notices, hints): still secondary in tone, but dark enough
    // to read at 4.5:1 on their material whatever desktop shows through it.
    QColor capsuleText;
    bool translucent = false; // materials may let the desktop show through (a compositor runs)

    static ShelfStyle fromPalette(const QPalette &palette, bool translucent);

    // The UI font at a pixel size and weight.
    static QFont font(double pixelSize, QFont::Weight weight);

    // Device pixels per logical pixel of what the painter draws with its present transform (the scale of its
    // device transform, to 1/100): the pixel density of the window's backing store, also when a widget is
    // rendered into a picture of another density, where the widget's own ratio would be wrong.
    static double pixelDensity(const QPainter &painter);

    // A transparent bitmap of `area` at this pixel density, drawn by `draw` in the area's own coordinates:
    // the cached pictures of cards, their shadows and clothespins. `draw` is called once per band of
    // bandRows pixel rows, clipped to it (see paintInBands).
    static QImage bitmap(const QRectF &area, double ratio, QPainter::RenderHints hints,
                         const std::function<void(QPainter &)> &draw);

    // Qt's raster engine hands any fill that spans about a hundred pixel rows or more to its helper threads
    // and waits for them all, which on a busy machine costs many times the fill itself. Painting in bands of
    // fewer rows, each with its own clip, keeps the work on the painting thread.
    static constexpr int bandRows = 64;
    // Calls `paint` for each band of `rect` (in the painter's coordinates) with the painter clipped to it;
    // `ratio` is the painter's pixel density.
    static void paintInBands(QPainter &painter, const QRectF &rect, double ratio,
                             const std::function<void(const QRectF &band)> &paint);

    // The height of one line of this text as it is set, fallback fonts included: Chinese set in a Noto CJK
    // fallback stands taller than the Latin font's own metrics say.
    static double lineHeight(const QFont &font, const QString &text);
};
