#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The few text styles shared by the reception windows' contents.
namespace ViewStyle {

// The family with simplified Chinese glyphs, named after the UI font's real Latin family on a content's root
// widget so that every label below it renders Latin text in the UI font and Chinese in this family.
inline const QString chineseFamily = QStringLiteral("Noto Sans CJK SC");
void useChineseFallback(QWidget *root);

// Title: larger, semibold.
void title(QLabel *label);
// Headline: bold.
void headline(QWidget *widget);
// Secondary (muted) colour, at caption or callout size.
void caption(QLabel *label);
void secondary(QLabel *label);
// The caption size of a font.
QFont captionFont(QFont font);
// The colours of issue lines (orange) and of secondary text.
QColor warningColor();
QColor secondaryColor(const QWidget &widget);
// Issue lines: orange.
void warning(QLabel *label);
// A word-wrapping label with plain text.
QLabel *wrappingLabel(QWidget *parent = nullptr);

} // namespace ViewStyle
