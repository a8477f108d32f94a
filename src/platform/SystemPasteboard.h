#pragma once

#include "Pasteboard.h"

#include <QClipboard>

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
// Data lives in the owner process on X11: reading contents another program owns is a synchronous round trip
// to it (Qt waits up to about 5 s for an owner that does not answer).
class SystemPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    explicit SystemPasteboard(QObject *parent = nullptr);

    // The number of clipboard changes seen since this board was made, our own writes included.
    int changeCount() const override { return m_changeCount; }
    QList<PasteboardItem> items() const override;
    // False when the clipboard did not take the contents (another program kept the X11 selection).
    bool writeItems(const QList<PasteboardItem> &items) override;
    bool writeString(const QString &text) override;
    QString string() const override;

    // The X11 form of several file URLs, as GNOME's file manager writes and reads it.
    static inline const QString gnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

private:
    void onClipboardChanged(QClipboard::Mode mode);
    bool setContents(QMimeData *data);

    int m_changeCount = 0;
};

std::unique_ptr<Pasteboard> makeSystemPasteboard(QObject *parent = nullptr);
