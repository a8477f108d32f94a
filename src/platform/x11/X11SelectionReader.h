#pragma once

#include "Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <functional>

struct xcb_connection_t;

// Reads the CLIPBOARD selection another program owns, over an X connection of its own, so that a transfer
// (tens of milliseconds for a 5K screenshot, seconds for an owner that does not answer) never holds up the
// thread that paints. Blocking: one reader belongs to one worker thread, which makes it, uses it and drops
// it.
//
// A read asks the owner to convert the selection into a property of our own window (ConvertSelection), waits
// for its answer and takes the property; large data comes in increments (INCR), each taken as the owner puts
// it there. The owner is watched through XFixes while it works, so one that leaves mid-transfer or is
// replaced by another owner ends the read at once. Every wait has a time limit and all data a size limit.
class X11SelectionReader {
public:
    struct Limits {
        // The longest wait for the owner's next step: its answer, or the next increment.
        std::chrono::milliseconds stepTimeout{3000};
        qint64 maxBytes = 256LL * 1024 * 1024; // the data of one target
        // The longest one read may take in all, however often the owner sends a little: an owner trickling
        // a byte now and then never keeps a read going past it.
        std::chrono::milliseconds readTimeout{10000};
    };
    // The error number of a read refused because the data is larger than its limit (also when the owner
    // announces the size of an incremental transfer, before anything is sent).
    static constexpr int tooLargeError = EFBIG;
    static constexpr std::chrono::milliseconds cancelCheck{50}; // how often a wait looks at `cancelled`

    // Connects to the display named by DISPLAY (or `display`). Check failure() before use.
    explicit X11SelectionReader(const QByteArray &display = {});
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader &) = delete;
    X11SelectionReader &operator=(const X11SelectionReader &) = delete;

    // Why the reader cannot work (no display, no XFixes); empty when it can.
    QString failure() const { return m_failure; }

    void setLimits(Limits limits) { m_limits = limits; }
    // Asked between the steps of a read: true ends the read (the contents it was for are stale).
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    // The targets the owner offers, in its order; empty when no program owns the clipboard.
    Result<QStringList> targets();
    // The owner's data for one target, at most `maxBytes` (and never over the limits).
    Result<QByteArray> read(const QString &target, qint64 maxBytes = -1);

private:
    enum class Wait { event, timeout, overdue, cancelled, ownerNews, broken };
    Result<QByteArray> convert(const QString &target, qint64 maxBytes);
    Result<QByteArray> incremental(quint32 property, qint64 maxBytes);
    // Waits for the next event the predicate accepts; XFixes news about the clipboard's owner fails the wait.
    Wait waitFor(const std::function<bool(const void *event)> &accept, Failure *ownerNews);
    // The failure of a wait that ended without its event. A transfer cut short leaves the window with a
    // property the owner may still write, so the reader starts again on a fresh one.
    Failure failedWait(const QString &step, Wait wait, const Failure &ownerNews, const QString &timeoutText,
                       const QString &newsSuffix);
    quint32 atom(const QString &name);
    QString atomName(quint32 atom);
    void makeWindow();
    void dropPendingEvents();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint32 m_window = 0;
    quint32 m_clipboard = 0;
    quint32 m_property = 0;
    quint32 m_incr = 0;
    quint8 m_xfixesEvent = 0;
    QString m_failure;
    Limits m_limits;
    std::chrono::steady_clock::time_point m_readDeadline; // of the read under way
    std::function<bool()> m_cancelled;
    QHash<QString, quint32> m_atoms;
    QHash<quint32, QString> m_names;
};
