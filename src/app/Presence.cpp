#include "AppDelegate.h"

#include "IncomingSettings.h"
#include "Line.h"
#include "LinePanel.h"
#include "QtPointerDesktop.h"
#include "ReceptionStatus.h"
#include "WindowOwners.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
bool containsPoint(const QRectF &rect, const QPointF &point) {
    return rect.left() <= point.x() && point.x() < rect.right() && rect.top() <= point.y() &&
           point.y() < rect.bottom();
}

} // namespace

bool AppDelegate::windowActivity() const {
    return m_workflowActive || m_markupActive || m_receptionWindowActive;
}

bool AppDelegate::interactionActive() const {
    return windowActivity() || m_toolbarActive || m_line->hoveredID() || m_line->pressedID() ||
           (m_env.isDraggingOut && m_env.isDraggingOut()) || m_isTrackingMenu ||
           !m_line->recognizing().isEmpty();
}

QRectF AppDelegate::topBarBand(QScreen *screen) {
    return QtPointerDesktop::topBar(screen);
}

int AppDelegate::capacityForWidth(double width) {
    const int n = int(std::trunc((width - capacityMargin) / cardSpacing));
    return std::clamp(n, minimumCapacity, maximumCapacity);
}

void AppDelegate::updateCapacity() {
    if (!m_panel)
        return;
    m_line->setMaxItems(capacityForWidth(m_panel->width()));
    m_line->enforceCapacity();
}

void AppDelegate::refresh() {
    if (!m_panel)
        return;
    if (windowActivity()) {
        m_isPresent = false;
        m_hover->stopDwell();
        for (QScreen *screen : QGuiApplication::screens())
            if (containsPoint(topBarBand(screen), m_env.pointerLocation()))
                m_hover->suppressInTopBar();
        setRevealed(false);
        m_panel->hide();
        stopMouseTracking();
        followMotion(false);
        m_panel->setIgnoresMouseEvents(true);
        return;
    }
    QScreen *screen = m_panel->screen() ? m_panel->screen() : LinePanel::screenUnderPointer();
    const bool fullScreen = screen && m_env.isFullScreen && m_env.isFullScreen(screen);
    if (!m_wanted || fullScreen) {
        dismiss();
    } else if (!m_isPresent) {
        m_isPresent = true;
        m_panel->setWindowOpacity(1);
        m_panel->show();
        m_panel->raise();
    }
    watchPointer();
}

void AppDelegate::watchPointer() {
    if (!m_panel)
        return;
    if (windowActivity()) {
        followMotion(false);
        stopMouseTracking();
        return;
    }
    if (m_isRevealed && hoverFollowsMotion()) {
        // Hover, pass-through and the retract follow the pointer's motion, the shelf's changes under a
        // pointer at rest and the countdowns' deadlines; a first look places everything now.
        followMotion(true);
        if (!holdsShelf())
            stopMouseTracking();
        lookSoon();
    } else if (m_isRevealed) {
        // No motion reports from this desktop: only a poll follows the pointer.
        followMotion(false);
        startMouseTracking();
    } else if (m_settings->hoverReveal() && hoverFollowsMotion()) {
        // A hidden shelf stays idle, with cards or without: the pointer is looked at when it moves, and
        // polled only while it rests in the top bar, where the dwell needs time to pass without motion.
        followMotion(true);
        if (!m_hover->dwelling())
            stopMouseTracking();
    } else if (m_settings->hoverReveal()) {
        startMouseTracking(); // no motion reports from this desktop: only a poll finds the top bar
    } else {
        followMotion(false);
        stopMouseTracking();
        m_panel->setIgnoresMouseEvents(true);
    }
}

void AppDelegate::dismiss() {
    if (!m_isPresent)
        return;
    m_isPresent = false;
    setRevealed(false);
    // The shelf slides up first; a refresh within the delay keeps the panel.
    m_scheduler.after(dismissDelay, this, [this] {
        if (!m_isPresent && m_panel)
            m_panel->hide();
    });
}

void AppDelegate::startMouseTracking() {
    if (m_mouseTimer)
        return;
    m_mouseTimer = new QTimer(this);
    m_mouseTimer->setInterval(int(pointerPollInterval * 1000));
    m_mouseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_mouseTimer, &QTimer::timeout, this, [this] { tick(); });
    m_mouseTimer->start();
}

void AppDelegate::lookSoon() {
    lookAt(m_clock.now().addMSecs(qint64(pointerPollInterval * 1000)));
}

void AppDelegate::lookAt(const QDateTime &when) {
    if (m_lookTask.isPending() && m_lookAt <= when)
        return;
    m_lookTask.cancel();
    m_lookAt = when;
    const qint64 ms = std::max<qint64>(1, m_clock.now().msecsTo(when));
    m_lookTask = m_scheduler.after(ms / 1000.0, this, [this] { tick(); });
}

bool AppDelegate::holdsShelf() const {
    return (m_env.isDraggingOut && m_env.isDraggingOut()) || m_line->pressedID().has_value() ||
           !m_line->recognizing().isEmpty();
}

void AppDelegate::stopMouseTracking() {
    if (!m_mouseTimer)
        return;
    // May run from the poll itself.
    m_mouseTimer->stop();
    m_mouseTimer->deleteLater();
    m_mouseTimer = nullptr;
}

void AppDelegate::setRevealed(bool revealed) {
    if (revealed == m_isRevealed)
        return;
    m_isRevealed = revealed;
    m_line->setRevealed(revealed);
    if (m_panel)
        m_panel->setShelfShown(revealed);
    if (revealed) {
        m_line->setPendingIncomingCount(0);
        m_receptionStatus->setPendingCount(0);
        if (m_env.updateStatusTitle)
            m_env.updateStatusTitle();
    }
    if (isSmokeTest())
        m_env.smokeOutput(QStringLiteral("SMOKE: shelf %1 with %2 cards")
                              .arg(revealed ? QStringLiteral("revealed") : QStringLiteral("hidden"))
                              .arg(m_line->liveItems().size()));
    if (!revealed) {
        m_lookTask.cancel(); // the countdowns of the revealed shelf are over
        m_line->clearSelection();
        m_toolbarActive = false;
        m_hover->hidden();
        if (m_panel) {
            m_panel->setIgnoresMouseEvents(true);
            m_panel->setKeyboardMode(false);
        }
        updateWheelArea(QPointF());
        if (std::exchange(m_windowsHiddenForShelf, false)) {
            // The windows the shelf was shown over (the welcome during the first setup) come back, once the
            // change that hid the shelf is done.
            QTimer::singleShot(0, this, [this] {
                if (!m_isRevealed)
                    m_receptionWindows->showHiddenForShelf();
            });
        }
    }
    watchPointer();
}

void AppDelegate::reveal(bool intentional, double peekFor) {
    if (!m_isPresent)
        return;
    m_hover->revealed(intentional, peekFor);
    setRevealed(true);
}

void AppDelegate::retract(bool inMenuBar) {
    m_hover->retracted(inMenuBar);
    setRevealed(false);
    if (m_line->liveItems().isEmpty()) {
        m_keepOpen = false;
        m_wanted = false;
        refresh();
    }
}

void AppDelegate::toggle() {
    if (m_isRevealed) {
        setRevealed(false);
        if (m_line->liveItems().isEmpty()) {
            m_keepOpen = false;
            m_wanted = false;
            refresh();
        }
        return;
    }
    m_receptionWindows->hideForShelf();
    m_windowsHiddenForShelf = true;
    m_firstRunHoldTask.cancel(); // shown on request: it stays until hidden by hand or by the countdowns
    m_keepOpen = true;
    m_wanted = true;
    if (m_panel)
        m_panel->placeOnScreen();
    updateCapacity();
    refresh();
    reveal(true, 0);
    if (!m_isRevealed && std::exchange(m_windowsHiddenForShelf, false))
        m_receptionWindows->showHiddenForShelf(); // the shelf could not show (full screen)
    if (m_env.beginKeyboardSession)
        m_env.beginKeyboardSession();
}

void AppDelegate::updateMousePassThrough(const QPointF &pointer) {
    if (!m_panel)
        return;
    if (m_env.isDraggingOut && m_env.isDraggingOut()) {
        // The drop target of a reordering must find the panel wherever the card is let go.
        m_panel->takeWholeAreaForDrag();
        updateWheelArea(pointer);
        return;
    }
    const QList<QRectF> cards = m_line->hitRects().values();
    m_panel->updateMousePassThrough(cards, m_line->actionRect(), m_line->settingsRect(),
                                    m_line->multiSelectRect(), m_isRevealed);
    updateWheelArea(pointer);
}

void AppDelegate::tick() {
    if (m_isTrackingMenu || windowActivity() || !m_panel)
        return;
    HoverReveal::Shelf shelf;
    shelf.revealed = m_isRevealed;
    std::optional<QPointF> c;
    if (m_isRevealed) {
        const QPointF p = m_env.pointerLocation();
        c = m_panel->contentPoint(p);
        const bool dragging = m_env.isDraggingOut && m_env.isDraggingOut();
        m_line->updateHover(c, dragging || m_line->pressedID().has_value());
        updateMousePassThrough(p);
        // The shelf's area reaches up to the screen's top edge, over the top bar above the panel.
        shelf.area = QRectF(m_panel->geometry());
        if (QScreen *panelScreen = m_panel->screen())
            shelf.area.setTop(panelScreen->geometry().top());
        shelf.held = holdsShelf();
    } else {
        shelf.busy = interactionActive();
    }
    const HoverReveal::Settings settings{m_settings->hoverReveal(), m_settings->retractOnPointerExit(),
                                         m_settings->pointerExitDelay(), m_settings->retractWhenIdle(),
                                         m_settings->idleRetractDelay()};
    const HoverReveal::Look look = m_hover->look(shelf, settings);
    const bool followsMotion = hoverFollowsMotion();

    if (m_isRevealed) {
        m_toolbarActive = look.inShelf && c && containsPoint(m_line->actionRect(), *c);
        if (look.step == HoverReveal::Step::held) {
            // Followed closely until it ends, when the idle count starts.
            if (followsMotion)
                startMouseTracking();
            return;
        }
        if (followsMotion)
            stopMouseTracking();
        if (look.step == HoverReveal::Step::retract) {
            retract(look.inTopBar);
            return;
        }
        // Without a poll, the next look at a pointer at rest is the countdown's deadline.
        if (followsMotion && look.lookAt)
            lookAt(*look.lookAt);
        return;
    }

    if (look.step == HoverReveal::Step::reveal) {
        if (!m_panel->screen() || QRectF(m_panel->screen()->geometry()) != look.screen) {
            m_panel->placeOnScreen();
            updateCapacity();
        }
        m_wanted = true;
        refresh();
        reveal(false, 0);
        return;
    }
    if (look.step == HoverReveal::Step::none && followsMotion)
        stopMouseTracking(); // the next motion looks again
}

void AppDelegate::itemsChanged() {
    QSet<QUuid> live;
    for (const Pegged &card : m_line->liveItems())
        live.insert(card.id);
    const QSet<QUuid> added = live - m_lastLiveIDs;
    if (!added.isEmpty()) {
        if (!interactionActive() && m_panel)
            m_panel->placeOnScreen(m_pendingScreen.data());
        m_pendingScreen = nullptr;
        updateCapacity();
        m_wanted = true;
        refresh();
        if (m_settings->autoReveal() && !interactionActive())
            reveal(false, arrivalPeek);
    } else if (live.isEmpty() && !m_keepOpen) {
        dismissLater();
    }
    m_lastLiveIDs = live;
}

void AppDelegate::dismissLater() {
    m_scheduler.after(emptiedShelfDelay, this, [this] {
        if (!m_line->liveItems().isEmpty() || m_keepOpen)
            return;
        m_wanted = false;
        refresh();
    });
}

void AppDelegate::showShelf() {
    if (m_isRevealed) {
        if (m_env.beginKeyboardSession)
            m_env.beginKeyboardSession();
    } else {
        toggle();
    }
    m_line->setPendingIncomingCount(0);
    m_receptionStatus->setPendingCount(0);
    if (m_env.updateStatusTitle)
        m_env.updateStatusTitle();
}
