#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The few text styles shared by the reception windows' contents.
namespace ViewStyle {

// Title: larger, semibold.
void title(QLabel *label);
// Headline: bold.
void headline(QWidget *widget);
// Secondary (muted) colour, at caption or callout size.
void caption(QLabel *label);
void secondary(QLabel *label);
// The caption size of a font.
QFont captionFont(QFont font);
// Issue lines: orange.
void warning(QLabel *label);
// A word-wrapping label with plain text.
QLabel *wrappingLabel(QWidget *parent = nullptr);

} // namespace ViewStyle
