#include "AppDelegate.h"

#include "DesktopWatch.h"

#include "HoverReveal.h"
#include "Layout.h"
#include "Line.h"
#include "LinePanel.h"
#include "LineView.h"
#include "MainThread.h"
#include "MenuTracker.h"
#include "ShelfGeometry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

using ShelfGeometry::containsPoint;

void AppDelegate::watchDesktop() {
    // Cards and controls that move, appear or go under a pointer at rest need a look of their own where no
    // poll runs; so does the end of a press, a drag or a text recognition, which ends the poll.
    const auto shelfChanged = [this] {
        if (m_isRevealed && !m_mouseTimer)
            lookSoon();
    };
    for (const auto signal :
         {&Line::hitRectsChanged, &Line::selectionChanged, &Line::multiSelectionModeChanged})
        m_connections << connect(m_line.get(), signal, this, shelfChanged);
    const auto holdChanged = [this] {
        if (m_isRevealed)
            lookSoon();
    };
    for (const auto signal : {&Line::pressedIDChanged, &Line::draggingIDChanged, &Line::recognizingChanged})
        m_connections << connect(m_line.get(), signal, this, holdChanged);

    m_desktop = m_env.desktop;
    if (!m_desktop) {
        m_ownedDesktop = DesktopWatch::make();
        m_desktop = m_ownedDesktop.get();
    }
    if (!m_desktop)
        return;
    DesktopWatch *desktop = m_desktop;
    // Entering or leaving full screen, or another window becoming active, withdraws or restores the panel.
    // A pointer that rests in the top bar while full screen ends makes no motion: one look finds it there.
    connect(desktop, &DesktopWatch::fullScreenChanged, this, [this] {
        refresh();
        pointerMovedWhileIdle();
    });
    connect(desktop, &DesktopWatch::activeWindowChanged, this, [this] {
        refresh();
        pointerMovedWhileIdle();
    });
    // The panel bypasses the window manager, which may stack a window it raises above it.
    connect(desktop, &DesktopWatch::stackingChanged, this, [this] {
        if (m_panel && m_isRevealed && m_panel->onScreen() && !QApplication::activePopupWidget())
            m_panel->raise();
    });
    connect(desktop, &DesktopWatch::docksChanged, this, &AppDelegate::keepDocksClear);
    keepDocksClear();
    connect(desktop, &DesktopWatch::buttonPressed, this, [this] { menuBarClick(); });
    connect(desktop, &DesktopWatch::wheelTurned, this, &AppDelegate::wheelTurned);
    // Motion while nobody wants the shelf: one look per poll interval at most.
    m_motionTimer = new QTimer(this);
    m_motionTimer->setSingleShot(true);
    m_motionTimer->setInterval(int(pointerPollInterval * 1000));
    connect(m_motionTimer, &QTimer::timeout, this, [this] { pointerMovedWhileIdle(); });
    connect(desktop, &DesktopWatch::pointerMoved, this, [this] {
        if (!m_motionTimer->isActive())
            m_motionTimer->start();
    });
}

void AppDelegate::keepDocksClear() {
    if (!m_panel || !m_desktop)
        return;
    QRegion docks;
    const qreal ratio = m_panel->devicePixelRatioF();
    for (const QRect &frame : m_desktop->dockFrames())
        docks += QRectF(frame.x() / ratio, frame.y() / ratio, frame.width() / ratio, frame.height() / ratio)
                     .toAlignedRect();
    m_panel->setKeptClear(docks);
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
    if (m_hover->dwelling())
        startMouseTracking();
}

void AppDelegate::watchMenus() {
    m_menuTracker = new MenuTracker(this);
    m_menuTracker->onTrackingChanged = MainThread::guarded(this, &AppDelegate::setTrackingMenu);
    qApp->installEventFilter(m_menuTracker);
}

void AppDelegate::setTrackingMenu(bool tracking) {
    if (tracking == m_isTrackingMenu)
        return;
    m_isTrackingMenu = tracking;
    if (!tracking) {
        m_hover->interacted();
        if (m_isRevealed && !m_mouseTimer)
            lookSoon(); // the countdowns start again from here
    }
}

void AppDelegate::menuBarClick() {
    if (m_isTrackingMenu || !m_panel)
        return;
    const QPointF p = m_env.pointerLocation();
    if (m_isRevealed && containsPoint(QRectF(m_panel->geometry()), p))
        m_hover->interacted();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!containsPoint(topBarBand(screen), p))
            continue;
        // Over a card or a control of the shelf the click belongs to the shelf.
        if (m_isRevealed && !m_panel->inputRegion().isEmpty() &&
            m_panel->inputRegion().contains(m_panel->mapFromGlobal(p.toPoint())))
            return;
        m_hover->suppressInTopBar();
        if (m_isRevealed)
            setRevealed(false);
        return;
    }
}

void AppDelegate::updateWheelArea(const QPointF &pointer) {
    if (!m_desktop)
        return;
    QRegion area;
    QWidget *content = m_panel ? m_panel->content() : nullptr;
    const bool dragging = m_env.isDraggingOut && m_env.isDraggingOut();
    if (content && m_isRevealed && !dragging && m_panel->onScreen()) {
        // The whole shelf, from the card strip down to the toolbar and the notices below it, less the shown
        // controls (which keep the wheel to themselves) and the docks the panel leaves uncovered.
        const QList<QRectF> cards = m_line->hitRects().values();
        const QRegion controls = LinePanel::shelfRegion({}, m_line->actionRect(), m_line->settingsRect(),
                                                        m_line->multiSelectRect());
        const QRegion docks = m_panel->keptClear().translated(-content->mapToGlobal(QPoint(0, 0)));
        const QRegion candidate = QRegion(content->rect()) - controls - docks;
        const std::optional<QPointF> p = m_panel->contentPoint(pointer);
        // Only while the pointer is in it: every turn in the area waits for the shelf's answer.
        if (p && candidate.contains(p->toPoint()) && Layout::overflow(cards, content->width()).any()) {
            const QPoint origin = content->mapToGlobal(QPoint(0, 0));
            const qreal ratio = content->devicePixelRatioF();
            for (const QRect &r : candidate.translated(origin))
                area += QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio)
                            .toAlignedRect();
        }
    }
    if (area != m_desktop->wheelArea())
        m_desktop->setWheelArea(area);
}

void AppDelegate::wheelTurned(int button, QPoint devicePosition) {
    QWidget *content = m_panel ? m_panel->content() : nullptr;
    if (!content || !m_isRevealed)
        return;
    QWidget *target = content->findChild<LineView *>();
    if (!target)
        target = content;
    const QPointF global = QPointF(devicePosition) / content->devicePixelRatioF();
    const QPointF local = target->mapFromGlobal(global);
    constexpr int notch = 120; // one step of a wheel, in eighths of a degree
    const QPoint angle = button == 4   ? QPoint(0, notch)
                         : button == 5 ? QPoint(0, -notch)
                         : button == 6 ? QPoint(notch, 0)
                                       : QPoint(-notch, 0);
    QWheelEvent wheel(local, global, QPoint(), angle, Qt::NoButton, QGuiApplication::queryKeyboardModifiers(),
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    m_hover->interacted();
}
