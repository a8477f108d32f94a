#include "WeatherWindCard.h"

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
    QLabel *title = ViewStyle::wrappingLabel(this);
    title->setText(heading);
    ViewStyle::headline(title);
    QLabel *text = ViewStyle::wrappingLabel(this);
    text->setText(description);
    ViewStyle::secondary(text);
    layout->addWidget(title);
    layout->addWidget(text);
}
