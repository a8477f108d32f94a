#pragma once

#include "PointerDesktop.h"

#include <functional>

class QScreen;

// The running system's pointer and screens: Qt's screens, each one's top bar from its reserved area, the
// pointer and full-screen state from the given sources.
class QtPointerDesktop final : public PointerDesktop {
public:
    // A top bar that reserves no space (hidden automatically, or a dock without a strut) counts as this tall.
    static constexpr double fallbackTopBarHeight = 24;

    QtPointerDesktop(std::function<QPointF()> pointer, std::function<bool(QScreen *)> isFullScreen);

    QPointF pointer() const override;
    QList<Screen> screens() const override;

    // The top bar's strip of a screen: from the top of its frame down to the top of its available area.
    static QRectF topBar(QScreen *screen);

private:
    std::function<QPointF()> m_pointer;
    std::function<bool(QScreen *)> m_isFullScreen;
};
