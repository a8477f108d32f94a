#include "ShortcutActions.h"

#include "Clock.h"
#include "MainThread.h"

ShortcutActions::ShortcutActions(Scheduler &scheduler, Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_callbacks(std::move(callbacks)) {}

double ShortcutActions::now() const {
    return m_callbacks.uptime ? m_callbacks.uptime() : ShortcutGate::uptimeSeconds();
}

void ShortcutActions::toggleFromShortcut() {
    if (!shortcutGate.admit(now()))
        return;
    const bool revealed = m_callbacks.isRevealed && m_callbacks.isRevealed();
    const bool keyboard = m_callbacks.inKeyboardMode && m_callbacks.inKeyboardMode();
    if (revealed && !keyboard) {
        if (m_callbacks.beginKeyboardSession)
            m_callbacks.beginKeyboardSession();
    } else if (m_callbacks.toggle) {
        m_callbacks.toggle();
    }
}

void ShortcutActions::copyLatestFromShortcut() {
    if (!copyLatestGate.admit(now()))
        return;
    const auto show = MainThread::guarded(this, &ShortcutActions::showCopyOutcome);
    if (m_callbacks.copyLatestScreenshot)
        m_callbacks.copyLatestScreenshot(show);
    else
        show(false);
}

void ShortcutActions::showCopyOutcome(bool copied) {
    m_latestCopySucceeded = copied;
    const quint64 token = ++m_feedbackToken;
    if (m_callbacks.updateStatusTitle)
        m_callbacks.updateStatusTitle();
    // A newer copy within the duration keeps its own feedback for the full duration.
    m_scheduler.after(copyFeedbackDuration, this, [this, token] {
        if (token != m_feedbackToken)
            return;
        m_latestCopySucceeded.reset();
        if (m_callbacks.updateStatusTitle)
            m_callbacks.updateStatusTitle();
    });
}
