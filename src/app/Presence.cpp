#include "AppDelegate.h"

#include "Line.h"
#include "LinePanel.h"
#include "ReceptionStatus.h"
#include "WindowOwners.h"
#include "X11Input.h"

#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {
constexpr double keyboardHoldSeconds = 1.5;
}

bool AppDelegate::windowActivity() const {
    return m_workflowActive || m_markupActive || m_receptionWindowActive;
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
        setRevealed(false);
        m_panel->hide();
        m_panel->setIgnoresMouseEvents(true);
        return;
    }
    QScreen *screen = m_panel->screen() ? m_panel->screen() : LinePanel::screenUnderPointer();
    const bool fullScreen = screen && X11Input::activeWindowIsFullScreen(screen->geometry());
    if (!m_wanted || fullScreen) {
        dismiss();
    } else if (!m_isPresent) {
        m_isPresent = true;
        m_panel->setWindowOpacity(1);
        m_panel->show();
        m_panel->raise();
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

void AppDelegate::setRevealed(bool revealed) {
    if (revealed == m_isRevealed)
        return;
    m_isRevealed = revealed;
    m_line->setRevealed(revealed);
    if (revealed) {
        m_line->setPendingIncomingCount(0);
        m_receptionStatus->setPendingCount(0);
    }
    if (isSmokeTest())
        m_env.smokeOutput(QStringLiteral("SMOKE: shelf %1 with %2 cards")
                              .arg(revealed ? QStringLiteral("revealed") : QStringLiteral("hidden"))
                              .arg(m_line->liveItems().size()));
    if (!revealed) {
        m_line->clearSelection();
        m_toolbarActive = false;
        const QDateTime distantPast = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        m_keyboardHoldUntil = distantPast;
        m_peekUntil = distantPast;
        if (m_panel) {
            m_panel->setIgnoresMouseEvents(true);
            m_panel->setKeyboardMode(false);
        }
    }
}

void AppDelegate::reveal(bool intentional, double peekFor) {
    if (!m_isPresent)
        return;
    const QDateTime now = m_clock.now();
    if (intentional)
        m_keyboardHoldUntil = now.addMSecs(qint64(keyboardHoldSeconds * 1000));
    if (peekFor > 0)
        m_peekUntil = now.addMSecs(qint64(peekFor * 1000));
    m_lastInteractionAt = now;
    m_lastPointer = m_env.pointerLocation();
    setRevealed(true);
}

void AppDelegate::retract(bool inMenuBar) {
    Q_UNUSED(inMenuBar);
    setRevealed(false);
    if (m_line->liveItems().isEmpty()) {
        m_keepOpen = false;
        m_wanted = false;
        refresh();
    }
}

void AppDelegate::toggle() {
    if (m_isRevealed) {
        retract(false);
        return;
    }
    m_receptionWindows->hideForShelf();
    if (m_panel)
        m_panel->placeOnScreen();
    updateCapacity();
    m_wanted = true;
    refresh();
    reveal(true, 0);
}
