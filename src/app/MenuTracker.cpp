#include "MenuTracker.h"

#include <QEvent>
#include <QMenu>

bool MenuTracker::tracking() const {
    for (const QPointer<QMenu> &menu : m_open)
        if (menu && menu->isVisible())
            return true;
    return false;
}

bool MenuTracker::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide)
        return false;
    auto *menu = qobject_cast<QMenu *>(watched);
    if (!menu)
        return false;
    const bool before = !m_open.isEmpty();
    m_open.removeIf([menu](const QPointer<QMenu> &open) { return !open || open == menu; });
    if (type == QEvent::Show)
        m_open.append(menu);
    const bool after = !m_open.isEmpty();
    if (before != after && onTrackingChanged)
        onTrackingChanged(after);
    return false;
}
