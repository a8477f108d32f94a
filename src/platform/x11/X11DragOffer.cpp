#include "X11DragOffer.h"

#include "Log.h"
#include "MainThread.h"
#include "XcbFreed.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

const QByteArray uriList = QByteArrayLiteral("text/uri-list");
const QByteArray mozUrl = QByteArrayLiteral("text/x-moz-url");
const QByteArray plainText = QByteArrayLiteral("text/plain");

// A ChangeProperty request's own bytes; with the value they must fit in the server's largest request.
constexpr std::uint32_t changePropertyHeader = 24;

QString hex(std::uint32_t window) {
    return QStringLiteral("0x") + QString::number(window, 16);
}
} // namespace

// What a drag's files look like in each type the drag offers: the types and contents the toolkit announces
// for a drag of URLs.
namespace XdndFiles {
struct Value {
    int format = 8; // bits per item of the property
    QByteArray bytes;
};

QList<QByteArray> types() {
    return {uriList, mozUrl, plainText};
}

// "text/uri-list": each URL encoded, ending in CR LF; "text/x-moz-url": the first URL and a line feed in
// UTF-16; "text/plain": the URLs as shown, one a line. Nothing for another type.
std::optional<Value> convert(const QByteArray &type, const QList<QUrl> &files) {
    if (files.isEmpty())
        return std::nullopt;
    if (type == uriList) {
        QByteArray bytes;
        for (const QUrl &file : files)
            bytes += file.toEncoded() + "\r\n";
        return Value{8, bytes};
    }
    if (type == mozUrl) {
        // Mozilla's type is UTF-16 in the machine's byte order: a URL, then its title, a line each (no
        // title).
        const QString line = QString::fromLatin1(files.first().toEncoded()) + QLatin1Char('\n');
        return Value{8, QByteArray(reinterpret_cast<const char *>(line.utf16()), line.size() * 2)};
    }
    if (type == plainText) {
        QStringList lines;
        for (const QUrl &file : files)
            lines << file.toDisplayString();
        return Value{8, lines.join(QLatin1Char('\n')).toUtf8()};
    }
    return std::nullopt;
}
} // namespace XdndFiles

X11DragOffer::X11DragOffer(xcb_connection_t *connection, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_scheduler(scheduler) {
    if (!m_connection)
        return;
    QList<QByteArray> names{"XdndSelection", "XdndFinished", "TARGETS"};
    names += XdndFiles::types();
    QList<xcb_intern_atom_cookie_t> cookies;
    for (const QByteArray &name : std::as_const(names))
        cookies << xcb_intern_atom(m_connection, 0, quint16(name.size()), name.constData());
    QList<xcb_atom_t> atoms;
    for (const xcb_intern_atom_cookie_t &cookie : std::as_const(cookies)) {
        Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(m_connection, cookie, nullptr)};
        atoms << (reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    if (atoms.contains(xcb_atom_t(XCB_ATOM_NONE))) {
        qCWarning(lcDesktop) << "Drags offer only what Qt answers: interning the drag's atoms failed";
        m_connection = nullptr;
        return;
    }
    m_selection = atoms[0];
    m_finished = atoms[1];
    m_targets = atoms[2];
    for (qsizetype i = 3; i < names.size(); ++i)
        m_types << Type{atoms[i], names[i]};
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11DragOffer::~X11DragOffer() {
    if (m_connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11DragOffer::dragStarted(const QList<QUrl> &files, quint64 startedAt) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_expiry.cancel();
    m_files = files;
    m_startedAt = std::uint32_t(startedAt);
    m_offering = m_connection && !files.isEmpty();
    m_dropped = false;
    m_finishedSeen = false;
}

void X11DragOffer::dragEnded(bool dropped) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_offering)
        return;
    if (!dropped) {
        withdraw("the drag ended without a drop");
        return;
    }
    if (m_finishedSeen) {
        withdraw("the drop's target has finished");
        return;
    }
    m_dropped = true;
    m_expiry = m_scheduler.after(answersAfterDrop, this,
                                 [this] { withdraw("the drop's target never said it had finished"); });
}

void X11DragOffer::withdraw(const char *why) {
    m_expiry.cancel();
    if (m_offering)
        qCDebug(lcDesktop, "The drag's files are no longer offered: %s", why);
    m_offering = false;
    m_dropped = false;
    m_files.clear();
}

bool X11DragOffer::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (!m_offering || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST: {
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        if (request->selection != m_selection)
            return false;
        // A read stamped before the drag started is an earlier drop's (a start time of 0 is unknown).
        if (request->time != XCB_CURRENT_TIME && m_startedAt != 0 &&
            std::int32_t(request->time - m_startedAt) < 0)
            return false;
        answer(request);
        return true;
    }
    case XCB_SELECTION_CLEAR:
        // Qt still hears of it: the selection is another program's now.
        if (reinterpret_cast<const xcb_selection_clear_event_t *>(event)->selection == m_selection)
            withdraw("another program took the drag's selection");
        return false;
    case XCB_CLIENT_MESSAGE:
        // Qt still gets XdndFinished: it forgets the drop it kept.
        if (reinterpret_cast<const xcb_client_message_event_t *>(event)->type == m_finished) {
            m_finishedSeen = true;
            if (m_dropped)
                withdraw("the drop's target has finished");
        }
        return false;
    default:
        return false;
    }
}

void X11DragOffer::answer(const void *message) {
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
    // A requestor that names no property is an old one: the value goes on a property named after the type.
    const xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
    bool given = false;
    QByteArray typeName = QByteArrayLiteral("TARGETS");
    if (request->target == m_targets) {
        QList<std::uint32_t> atoms{m_targets};
        for (const Type &type : std::as_const(m_types))
            atoms << type.atom;
        given = write(request->requestor, property, XCB_ATOM_ATOM, 32,
                      QByteArray(reinterpret_cast<const char *>(atoms.constData()),
                                 atoms.size() * qsizetype(sizeof(std::uint32_t))));
    } else {
        typeName = QByteArrayLiteral("an unknown type");
        for (const Type &type : std::as_const(m_types)) {
            if (type.atom != request->target)
                continue;
            typeName = type.name;
            if (const std::optional<XdndFiles::Value> value = XdndFiles::convert(type.name, m_files))
                given = write(request->requestor, property, type.atom, value->format, value->bytes);
        }
    }

    // A SelectionNotify goes out as the 32 bytes of any event.
    union {
        xcb_selection_notify_event_t event;
        char bytes[32];
    } notify;
    std::memset(&notify, 0, sizeof notify);
    notify.event.response_type = XCB_SELECTION_NOTIFY;
    notify.event.time = request->time;
    notify.event.requestor = request->requestor;
    notify.event.selection = request->selection;
    notify.event.target = request->target;
    notify.event.property = given ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, notify.bytes);
    xcb_flush(m_connection);
    qCDebug(lcDesktop).noquote() << (given ? "Gave" : "Refused") << QString::fromLatin1(typeName)
                                 << "of the drag's files to window" << hex(request->requestor)
                                 << "reading at time" << request->time;
}

bool X11DragOffer::write(std::uint32_t requestor, std::uint32_t property, std::uint32_t type, int format,
                         const QByteArray &bytes) {
    const std::uint64_t largest = std::uint64_t(xcb_get_maximum_request_length(m_connection)) * 4;
    if (std::uint64_t(bytes.size()) + changePropertyHeader > largest) {
        qCWarning(lcDesktop) << "The drag's files," << bytes.size() << "bytes, are too many to give at once";
        return false;
    }
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, std::uint8_t(format),
                        std::uint32_t(bytes.size() / (format / 8)), bytes.constData());
    return true;
}
