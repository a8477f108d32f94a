#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

// Puts contents of ours on the Wayland clipboard for Wayland programs, with every representation they may ask
// for: a file manager takes the file list, an image editor the image, a text field the text.
class WaylandClipboard {
public:
    // A representation: its MIME type and its bytes, in the order offered.
    using Representations = QList<std::pair<QString, QByteArray>>;

    virtual ~WaylandClipboard() = default;
    // Replaces what we offer with these representations; returns at once (the offer is made and served
    // elsewhere). The offer lasts until the next one, ours or another program's.
    virtual void offer(const Representations &representations) = 0;
};

// Test double: remembers every offer and tells `offered`, if set.
class RecordingWaylandClipboard final : public WaylandClipboard {
public:
    void offer(const Representations &representations) override {
        offers.append(representations);
        if (offered)
            offered(representations);
    }
    QList<Representations> offers;
    std::function<void(const Representations &)> offered;
};
