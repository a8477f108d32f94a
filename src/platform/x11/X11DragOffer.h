#pragma once

#include "Clock.h"
#include "DragOffer.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

#include <cstdint>

struct xcb_connection_t;

// The drag offer on X11, through Qt's own connection: a native event filter, ahead of Qt's drag source,
// answers the requests for XdndSelection with the drag's files as the owner of a selection does (ICCCM 2.2):
// the value is written on the requestor's property (or, for a request naming none, on a property named after
// the type), then SelectionNotify says where; a type it cannot give (MULTIPLE, TIMESTAMP, any other) is
// refused with property None. It answers the requests without a timestamp (CurrentTime) and those stamped no
// earlier than the drag's start; requests stamped earlier belong to earlier drops and stay with Qt, as does
// every request outside an offer.
class X11DragOffer final : public QObject, public DragOffer, public QAbstractNativeEventFilter {
public:
    // How long after a drop the files are still given when the drop's target never says it has finished.
    static constexpr double answersAfterDrop = 600; // seconds

    // A null connection (no X server) offers nothing.
    X11DragOffer(xcb_connection_t *connection, Scheduler &scheduler, QObject *parent = nullptr);
    ~X11DragOffer() override;

    void dragStarted(const QList<QUrl> &files, quint64 startedAt) override;
    void dragEnded(bool dropped) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // Whether requests are being answered now.
    bool offering() const { return m_offering; }

private:
    struct Type {
        std::uint32_t atom;
        QByteArray name;
    };
    void answer(const void *request); // an xcb_selection_request_event_t
    // Writes the value on the requestor's property; false when it is too large for one request.
    bool write(std::uint32_t requestor, std::uint32_t property, std::uint32_t type, int format,
               const QByteArray &bytes);
    void withdraw(const char *why);

    xcb_connection_t *m_connection = nullptr;
    Scheduler &m_scheduler;
    std::uint32_t m_selection = 0, m_finished = 0, m_targets = 0;
    QList<Type> m_types; // the types offered, in the toolkit's order
    QList<QUrl> m_files;
    std::uint32_t m_startedAt = 0; // the X server's time, in milliseconds (it wraps after 49 days)
    bool m_offering = false;
    bool m_dropped = false;
    bool m_finishedSeen = false; // the drop's target said it has finished, perhaps before the drag returned
    ScheduledTask m_expiry;
};
