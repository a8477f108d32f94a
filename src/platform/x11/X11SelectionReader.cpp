#include "X11SelectionReader.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <poll.h>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T *raw) {
    return Reply<T>(raw, &std::free);
}

const char *const propertyName = "VORMELIC_SELECTION";

Failure stepFailure(const QString &step, const QString &message, int errorNumber = 0) {
    Failure f;
    f.step = step;
    f.message = message;
    f.errorNumber = errorNumber;
    return f;
}

} // namespace

X11SelectionReader::X11SelectionReader(const QByteArray &display) {
    int screen = 0;
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (xcb_connection_has_error(m_connection)) {
        m_failure = QStringLiteral("no connection to the X display");
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screen && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        m_failure = QStringLiteral("the X display has no screen");
        return;
    }
    m_root = screens.data->root;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        m_failure = QStringLiteral("the X server has no XFixes extension");
        return;
    }
    m_xfixesEvent = xfixes->first_event;
    auto version = reply(xcb_xfixes_query_version_reply(
        m_connection, xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
    if (!version) {
        m_failure = QStringLiteral("XFixes did not answer");
        return;
    }
    m_clipboard = atom(QStringLiteral("CLIPBOARD"));
    m_incr = atom(QStringLiteral("INCR"));
    m_property = atom(QString::fromLatin1(propertyName));
    makeWindow();
}

X11SelectionReader::~X11SelectionReader() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

// A fresh window for every read that ended early: an owner still busy with the old transfer writes to a
// window nobody reads any more, never into the next transfer.
void X11SelectionReader::makeWindow() {
    if (m_window)
        xcb_destroy_window(m_connection, m_window);
    m_window = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_xfixes_select_selection_input(m_connection, m_window, m_clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(m_connection);
}

quint32 X11SelectionReader::atom(const QString &name) {
    if (const auto found = m_atoms.constFind(name); found != m_atoms.constEnd())
        return *found;
    const QByteArray latin = name.toLatin1();
    auto answer = reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(latin.size()), latin.constData()), nullptr));
    const quint32 value = answer ? answer->atom : quint32(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE) {
        m_atoms.insert(name, value);
        m_names.insert(value, name);
    }
    return value;
}

QString X11SelectionReader::atomName(quint32 value) {
    return m_names.value(value);
}

void X11SelectionReader::dropPendingEvents() {
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event);
}

X11SelectionReader::Wait X11SelectionReader::waitFor(const std::function<bool(const void *event)> &accept,
                                                     Failure *ownerNews) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point stepDeadline = Clock::now() + m_limits.stepTimeout;
    const Clock::time_point deadline = std::min(stepDeadline, m_readDeadline);
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
            auto event = reply(raw);
            const quint8 type = event->response_type & 0x7f;
            if (type == quint8(m_xfixesEvent + int(XCB_XFIXES_SELECTION_NOTIFY))) {
                const auto *news = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event.get());
                if (news->window != m_window || news->selection != m_clipboard)
                    continue;
                *ownerNews =
                    news->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                        ? stepFailure(QStringLiteral("read the clipboard"),
                                      QStringLiteral("another program took the clipboard during the read"))
                        : stepFailure(QStringLiteral("read the clipboard"),
                                      QStringLiteral("the clipboard's owner left during the transfer"));
                return Wait::ownerNews;
            }
            if (accept(event.get()))
                return Wait::event;
        }
        if (xcb_connection_has_error(m_connection))
            return Wait::broken;
        if (m_cancelled && m_cancelled())
            return Wait::cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return deadline < stepDeadline ? Wait::overdue : Wait::timeout;
        pollfd descriptor{fd, POLLIN, 0};
        ::poll(&descriptor, 1, int(std::min(left, cancelCheck).count()));
    }
}

Result<QStringList> X11SelectionReader::targets() {
    if (!m_failure.isEmpty())
        return stepFailure(QStringLiteral("connect to the X display"), m_failure);
    auto owner = reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
    if (!owner)
        return stepFailure(QStringLiteral("ask for the clipboard's owner"),
                           QStringLiteral("the X server did not answer"));
    // Every news that came before this answer is of the owner it names or of earlier ones, and this read is
    // for the contents there now. News still on its way when the question was asked is among it: dropped
    // before asking, it would end the read as if another program had taken the clipboard.
    dropPendingEvents();
    if (owner->owner == XCB_WINDOW_NONE)
        return QStringList();
    const Result<QByteArray> list = convert(QStringLiteral("TARGETS"), 64 * 1024);
    if (!list)
        return list.failure();
    const QByteArray &bytes = list.value();
    const auto *atoms = reinterpret_cast<const quint32 *>(bytes.constData());
    const qsizetype count = bytes.size() / qsizetype(sizeof(quint32));
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (qsizetype i = 0; i < count; ++i)
        if (!m_names.contains(atoms[i]))
            cookies.push_back(xcb_get_atom_name(m_connection, atoms[i]));
    size_t next = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (m_names.contains(atoms[i]))
            continue;
        auto name = reply(xcb_get_atom_name_reply(m_connection, cookies[next++], nullptr));
        if (!name)
            continue;
        const QString text = QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                                 xcb_get_atom_name_name_length(name.get()));
        m_names.insert(atoms[i], text);
        m_atoms.insert(text, atoms[i]);
    }
    QStringList names;
    for (qsizetype i = 0; i < count; ++i) {
        const QString name = atomName(atoms[i]);
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

Result<QByteArray> X11SelectionReader::read(const QString &target, qint64 maxBytes) {
    if (!m_failure.isEmpty())
        return stepFailure(QStringLiteral("connect to the X display"), m_failure);
    return convert(target, maxBytes < 0 ? m_limits.maxBytes : std::min(maxBytes, m_limits.maxBytes));
}

Failure X11SelectionReader::failedWait(const QString &step, Wait wait, const Failure &ownerNews,
                                       const QString &timeoutText, const QString &newsSuffix) {
    switch (wait) {
    case Wait::broken:
        return stepFailure(step, QStringLiteral("the X connection broke"));
    case Wait::timeout:
        makeWindow();
        return stepFailure(step, timeoutText);
    case Wait::overdue:
        makeWindow();
        return stepFailure(step, QStringLiteral("the transfer took longer than %1 ms in all%2")
                                     .arg(m_limits.readTimeout.count())
                                     .arg(newsSuffix));
    case Wait::cancelled:
        makeWindow();
        return stepFailure(step, QStringLiteral("the read was no longer wanted"));
    case Wait::ownerNews:
    case Wait::event:
        break;
    }
    makeWindow();
    return stepFailure(step, ownerNews.message + newsSuffix);
}

Result<QByteArray> X11SelectionReader::convert(const QString &target, qint64 maxBytes) {
    const QString step = QStringLiteral("read %1 from the clipboard").arg(target);
    const quint32 targetAtom = atom(target);
    if (targetAtom == XCB_ATOM_NONE)
        return stepFailure(step, QStringLiteral("the target has no X atom"));
    m_readDeadline = std::chrono::steady_clock::now() + m_limits.readTimeout;
    xcb_convert_selection(m_connection, m_window, m_clipboard, targetAtom, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);

    xcb_atom_t answered = XCB_ATOM_NONE;
    Failure news;
    const Wait wait = waitFor(
        [&](const void *raw) {
            const auto *event = static_cast<const xcb_generic_event_t *>(raw);
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            if (notify->requestor != m_window || notify->selection != m_clipboard ||
                notify->target != targetAtom)
                return false;
            answered = notify->property;
            return true;
        },
        &news);
    if (wait != Wait::event)
        return failedWait(step, wait, news,
                          QStringLiteral("the clipboard's owner did not answer within %1 ms")
                              .arg(m_limits.stepTimeout.count()),
                          {});
    if (answered == XCB_ATOM_NONE)
        return stepFailure(step, QStringLiteral("the clipboard's owner refused the target"));

    // Enough for the whole limit in one reply; an owner sends larger data in increments. The property is
    // deleted only after a look at it: deleting an INCR property asks the owner for the first increment.
    const quint32 words = quint32(std::min<qint64>(maxBytes / 4 + 1, 0x3fffffff));
    auto property = reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
        nullptr));
    if (!property)
        return stepFailure(step, QStringLiteral("the X server did not hand over the property"));
    const int length = xcb_get_property_value_length(property.get());
    if (property->type == m_incr) {
        // The INCR value is the owner's lower bound of the size: data announced too large is refused
        // before the owner sends any of it (the window goes, so its increments reach nobody).
        if (length >= 4) {
            const quint32 announced = *static_cast<const quint32 *>(xcb_get_property_value(property.get()));
            if (qint64(announced) > maxBytes) {
                makeWindow();
                return stepFailure(step,
                                   QStringLiteral("the owner offers %1 bytes, more than the %2 bytes taken")
                                       .arg(announced)
                                       .arg(maxBytes),
                                   tooLargeError);
            }
        }
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_flush(m_connection);
        Result<QByteArray> data = incremental(m_property, maxBytes);
        if (!data) {
            Failure failure = data.failure();
            failure.step = step;
            return failure;
        }
        return data;
    }
    xcb_delete_property(m_connection, m_window, m_property);
    xcb_flush(m_connection);
    if (property->bytes_after > 0)
        return stepFailure(step, QStringLiteral("the data is larger than %1 bytes").arg(maxBytes),
                           tooLargeError);
    return QByteArray(static_cast<const char *>(xcb_get_property_value(property.get())), length);
}

Result<QByteArray> X11SelectionReader::incremental(quint32 propertyAtom, qint64 maxBytes) {
    const QString step = QStringLiteral("take the next increment");
    QByteArray data;
    for (;;) {
        Failure news;
        const Wait wait = waitFor(
            [&](const void *raw) {
                const auto *event = static_cast<const xcb_generic_event_t *>(raw);
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                return notify->window == m_window && notify->atom == propertyAtom &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            },
            &news);
        if (wait != Wait::event)
            return failedWait(step, wait, news,
                              QStringLiteral("the clipboard's owner stopped sending after %1 bytes (no "
                                             "increment within %2 ms)")
                                  .arg(data.size())
                                  .arg(m_limits.stepTimeout.count()),
                              QStringLiteral(" (after %1 bytes)").arg(data.size()));
        const qint64 room = maxBytes - data.size();
        auto property = reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 1, m_window, propertyAtom, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             quint32(std::min<qint64>(room / 4 + 1, 0x3fffffff))),
            nullptr));
        xcb_flush(m_connection);
        if (!property)
            return stepFailure(step, QStringLiteral("the X server did not hand over the property"));
        const int length = xcb_get_property_value_length(property.get());
        if (property->bytes_after > 0 || length > room) {
            makeWindow();
            return stepFailure(step, QStringLiteral("the data is larger than %1 bytes").arg(maxBytes),
                               tooLargeError);
        }
        if (length == 0)
            return data; // the owner's empty increment ends the transfer
        data.append(static_cast<const char *>(xcb_get_property_value(property.get())), length);
    }
}
