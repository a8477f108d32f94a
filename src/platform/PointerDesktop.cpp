#include "PointerDesktop.h"

std::optional<PointerDesktop::Screen> PointerDesktop::screenAt(const QPointF &p) const {
    for (const Screen &screen : screens()) {
        const QRectF &f = screen.frame;
        if (f.left() <= p.x() && p.x() < f.right() && f.top() <= p.y() && p.y() < f.bottom())
            return screen;
    }
    return std::nullopt;
}
