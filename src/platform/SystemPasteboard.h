#pragma once

#include "Pasteboard.h"
#include "X11SelectionReader.h"

#include <QClipboard>
#include <QThread>

#include <atomic>
#include <memory>

class QMimeData;

// The desktop clipboard (QClipboard, the CLIPBOARD selection on X11).
//
// An X11 clipboard holds ONE set of representations, so several items cannot live side by side the way they
// do on a pasteboard with items. Writing maps them like this:
//   - each type takes its value from the first item that has it: the first card's PNG, the first marker, ...;
//   - the file URL is the exception: EVERY item's URL goes into "text/uri-list" (CRLF-terminated lines, in
//   item
//     order) and into the GNOME copied-files form "x-special/gnome-copied-files" ("copy\n" + one URL a line),
//     so a file manager pastes all the files while an image editor pastes the first image;
//   - the representations keep the order in which the items first name them (PNG, URL, marker for a card).
// Reading maps it back: the first item holds every known representation and the first URL; each further URL
// of the list becomes an item of its own holding only that URL (how a copy of several files looks on a
// pasteboard with items). A KDE password-manager hint "secret" also marks the first item as concealed.
//
// Data lives in the owner process on X11, and reading it is a transfer from that process: a 5K screenshot
// takes tens of milliseconds, an owner that does not answer seconds. So on X11 contents another program owns
// are read on a thread of this board's own (X11SelectionReader, with its own X connection) as soon as they
// change, and the change counts (changeCount, contentsChanged) once they are read: items() and string() then
// hand out what was read and never wait. Only the types items() maps are transferred, one image per item
// (PNG, else TIFF, else another encoding), and of contents marked as ours, concealed, transient or secret
// only the markers. An owner that fails mid-transfer (leaves, stalls, sends too much) gives contents without
// what it failed to send, and the failure is logged with its step. Our own contents are read from this
// process. Elsewhere (the offscreen platform of the tests) QClipboard is read directly: it lives in this
// process.
class SystemPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    explicit SystemPasteboard(QObject *parent = nullptr);
    ~SystemPasteboard() override;

    // The number of clipboard changes seen since this board was made, our own writes included.
    int changeCount() const override { return m_changeCount; }
    QList<PasteboardItem> items() const override;
    // False when the clipboard did not take the contents (another program kept the X11 selection).
    bool writeItems(const QList<PasteboardItem> &items) override;
    bool writeString(const QString &text) override;
    QString string() const override;
    void setDataWanted(bool wanted) override;
    // In a Wayland session the X11 clipboard is XWayland's copy of the Wayland one.
    bool reoffersContents() const override { return m_bridged; }

    // What a write of these items puts on the clipboard, type by type, in the order above (the text as
    // PasteboardType::string, in UTF-8).
    static QList<std::pair<QString, QByteArray>> representations(const QList<PasteboardItem> &items);

    // The X11 form of several file URLs, as GNOME's file manager writes and reads it.
    static inline const QString gnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
    static constexpr qint64 maxMarkerBytes = 64 * 1024;      // a marker's value
    static constexpr qint64 maxTextBytes = 32 * 1024 * 1024; // text and URL lists

    // Whether contents of other programs are read on the board's own thread (the X11 platform).
    bool readsInBackground() const { return m_reader != nullptr; }
    // Limits of those reads (tests make them small).
    void setReadLimits(X11SelectionReader::Limits limits) { m_limits = limits; }

private:
    struct Snapshot {
        QList<PasteboardItem> items;
        QString text;
    };
    void onClipboardChanged(QClipboard::Mode mode);
    bool setContents(QMimeData *data);
    // Reads the contents another program owns on the reading thread; `counts`: as a change.
    void readInBackground(bool counts);
    void takeSnapshot(quint64 generation, const Snapshot &snapshot, bool counts);
    static Snapshot readOwnerContents(X11SelectionReader &reader, bool withData);
    bool ownsContents() const;

    int m_changeCount = 0;
    std::unique_ptr<X11SelectionReader> m_reader; // used on m_thread only
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    X11SelectionReader::Limits m_limits;
    bool m_dataWanted = false;                      // see setDataWanted
    bool m_bridged = false;                         // see reoffersContents
    quint64 m_generation = 0;                       // of the contents on the clipboard now
    std::shared_ptr<std::atomic<quint64>> m_wanted; // the generation the reading thread works for
    Snapshot m_snapshot;                            // contents of another program, as read
};

std::unique_ptr<Pasteboard> makeSystemPasteboard(QObject *parent = nullptr);
