/*
 * Plays an X clipboard owner that offers a PNG and then fails to deliver it in a chosen way. The
 * constructor starts a thread with its own X connection, and the test and that thread share
 * nothing but atomics. After announcing ownership, run() loops over X events: a selection request
 * starts an incremental transfer, and each deletion of the transfer property by the requestor asks
 * for the next piece. No empty piece, which would mark the end, is ever sent, so no transfer
 * completes. A test should call waitUntilOwning() before it reads the clipboard.
 */
#pragma once

#include <QTest>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>

// A program that owns CLIPBOARD with TARGETS and image/png and misbehaves when asked for the PNG, as a
// crashing, hung, slow or greedy program would. It is a second X client run on a thread of the test.
//   neverAnswers:      the request is never answered;
//   leavesMidTransfer: an incremental transfer, one increment, then the connection closes;
//   trickles:          an incremental transfer that sends one byte per increment, each a little later,
//                      forever (each step well within any step limit);
//   announcesTooMuch:  an incremental transfer announced at 120 MiB, sent in 64 KiB increments as long as
//                      they are taken.
class FakeClipboardOwner {
public:
    enum class Behaviour { neverAnswers, leavesMidTransfer, trickles, announcesTooMuch };
    // Upper limit for taking ownership; waitUntilOwning() returns sooner on success or on a failed
    // connection.
    static constexpr int waitMs = 10'000;
    static constexpr std::chrono::milliseconds trickleInterval{100};
    static constexpr uint32_t announcedTooMuch = 120u * 1024 * 1024;

    // The thread starts in the body, when the flags and counters it uses have been initialised.
    explicit FakeClipboardOwner(Behaviour behaviour)
        : m_behaviour(behaviour) {
        m_thread = std::thread([this] { run(); });
    }
    // The loop checks the flag between events and waits at most 10 ms for one, so the join is
    // short. Joining also keeps run() from using members that are gone.
    ~FakeClipboardOwner() {
        m_stop = true;
        m_thread.join();
    }
    // Processes Qt events while waiting. A failed connection ends the wait early and gives false,
    // rather than using up the ten seconds.
    bool waitUntilOwning() {
        return QTest::qWaitFor([this] { return m_owning.load() || m_failed.load(); }, waitMs) &&
               m_owning.load();
    }
    bool left() const { return m_left.load(); }
    // Bytes of image data sent so far.
    long long sentBytes() const { return m_sent.load(); }

private:
    // Creates the atom if the server does not know it yet, waiting for the reply. Without a reply
    // it gives XCB_ATOM_NONE; freeing a null reply is harmless.
    static xcb_atom_t intern(xcb_connection_t *connection, const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    void run() {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            m_failed = true;
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_window_t window = xcb_generate_id(c);
        // Selections belong to windows, so a 1x1 input-only window is made as the owner; it is not
        // mapped and nothing appears on screen.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t clipboard = intern(c, "CLIPBOARD"), targets = intern(c, "TARGETS"),
                         png = intern(c, "image/png"), incr = intern(c, "INCR");
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        xcb_flush(c);
        m_owning = true;

        using Clock = std::chrono::steady_clock;
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        int increments = 0;
        bool trickleDue = false;
        Clock::time_point trickleAt;
        while (!m_stop) {
            // The delay is a due time checked in the loop, not a sleep, so events and the stop
            // flag are still handled between two bytes.
            if (trickleDue && Clock::now() >= trickleAt) {
                trickleDue = false;
                const char byte = 'x';
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, png, 8, 1, &byte);
                xcb_flush(c);
                ++m_sent;
            }
            xcb_generic_event_t *event = xcb_poll_for_event(c);
            if (!event) {
                // Waits for input for up to 10 ms, which avoids a busy loop and bounds how late a
                // due byte or a stop is noticed.
                pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&descriptor, 1, 10);
                continue;
            }
            // The top bit marks events sent by another client; masking it off leaves the type.
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
                bool answer = true;
                // The list of formats is answered in all behaviours, even neverAnswers, so the
                // requestor sees image/png on offer and goes on to ask for it.
                if (request->target == targets) {
                    const xcb_atom_t offered[] = {targets, png};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                        XCB_ATOM_ATOM, 32, 2, offered);
                } else if (request->target == png && m_behaviour != Behaviour::neverAnswers) {
                    requestor = request->requestor;
                    property = request->property;
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    // Property changes on the requestor's window have to be selected before the
                    // answer goes out, or its first deletion could be missed and the transfer
                    // would not start.
                    xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
                    // The INCR property carries the announced size in bytes: 125,829,120 for
                    // announcesTooMuch and 8,388,608 for the other behaviours that answer.
                    const uint32_t size =
                        m_behaviour == Behaviour::announcesTooMuch ? announcedTooMuch : 8 * 1024 * 1024;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
                } else {
                    answer = false; // hung: the requestor waits in vain
                }
                if (answer) {
                    // Sent after the property is written, since the notification tells the
                    // requestor that the property is ready to read.
                    xcb_selection_notify_event_t notify{};
                    notify.response_type = XCB_SELECTION_NOTIFY;
                    notify.time = request->time;
                    notify.requestor = request->requestor;
                    notify.selection = request->selection;
                    notify.target = request->target;
                    notify.property = request->property;
                    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char *>(&notify));
                    xcb_flush(c);
                }
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (notify->window == requestor && notify->atom == property &&
                    notify->state == XCB_PROPERTY_DELETE) {
                    // The requestor took the last value: the next increment is wanted.
                    if (m_behaviour == Behaviour::leavesMidTransfer && increments++ == 1) {
                        std::free(event);
                        xcb_disconnect(c);
                        // Set after disconnecting, so a test that sees left() knows the connection
                        // has been closed.
                        m_left = true;
                        return;
                    }
                    if (m_behaviour == Behaviour::trickles) {
                        trickleDue = true;
                        trickleAt = Clock::now() + trickleInterval;
                    } else {
                        // One piece is sent per deletion, so the requestor sets the pace and the
                        // sent count stops growing when it stops taking data. The announced 120
                        // MiB would take 1,920 such pieces.
                        const QByteArray chunk(64 * 1024, 'x');
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, png, 8,
                                            uint32_t(chunk.size()), chunk.constData());
                        xcb_flush(c);
                        m_sent += chunk.size();
                    }
                }
            }
            std::free(event);
        }
        xcb_disconnect(c);
    }

    const Behaviour m_behaviour;
    std::atomic<bool> m_stop{false}, m_owning{false}, m_failed{false}, m_left{false};
    std::atomic<long long> m_sent{0};
    // Declared last, after the state the thread uses.
    std::thread m_thread;
};
