#include "PeggedView.h"

#include "Layout.h"

namespace {
constexpr double imageBoxWidth = Layout::cardWidth - 14;
constexpr double imageBoxHeight = 104;
constexpr double frameInset = 4;
} // namespace

QSizeF PeggedView::cardSize(QSizeF imageSize) {
    const QSizeF box(imageBoxWidth, imageBoxHeight);
    QSizeF image = box;
    if (imageSize.width() > 0 && imageSize.height() > 0)
        image = imageSize.scaled(box, Qt::KeepAspectRatio);
    return image + QSizeF(2 * frameInset, 2 * frameInset);
}
