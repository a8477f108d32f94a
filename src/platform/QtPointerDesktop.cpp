#include "QtPointerDesktop.h"

#include <QGuiApplication>
#include <QScreen>

QtPointerDesktop::QtPointerDesktop(std::function<QPointF()> pointer,
                                   std::function<bool(QScreen *)> isFullScreen)
    : m_pointer(std::move(pointer))
    , m_isFullScreen(std::move(isFullScreen)) {}

QPointF QtPointerDesktop::pointer() const {
    return m_pointer();
}

QList<PointerDesktop::Screen> QtPointerDesktop::screens() const {
    QList<Screen> found;
    for (QScreen *screen : QGuiApplication::screens())
        found << Screen{QRectF(screen->geometry()), topBar(screen), m_isFullScreen && m_isFullScreen(screen)};
    return found;
}

QRectF QtPointerDesktop::topBar(QScreen *screen) {
    const QRect frame = screen->geometry();
    double height = screen->availableGeometry().top() - frame.top();
    if (height < 1)
        height = fallbackTopBarHeight;
    return QRectF(frame.left(), frame.top(), frame.width(), height);
}
