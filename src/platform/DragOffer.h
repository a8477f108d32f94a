#pragma once

#include <QList>
#include <QUrl>

// The files of a drag out of the program, offered to the drop targets that read them in ways the toolkit's
// own drag source turns away: on X11, readers that ask for the drag's selection without a timestamp (GTK 4
// programs such as Nautilus do, as soon as a drag enters them and again after the drop). Elsewhere the
// toolkit answers every reader, and the offer does nothing. Main thread only.
class DragOffer {
public:
    // The session's backend, chosen on first use: the X server's on the xcb platform, none elsewhere.
    static DragOffer &current();

    virtual ~DragOffer() = default;
    // A drag of these files starts; it replaces whatever an earlier drag offered. startedAt is the timestamp
    // of the input event that started it (QInputEvent::timestamp()): reads stamped earlier belong to earlier
    // drags.
    virtual void dragStarted(const QList<QUrl> &files, quint64 startedAt) = 0;
    // The drag ended. Without a drop into another program nothing is offered any more; after one the files
    // stay offered until the drop's target says it has finished, another program takes the drag's selection,
    // another drag starts or a while has passed, since the target reads them after the drop.
    virtual void dragEnded(bool dropped) = 0;
};

// Test double: remembers every drag's files and every end.
class RecordingDragOffer final : public DragOffer {
public:
    void dragStarted(const QList<QUrl> &files, quint64 startedAt) override {
        started.append(files);
        startTimes.append(startedAt);
    }
    void dragEnded(bool dropped) override { ended.append(dropped); }

    QList<QList<QUrl>> started;
    QList<quint64> startTimes;
    QList<bool> ended; // whether each drag ended with a drop
};
