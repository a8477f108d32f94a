#pragma once

#include "Clock.h"
#include "FolderListing.h"

#include <QObject>

#include <functional>
#include <memory>

class QThread;
class QuietFolderLooker;

// The steady looks of quiet folders: folders a watcher has listed whole, with nothing settling and no event
// since, which only need a look at the folder itself every second to catch a change that escaped inotify.
// One timer serves every folder handed over, so however many folders are watched, a program left alone wakes
// once a second for all of them rather than once per folder. Each look is as it was on the watcher's own I/O
// thread: the folder's stamp compared with its last whole listing's, the folder's stall alarm set around the
// look. A look that finds the folder changed or gone, one that outlasted its stall timeout, and a whole
// listing falling due hand the folder back to its watcher, which then lists it itself on its own I/O thread.
//
// A folder whose look might hang (a network share) must not hold up the others: it is served by looks of its
// own on its watcher's I/O thread (the constructor that takes a thread). Main thread only, apart from the
// looking itself.
class QuietFolders {
public:
    // The looks shared by every watcher that uses this clock and scheduler, on a thread of their own; made on
    // first use, gone with the last watcher that holds them.
    static std::shared_ptr<QuietFolders> shared(Clock &clock, Scheduler &scheduler);
    // Looks on `thread` (a watcher's I/O thread, which outlives them), serving that watcher alone.
    QuietFolders(Clock &clock, Scheduler &scheduler, QThread *thread);
    ~QuietFolders();
    QuietFolders(const QuietFolders &) = delete;
    QuietFolders &operator=(const QuietFolders &) = delete;

    // A watcher's name here, unique for the life of the process.
    static quint64 newClient();
    // Calls `handBack` on `context`'s thread whenever a folder of `client` is handed back, with the session
    // and reading it was handed over with; ends with `context`.
    void connectClient(quint64 client, QObject *context,
                       std::function<void(quint64 session, quint64 reading)> handBack);
    // Takes over the steady looks of the client's folder (replacing earlier ones), the first one at once.
    void look(quint64 client, QuietFolder folder);
    // Ends the steady looks of this reading (the watcher looks for itself again). Nothing is handed back.
    void end(quint64 client, quint64 reading);

    // How long teardown waits for a look under way before it leaves the thread behind.
    static constexpr double teardownWait = 0.5;

private:
    QuietFolders(Clock &clock, Scheduler &scheduler);

    QThread *m_ownThread = nullptr; // the shared looks' own; none when looking on a watcher's thread
    QuietFolderLooker *m_looker = nullptr;
    std::shared_ptr<std::atomic<bool>> m_closing;
};
