#pragma once

#include "ShortcutGate.h"

#include <QObject>

#include <functional>
#include <optional>

class Scheduler;

// The gated actions of the two global shortcuts and the copy-latest feedback. What they act on is the
// delegate's, reached through the callbacks; every callback left empty does nothing (or answers false).
class ShortcutActions : public QObject {
    Q_OBJECT
public:
    // How long the status title shows the outcome of a copy-latest.
    static constexpr double copyFeedbackDuration = 2;

    struct Callbacks {
        std::function<bool()> isRevealed;
        std::function<bool()> inKeyboardMode; // the panel's keyboard mode
        std::function<void()> beginKeyboardSession;
        std::function<void()> toggle; // the presence toggle
        // Line::copyLatestScreenshot: starts the copy and reports whether it reached the clipboard.
        std::function<void(std::function<void(bool)> done)> copyLatestScreenshot;
        std::function<void()> updateStatusTitle;
        std::function<double()> uptime; // default: ShortcutGate::uptimeSeconds
    };

    ShortcutActions(Scheduler &scheduler, Callbacks callbacks, QObject *parent = nullptr);

    // Shelf shortcut: a revealed shelf outside keyboard mode starts keyboard control; otherwise show or hide.
    void toggleFromShortcut();
    // Copy-latest shortcut (and the status menu's item): copy, then, once the copy has ended, show the
    // outcome for copyFeedbackDuration.
    void copyLatestFromShortcut();

    // The outcome of the last copy-latest while its feedback lasts.
    std::optional<bool> latestCopySucceeded() const { return m_latestCopySucceeded; }

    ShortcutGate shortcutGate;
    ShortcutGate copyLatestGate;

private:
    double now() const;
    void showCopyOutcome(bool copied);

    Scheduler &m_scheduler;
    Callbacks m_callbacks;
    std::optional<bool> m_latestCopySucceeded;
    quint64 m_feedbackToken = 0;
};
