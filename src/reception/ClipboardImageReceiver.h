#pragma once

#include <QString>

// The clipboard receiver. For now only the members that other parts share: the marker type of the shelf's own
// clipboard contents and the outcome of one clipboard check.
class ClipboardImageReceiver {
public:
    // The clipboard type that marks contents the shelf copied itself; such contents are never received.
    inline static const QString ownSource = QStringLiteral("app.vormelic.source");

    // The outcome of one clipboard check.
    struct Observation {
        enum class Kind {
            images,   // this many images were found (for a poll: handed over)
            noImage,  // nothing receivable
            excluded, // the clipboard carries an excluded type
            tooLarge, // nothing was taken and at least one image was refused for size
            changed,  // the clipboard changed while it was being read
        };
        Kind kind = Kind::noImage;
        int count = 0; // images only

        static Observation images(int count) { return {Kind::images, count}; }
        static Observation noImage() { return {Kind::noImage, 0}; }
        static Observation excluded() { return {Kind::excluded, 0}; }
        static Observation tooLarge() { return {Kind::tooLarge, 0}; }
        static Observation changed() { return {Kind::changed, 0}; }

        // Equal when the kinds are equal and, for images, the counts.
        friend bool operator==(const Observation &a, const Observation &b) {
            return a.kind == b.kind && (a.kind != Kind::images || a.count == b.count);
        }
    };
};
