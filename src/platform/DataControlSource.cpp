/*
 * Offers a set of typed byte strings as the Wayland selection and writes them into the pipes of
 * programs that paste, on a thread with its own compositor connection. offer() stores the newest
 * set under a mutex and writes to an eventfd; run() picks it up, holds it for bridgeSettleMs, then
 * hands it to makeOffer() unless another selection was announced meanwhile. Paste requests arrive
 * as listener callbacks while pump() dispatches, become non-blocking transfers, and are advanced
 * by later pump() calls. The connection's state belongs to that thread alone and needs no lock.
 */
#include "DataControlSource.h"

#include "Log.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// One paste under way: the bytes of one type, written into the reader's pipe as it takes them.
struct Transfer {
    // Owned by the transfer: closed when pump() erases it or disconnect() ends them all. The close
    // is what tells the reader that the data is complete.
    int fd = -1;
    QByteArray bytes;
    qsizetype written = 0;
    // Set when the request arrives and again after each write that took bytes, so a slow reader is
    // kept as long as it takes something within stalledTransferMs.
    SteadyClock::time_point lastProgress;
};

// A write into a pipe whose reader has gone raises SIGPIPE on the writing thread; the thread blocks it, and
// takes the pending signal back after such a write so that it does not stay pending.
void dropPendingBrokenPipe() {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    // A zero timeout makes sigtimedwait poll: it takes a pending SIGPIPE if there is one and
    // otherwise fails at once, which ends the loop.
    const timespec now{};
    while (sigtimedwait(&brokenPipe, nullptr, &now) == SIGPIPE) {
    }
}

} // namespace

// The thread and the Wayland listeners hold a raw pointer to this object, so it must outlive the
// thread; the owner's destructor joins before releasing it.
struct DataControlSource::Worker {
    // Shared with the owner's thread, under `mutex`.
    std::mutex mutex;
    std::optional<Representations> pending; // the newest offer not made yet
    bool quit = false;
    std::atomic<bool> serving{true}; // false once the client cannot offer anything
    int wake = -1;                   // an eventfd: something for the thread to look at
    std::thread thread;

    // The client's own thread only.
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    zwlr_data_control_device_v1 *device = nullptr;
    zwlr_data_control_offer_v1 *selectionOffer = nullptr; // what the compositor tells us is copied
    zwlr_data_control_offer_v1 *primaryOffer = nullptr;
    zwlr_data_control_source_v1 *source = nullptr; // our offer, while it is the selection
    Representations offered;                       // its representations
    // Independent of `source`: a paste already started goes on after its offer was replaced or
    // cancelled.
    std::vector<Transfer> transfers;
    std::optional<Representations> waiting; // an offer held back for bridgeSettleMs
    SteadyClock::time_point waitingSince;
    bool selectionChanged = false; // a new selection was announced while an offer waits
    // Two offers in a row make this 2; their two announcements bring it back to 0, and the next
    // one counts as a change by someone else.
    int ownAnnouncements = 0;      // announcements of our own offers still to come

    void run();
    bool connect();
    bool quitRequested();
    bool roundtrip();
    // Waits for the compositor, the owner or a reader, at most `timeoutMs` (-1: no limit), and handles what
    // came. False when the connection failed.
    bool pump(int timeoutMs);
    void makeOffer(const Representations &representations);
    void startTransfer(const char *type, int fd);
    bool writeSome(Transfer &transfer);
    void disconnect();

    static const wl_registry_listener registryListener;
    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_source_v1_listener sourceListener;
};

const wl_registry_listener DataControlSource::Worker::registryListener = {
    [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
        // The first seat and the first manager announced are kept; later ones are ignored. Both
        // stay null if the compositor has none, which connect() checks.
        auto *worker = static_cast<Worker *>(data);
        if (!worker->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            worker->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (!worker->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            worker->manager = static_cast<zwlr_data_control_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    },
    [](void *, wl_registry *, uint32_t) {},
};

// What others copy is of no interest here: the offers the compositor introduces are let go at once.
const zwlr_data_control_device_v1_listener DataControlSource::Worker::deviceListener = {
    [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {},
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        auto *worker = static_cast<Worker *>(data);
        if (worker->selectionOffer)
            zwlr_data_control_offer_v1_destroy(worker->selectionOffer);
        // A null offer means that nothing is copied now. It counts as a change too, and uses up
        // none of the announcements expected for our own offers.
        worker->selectionOffer = offer;
        // The compositor announces our own offers to us too: those are no change by anyone else.
        if (offer && worker->ownAnnouncements > 0)
            --worker->ownAnnouncements;
        else
            worker->selectionChanged = true;
    },
    [](void *data, zwlr_data_control_device_v1 *device) {
        auto *worker = static_cast<Worker *>(data);
        qCWarning(lcClipboard)
            << "Offer to the Wayland clipboard: the compositor ended the seat's data device";
        zwlr_data_control_device_v1_destroy(device);
        // makeOffer() checks for this null and drops later offers; transfers under way go on.
        worker->device = nullptr;
    },
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        auto *worker = static_cast<Worker *>(data);
        if (worker->primaryOffer)
            zwlr_data_control_offer_v1_destroy(worker->primaryOffer);
        worker->primaryOffer = offer;
    },
};

const zwlr_data_control_source_v1_listener DataControlSource::Worker::sourceListener = {
    [](void *data, zwlr_data_control_source_v1 *, const char *type, int32_t fd) {
        static_cast<Worker *>(data)->startTransfer(type, fd);
    },
    [](void *data, zwlr_data_control_source_v1 *source) {
        auto *worker = static_cast<Worker *>(data);
        zwlr_data_control_source_v1_destroy(source);
        // The end of a source that has since been replaced must leave the newer offer's
        // representations alone.
        if (worker->source == source) {
            worker->source = nullptr;
            worker->offered.clear(); // transfers under way keep their bytes
        }
    },
};

DataControlSource::DataControlSource()
    : m_worker(std::make_unique<Worker>()) {
    // Non-blocking, so that neither side can hang on it, and close-on-exec, so that child
    // processes do not inherit it.
    m_worker->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_worker->wake < 0) {
        qCWarning(lcClipboard) << "Offer to the Wayland clipboard: eventfd failed:" << std::strerror(errno);
        m_worker->serving = false;
        return;
    }
    m_worker->thread = std::thread([worker = m_worker.get()] { worker->run(); });
}

DataControlSource::~DataControlSource() {
    {
        // `quit` is set before the eventfd is written: once woken, the thread is sure to see it.
        const std::lock_guard lock(m_worker->mutex);
        m_worker->quit = true;
    }
    // A thread that has already left run() is still joinable and must be joined; only a failed
    // eventfd leaves none to join.
    if (m_worker->thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_worker->wake, &one, sizeof one);
        m_worker->thread.join();
    }
    if (m_worker->wake >= 0)
        ::close(m_worker->wake);
}

void DataControlSource::offer(const Representations &representations) {
    if (!m_worker->serving)
        return;
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->pending = representations; // an older offer not made yet is replaced unseen
    }
    const uint64_t one = 1;
    // The counter stays readable until pump() reads it, so a wake sent while the thread is busy is
    // not lost.
    [[maybe_unused]] const ssize_t written = ::write(m_worker->wake, &one, sizeof one);
}

void DataControlSource::Worker::run() {
    pthread_setname_np(pthread_self(), "wl-clipboard");
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);

    // Offers made while connect() runs are not lost, although its round trips may use up their
    // wake: the loop looks at `pending` before its first wait.
    if (connect()) {
        while (true) {
            {
                const std::lock_guard lock(mutex);
                if (quit)
                    break;
                if (pending) {
                    // A newer offer replaces one still waiting and starts the wait again. Clearing
                    // `selectionChanged` makes only announcements handled from here on count
                    // against it.
                    waiting = std::exchange(pending, std::nullopt);
                    waitingSince = SteadyClock::now();
                    selectionChanged = false;
                }
            }
            int timeout = -1;
            if (waiting && selectionChanged) {
                qCDebug(lcClipboard)
                    << "Offer to the Wayland clipboard: the selection changed meanwhile (the "
                       "compositor passed our X11 copy on itself); no offer of ours";
                waiting.reset();
            } else if (waiting) {
                // Rounded down to whole milliseconds, so the offer is not made early and the
                // remaining timeout is at least 1: after 40.7 ms, `waited` is 40 and the poll may
                // last bridgeSettleMs - 40.
                const auto waited =
                    std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - waitingSince)
                        .count();
                if (waited >= bridgeSettleMs)
                    makeOffer(*std::exchange(waiting, std::nullopt));
                else
                    timeout = int(bridgeSettleMs - waited);
            }
            if (!pump(timeout))
                break;
        }
    }
    // From here offer() returns at once, instead of storing contents that no thread would pick up.
    serving = false;
    {
        const std::lock_guard lock(mutex);
        pending.reset();
    }
    disconnect();
}

bool DataControlSource::Worker::connect() {
    display = wl_display_connect(nullptr);
    if (!display) {
        qCWarning(lcClipboard) << "Offer to the Wayland clipboard: no Wayland display to connect to:"
                               << std::strerror(errno);
        return false;
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    // The registry's globals are announced during this round trip, so `manager` and `seat` are
    // settled when it returns.
    if (!roundtrip())
        return false;
    if (!manager || !seat) {
        qCWarning(lcClipboard) << "Offer to the Wayland clipboard: the compositor offers"
                               << (manager ? "no seat" : "no data-control") << "; Wayland programs get our "
                               << "copies only through XWayland";
        return false;
    }
    device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
    // Takes in the selection announced for the new device now. Arriving later, while a first offer
    // waits, it would pass for a change and cancel that offer.
    if (!roundtrip())
        return false;
    qCInfo(lcClipboard)
        << "Offer to the Wayland clipboard: our copies go to Wayland programs through data-control";
    return true;
}

bool DataControlSource::Worker::quitRequested() {
    const std::lock_guard lock(mutex);
    return quit;
}

// Waits until the compositor has handled all requests sent so far. Built on pump() rather than
// wl_display_roundtrip(), so that the owner's wake can end the wait when the program quits.
bool DataControlSource::Worker::roundtrip() {
    bool done = false;
    static const wl_callback_listener doneListener = {
        [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }};
    wl_callback *callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &doneListener, &done);
    while (!done)
        if (!pump(-1) || quitRequested()) {
            // The callback points at `done` on this stack frame, so it must be gone before the
            // function returns.
            wl_callback_destroy(callback);
            return false;
        }
    wl_callback_destroy(callback);
    return true;
}

bool DataControlSource::Worker::pump(int timeoutMs) {
    // Reading may be prepared only while no events are queued, so queued ones are dispatched
    // first. Once it succeeds, each path below must either read or cancel.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) {
            qCWarning(lcClipboard)
                << "Offer to the Wayland clipboard: dispatch failed; the connection is lost ("
                << std::strerror(wl_display_get_error(display)) << ")";
            return false;
        }
    bool unsent = false;
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            qCWarning(lcClipboard) << "Offer to the Wayland clipboard: sending to the compositor failed:"
                                   << std::strerror(errno);
            return false;
        }
        unsent = true; // the rest goes once the socket takes it
    }

    std::vector<pollfd> fds;
    // The order is fixed: the display at 0, the eventfd at 1, and transfer i at i + 2.
    fds.push_back({wl_display_get_fd(display), short(POLLIN | (unsent ? POLLOUT : 0)), 0});
    fds.push_back({wake, POLLIN, 0});
    const auto now = SteadyClock::now();
    int timeout = timeoutMs;
    for (const Transfer &transfer : transfers) {
        fds.push_back({transfer.fd, POLLOUT, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              transfer.lastProgress + std::chrono::milliseconds(stalledTransferMs) - now)
                              .count();
        const int bound = int(std::clamp<qint64>(left, 0, stalledTransferMs));
        // A negative timeout means no limit, so the first bound replaces it instead of going
        // through std::min, which would keep -1. With bounds 90 and 40, -1 becomes 90, then 40.
        timeout = timeout < 0 ? bound : std::min(timeout, bound);
    }
    const size_t watched = transfers.size();
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
        wl_display_cancel_read(display);
        // A signal is no failure: the caller's loop looks at its state again and calls back in.
        if (errno == EINTR)
            return true;
        qCWarning(lcClipboard) << "Offer to the Wayland clipboard: poll failed:" << std::strerror(errno);
        return false;
    }
    // Errors and hang-ups are read as well, so that a lost connection shows as a failed read.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(display) < 0) {
            qCWarning(lcClipboard) << "Offer to the Wayland clipboard: the compositor's connection ended:"
                                   << std::strerror(errno);
            return false;
        }
    } else {
        // Also reached when the socket merely became writable; the next call's flush then sends
        // the rest.
        wl_display_cancel_read(display);
    }
    // The listeners run here, so a selection change or a new transfer is in place when this
    // returns.
    if (wl_display_dispatch_pending(display) < 0) {
        qCWarning(lcClipboard) << "Offer to the Wayland clipboard: dispatch failed; the connection is lost ("
                               << std::strerror(wl_display_get_error(display)) << ")";
        return false;
    }
    if (fds[1].revents & POLLIN) {
        // One read resets the counter to 0, so three offers in quick succession cost one wake. The
        // caller looks at `pending` and `quit` afterwards, so nothing announced by this wake is
        // missed.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake, &count, sizeof count);
    }

    // Transfers that can take more, then those done, failed or stalled. (Dispatching may have added
    // transfers at the end: they were not polled yet.)
    std::vector<bool> finished(transfers.size(), false);
    // Any event counts, not just POLLOUT: a reader that closed its end shows as POLLERR, and the
    // write then fails and finishes the transfer.
    for (size_t i = 0; i < watched; ++i)
        if (fds[i + 2].revents)
            finished[i] = writeSome(transfers[i]);
    const auto later = SteadyClock::now();
    // Runs backwards so that an erase moves only entries already visited, and `finished` keeps
    // matching `transfers` by index.
    for (size_t i = transfers.size(); i-- > 0;) {
        const bool stalled =
            later - transfers[i].lastProgress >= std::chrono::milliseconds(stalledTransferMs);
        if (!finished[i] && !stalled)
            continue;
        if (stalled && !finished[i])
            qCWarning(lcClipboard) << "Offer to the Wayland clipboard: a reader took nothing for"
                                   << stalledTransferMs << "ms; its transfer is dropped after"
                                   << transfers[i].written << "of" << transfers[i].bytes.size() << "bytes";
        ::close(transfers[i].fd);
        transfers.erase(transfers.begin() + qsizetype(i));
    }
    return true;
}

// The requests made here are only queued; the pump() that follows in run() flushes them.
void DataControlSource::Worker::makeOffer(const Representations &representations) {
    if (!device) {
        qCWarning(lcClipboard) << "Offer to the Wayland clipboard: no data device; the offer is dropped";
        return;
    }
    zwlr_data_control_source_v1 *made = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(made, &sourceListener, this);
    QStringList types;
    // A type listed twice is announced once, and startTransfer() serves its first entry, so both
    // agree on which bytes count.
    for (const auto &[type, bytes] : representations)
        if (!types.contains(type)) {
            types << type;
            zwlr_data_control_source_v1_offer(made, type.toUtf8().constData());
        }
    zwlr_data_control_device_v1_set_selection(device, made);
    ++ownAnnouncements;
    // The old source goes only after the new one has been set, so the selection passes straight
    // from one to the other.
    if (source)
        zwlr_data_control_source_v1_destroy(source);
    source = made;
    offered = representations;
    qCDebug(lcClipboard) << "Offer to the Wayland clipboard:" << types;
}

// Takes ownership of `fd`: it is either closed here or handed to a transfer. Nothing is written
// yet; the next pump() polls it.
void DataControlSource::Worker::startTransfer(const char *type, int fd) {
    const QString wanted = QString::fromUtf8(type);
    const auto found = std::find_if(offered.cbegin(), offered.cend(), [&](const auto &representation) {
        return representation.first == wanted;
    });
    if (found == offered.cend()) {
        ::close(fd); // a type we never offered: an empty answer
        return;
    }
    // One thread serves the compositor and all readers, so a blocking write to a full pipe would
    // hold up everything else.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        qCWarning(lcClipboard) << "Offer to the Wayland clipboard: the reader's pipe for" << wanted
                               << "cannot be made non-blocking:" << std::strerror(errno);
        ::close(fd);
        return;
    }
    // The QByteArray shares its data with `offered` and keeps it alive when that is cleared or
    // replaced.
    transfers.push_back({fd, found->second, 0, SteadyClock::now()});
}

// Returns true when the transfer is over, complete or failed, and false when the pipe is full. If
// a pipe takes 65536 of 100000 bytes, the first call returns false and a later one starts at
// offset 65536. Empty contents finish at once, and the reader just sees the end of the data.
bool DataControlSource::Worker::writeSome(Transfer &transfer) {
    while (transfer.written < transfer.bytes.size()) {
        const ssize_t written = ::write(transfer.fd, transfer.bytes.constData() + transfer.written,
                                        size_t(transfer.bytes.size() - transfer.written));
        if (written > 0) {
            transfer.written += written;
            transfer.lastProgress = SteadyClock::now();
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false; // the reader takes the rest later
        // Saved first, because taking back the pending signal ends in a failing call that
        // overwrites errno.
        const int error = errno;
        if (error == EPIPE)
            dropPendingBrokenPipe();
        qCDebug(lcClipboard) << "Offer to the Wayland clipboard: the reader left after" << transfer.written
                             << "of" << transfer.bytes.size() << "bytes:" << std::strerror(error);
        return true;
    }
    return true;
}

// Also cleans up after a connect() that stopped halfway, hence the null checks. The objects go
// before the display they belong to, and the flush sends their destroy requests before the
// connection closes.
void DataControlSource::Worker::disconnect() {
    for (const Transfer &transfer : transfers)
        ::close(transfer.fd);
    transfers.clear();
    if (!display)
        return;
    if (source)
        zwlr_data_control_source_v1_destroy(source);
    if (selectionOffer)
        zwlr_data_control_offer_v1_destroy(selectionOffer);
    if (primaryOffer)
        zwlr_data_control_offer_v1_destroy(primaryOffer);
    if (device)
        zwlr_data_control_device_v1_destroy(device);
    if (manager)
        zwlr_data_control_manager_v1_destroy(manager);
    if (seat)
        wl_seat_destroy(seat);
    if (registry)
        wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
    display = nullptr;
}
