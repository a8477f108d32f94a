#pragma once

#include "Pegged.h"

class GrabView;
class Line;

// Wires a card's grab view to the shelf model for one card. Every hook captures the model and the card's
// identifier, not the card value, so it acts on the card as it is when the hook runs. Run again whenever
// the card or the hover changes.
void configureGrab(GrabView &view, Line &line, const Pegged &card, bool showDiscard);

// The accessibility texts of a card's grab area.
QString grabHelpText();
QString grabLabel(const Line &line, const Pegged &card);
