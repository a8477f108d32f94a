#pragma once

#include "Pasteboard.h"
#include "WaylandClipboard.h"

#include <QProcess>

#include <memory>
#include <optional>

// The clipboard of a Wayland session whose compositor offers the data-control protocol (wlroots, KDE),
// followed with the packaged wl-clipboard tools: `wl-paste --watch` reports every change of the Wayland
// selection as it happens, whichever program has the focus, and `wl-paste --type TYPE` reads it. (XWayland
// hands the Wayland clipboard to X11 programs only when one of its windows has the focus, so the X11 board
// alone sees a native program's copy late, and announces it again at every focus change.)
//
// The contents are read off the main thread, one wl-paste run per type, each bounded in time and size:
// the list of types, the markers first (contents marked as ours, concealed, transient or secret give only
// their markers), then one image (PNG, else TIFF, else another encoding; its data only while wanted), the
// file list and the text. The change count rises once a change has been read; the contents there when the
// watch starts are read without a change (contentsRead). Writes go to the X11 board for X11 programs, and,
// while the watch follows the Wayland selection, to the Wayland clipboard too (WaylandClipboard): the
// compositor's bridge passes an X11 copy on to Wayland programs only while an X11 window has the focus
// (KWin), and the shelf takes none. The Wayland offer carries every representation the X11 copy has (image,
// file list in both forms, markers, text under each of its usual names), so a file manager pastes the
// card's file and an image editor its image; a shelf copy's marker comes back with the watch's report, which
// then gives only the marker, like any copy marked as ours.
//
// Where the compositor offers no data-control, `wl-paste --watch` ends at once: the board then follows the
// X11 board for good, and says so in the log. GNOME, which has none, gets the X11 board from the start.
class DataControlPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    static constexpr double readTimeout = 5;                   // seconds for one wl-paste run
    static constexpr qint64 maxImageBytes = 256 * 1024 * 1024; // one image
    static constexpr qint64 maxTextBytes = 32 * 1024 * 1024;   // text and file lists
    static constexpr qint64 maxMarkerBytes = 64 * 1024;        // a marker's value
    // How long the first look may wait for the selection there at start; no answer by then means none.
    static constexpr qint64 firstAnswerMs = 1500;

    // `x11`: the board for writing, and to follow where the watch cannot run. `wlPaste`: the program.
    // `wayland`: where our copies are offered to Wayland programs.
    DataControlPasteboard(std::unique_ptr<Pasteboard> x11, QString wlPaste,
                          std::unique_ptr<WaylandClipboard> wayland, QObject *parent = nullptr);
    ~DataControlPasteboard() override;

    int changeCount() const override { return m_changeCount; }
    QList<PasteboardItem> items() const override;
    bool writeItems(const QList<PasteboardItem> &items) override;
    bool writeString(const QString &text) override;
    QString string() const override;
    void setDataWanted(bool wanted) override;
    bool reoffersContents() const override { return !m_following && m_x11->reoffersContents(); }

    // Whether the Wayland selection is followed (false once the board follows the X11 board).
    bool followsWayland() const { return m_following; }

    struct Snapshot {
        QList<PasteboardItem> items;
        QString text;
    };
    // One read of the Wayland selection with the program (blocking; run away from the main thread).
    static Snapshot read(const QString &wlPaste, bool withData);
    // What a write of these items offers to Wayland programs: the X11 copy's representations, its text under
    // each name Wayland programs ask for. Empty when there is nothing but markers.
    static WaylandClipboard::Representations offerFor(const QList<PasteboardItem> &items);

private:
    void startWatch(bool selectionHeld);
    void watchOutput();
    void watchEnded();
    void followX11(const QString &why);
    void readSoon(bool counts);
    void offerToWayland(const WaylandClipboard::Representations &offer);

    std::unique_ptr<Pasteboard> m_x11;
    const QString m_wlPaste;
    std::unique_ptr<WaylandClipboard> m_wayland;
    QProcess m_watch;
    bool m_following = true;
    bool m_sawSelection = false; // the next report of the watch is a change, not what was there at start
    bool m_dataWanted = false;
    int m_changeCount = 0;
    quint64 m_generation = 0;
    Snapshot m_snapshot;
};

// The clipboard board of this session: the data-control board in a Wayland session where wl-paste is
// installed, else the X11 board (SystemPasteboard).
std::unique_ptr<Pasteboard> makeSessionPasteboard(QObject *parent = nullptr);
