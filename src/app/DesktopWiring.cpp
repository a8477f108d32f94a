#include "AppDelegate.h"

#include "Line.h"
#include "LinePanel.h"
#include "MenuTracker.h"
#include "X11Desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
bool containsPoint(const QRectF &rect, const QPointF &point) {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() &&
           point.y() < rect.bottom();
}
} // namespace

void AppDelegate::watchDesktop() {
    m_desktop = X11Desktop::open();
    if (!m_desktop)
        return;
    X11Desktop *desktop = m_desktop.get();
    // Entering or leaving full screen, or another window becoming active, withdraws or restores the panel.
    connect(desktop, &X11Desktop::fullScreenChanged, this, [this] { refresh(); });
    connect(desktop, &X11Desktop::activeWindowChanged, this, [this] { refresh(); });
    // The panel bypasses the window manager, which may stack a window it raises above it.
    connect(desktop, &X11Desktop::stackingChanged, this, [this] {
        if (m_panel && m_isRevealed && m_panel->onScreen() && !QApplication::activePopupWidget())
            m_panel->raise();
    });
    connect(desktop, &X11Desktop::buttonPressed, this, [this] { menuBarClick(); });
    // Motion while nobody wants the shelf: one look per poll interval at most.
    m_motionTimer = new QTimer(this);
    m_motionTimer->setSingleShot(true);
    m_motionTimer->setInterval(int(pointerPollInterval * 1000));
    connect(m_motionTimer, &QTimer::timeout, this, [this] { pointerMovedWhileIdle(); });
    connect(desktop, &X11Desktop::pointerMoved, this, [this] {
        if (!m_motionTimer->isActive())
            m_motionTimer->start();
    });
}

bool AppDelegate::hoverFollowsMotion() const {
    return m_env.followPointerMotion || (m_desktop && m_desktop->reportsButtons());
}

void AppDelegate::followMotion(bool on) {
    if (m_env.followPointerMotion)
        m_env.followPointerMotion(on);
    else if (m_desktop)
        m_desktop->setReportsMotion(on);
}

void AppDelegate::pointerMovedWhileIdle() {
    if (m_mouseTimer)
        return; // the poll runs anyway
    tick();
    if (m_hotZoneSince)
        startMouseTracking();
}

void AppDelegate::watchMenus() {
    m_menuTracker = new MenuTracker(this);
    QPointer<AppDelegate> self(this);
    m_menuTracker->onTrackingChanged = [self](bool tracking) {
        if (self)
            self->setTrackingMenu(tracking);
    };
    qApp->installEventFilter(m_menuTracker);
}

void AppDelegate::setTrackingMenu(bool tracking) {
    if (tracking == m_isTrackingMenu)
        return;
    m_isTrackingMenu = tracking;
    if (!tracking)
        m_lastInteractionAt = m_clock.now();
}

void AppDelegate::menuBarClick() {
    if (m_isTrackingMenu || !m_panel)
        return;
    const QPointF p = m_env.pointerLocation();
    if (m_isRevealed && containsPoint(QRectF(m_panel->geometry()), p))
        m_lastInteractionAt = m_clock.now();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!containsPoint(topBarBand(screen), p))
            continue;
        // Over a card or a control of the shelf the click belongs to the shelf.
        if (m_isRevealed && !m_panel->inputRegion().isEmpty() &&
            m_panel->inputRegion().contains(m_panel->mapFromGlobal(p.toPoint())))
            return;
        m_menuBarSuppressed = true;
        m_hotZoneSince.reset();
        if (m_isRevealed)
            setRevealed(false);
        return;
    }
}
