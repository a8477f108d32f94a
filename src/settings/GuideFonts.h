#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QPushButton;
class QWidget;

// Text styles, colours and button emphasis shared by the setup window and the actions-and-shortcuts guide.
// Sizes follow the application's UI font; every font also names a family with Chinese glyphs, so that Chinese
// texts render whatever the UI font is.
namespace GuideFonts {

enum class TextStyle { body, callout, caption, headline, title2, title3 };

// The UI font in a text style; the headline is semibold, the others at the given weight.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The same with the monospaced design (the guide's key column).
QFont monospaced(TextStyle style, QFont::Weight weight);
// The family that provides Chinese glyphs when the UI font has none.
QString chineseFamily();
// Adds the Chinese family to a font's families.
QFont withChineseFallback(QFont font);

// The quieter text colour, the accent and the colour of success, from a widget's palette.
QColor secondary(const QWidget &widget);
QColor accent(const QWidget &widget);
QColor success();

// A label in a text style and, when secondary is set, in the quieter colour; wraps its words.
void style(QLabel &label, TextStyle textStyle, bool secondaryColour = false,
           QFont::Weight weight = QFont::Normal);
// The bordered prominent look: the default button, filled with the accent colour.
void makeProminent(QPushButton &button);

} // namespace GuideFonts
