#include "WeatherWindCard.h"

#include "SymbolLine.h"
#include "ViewStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int padding = 8;
constexpr int spacing = 10;
} // namespace

WeatherWindCard::WeatherWindCard(QWidget *parent)
    : QGroupBox(parent) {
    ViewStyle::useChineseFallback(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    // The heading is led by the wind symbol, drawn in the heading's colour at its first line.
    auto *title = new SymbolLine(SymbolLine::Symbol::wind, heading, this);
    title->setObjectName(QStringLiteral("windHeading"));
    ViewStyle::headline(title);
    QLabel *text = ViewStyle::wrappingLabel(this);
    text->setText(description);
    ViewStyle::secondary(text);
    layout->addWidget(title);
    layout->addWidget(text);
}
