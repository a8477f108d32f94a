#pragma once

#include <QSizeF>

// A card pegged to the rope.
class PeggedView {
public:
    // How far a card's top edge sits below the rope's height less the peg's reach.
    static constexpr double cardOffsetBelowTop = 14;

    // The card's outer size for an image of imageSize: the image fitted, keeping its aspect ratio, into
    // 136 x 104 (the whole box when either side is 0 or less), plus the frame around it.
    static QSizeF cardSize(QSizeF imageSize);
};
