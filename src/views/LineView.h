#pragma once

#include "Animation.h"
#include "Layout.h"
#include "PeggedView.h"
#include "ShelfStyle.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class Clock;
class GrabView;
class Line;
class Scheduler;
class SelectButton;
class SettingsButton;
class ShelfToolbar;

// The shelf panel's content: the sagging rope with one card per screenshot hung at its place on it, the
// Select and Settings buttons, the empty-shelf hint and the message capsule. It scrolls sideways when the
// cards do not fit, slides up out of the panel while the shelf is retracted, and reports where its cards and
// buttons are into the shelf model. It keeps no model state: everything comes from Line, and its controls
// act through Line's operations and callbacks.
class LineView : public QWidget {
    Q_OBJECT
public:
    static constexpr double stripHeight = 164;
    static constexpr double slideDistance = Layout::panelHeight + 12; // retracted content sits this far up
    static constexpr double buttonsCentreY = 32;
    static constexpr double selectCentreFromRight = 94;
    static constexpr double settingsCentreFromRight = 28;
    static constexpr double hintCentreY = 64;
    static constexpr double messageCentreY = 202;
    static constexpr double toolbarCentreY = 180;
    static constexpr double toolbarEdgeRoom = 130; // a card's toolbar stays this far from the view's edges
    static constexpr double wheelStep = 80;        // pixels per notch of a mouse wheel
    static constexpr double stackGap = 4;          // between the Copied badge, the toolbar and the message
    static constexpr double footerEdgeRoom = 4; // the toolbar and the message stay this far above the bottom
    static constexpr double buttonGap = 8;      // Select stays this far from the gear, however long its label
    static constexpr double panelEdgeRoom = 4;  // a toolbar never comes closer to the panel's sides
    static constexpr double overflowCueWidth = 40; // the fade at an end where more cards lie beyond it
    // The cue also fades out downwards over its lowest this many pixels: where the panel is see-through it
    // ends softly instead of on a hard line across the desktop.
    static constexpr double overflowCueFoot = 28;

    // Timings.
    static constexpr int animationFrameMs = 16;
    static constexpr int windFrameMs = 34; // the breeze redraws at most 30 times a second
    // A card is drawn again for the breeze once a corner has moved this far (logical pixels) from where it
    // shows: the breeze moves a card a few pixels a second, so most ticks would repaint the same picture.
    static constexpr double breezeStep = 0.25;
    static constexpr double focusScrollDuration = 0.15;
    static constexpr double retractDuration = 0.22;
    static Curve revealSpring() { return Curve::spring(0.42, 0.82); }
    static Curve reorderSpring() { return Curve::spring(0.55, 0.78); }
    static Curve dragReorderSpring() { return Curve::spring(0.24, 0.95); }

    // `clock` (default: the system clock) is the time every animation and the breeze are read from.
    explicit LineView(Line &line, const Clock *clock = nullptr, QWidget *parent = nullptr);
    ~LineView() override;

    // Reduce Motion: no slide, re-layout, scroll or card motion; read from the desktop at construction.
    void setReduceMotion(bool reduced);
    bool reduceMotion() const { return m_reduceMotion; }
    // Whether the materials may be see-through: only where a compositor blends the panel with the desktop.
    void setTranslucent(bool translucent);

    // The settled layout (where things come to rest), in this view's coordinates.
    double contentWidth() const;
    double scrollOffset() const { return m_scroll.target(); }
    double maximumScroll() const;
    void scrollTo(double offset);
    double slideOffset() const { return m_slide.target(); }
    // Which ends have cards beyond them, at the settled layout; each such end shows a quiet cue (a fade
    // with a chevron pointing out), which takes no clicks.
    Layout::Overflow overflow() const;
    // The top centre of a card's clothespin; none for an identifier not on display.
    std::optional<QPointF> pegTop(const QUuid &id) const;
    QRectF selectButtonRect() const;
    QRectF settingsButtonRect() const;
    QRectF hintRect() const;    // empty when no hint shows
    QRectF messageRect() const; // empty when no capsule shows
    QString messageText() const;
    // Where the toolbar and the message capsule rest (their vertical centres), for their heights (0: not
    // shown): at their own places where they fit; otherwise the message rests footerEdgeRoom above the
    // panel's bottom edge and the toolbar stackGap above it, so that neither is cut by the edge nor covers
    // or touches the other.
    struct FooterPlacement {
        double toolbarCentreY;
        double messageCentreY;
    };
    static FooterPlacement footerPlacement(double toolbarHeight, double messageHeight);
    // Where a card's Copied badge rests while it shows (empty otherwise): kept clear of the toolbar and the
    // message capsule where they lie below it, and of the panel's bottom edge.
    QRectF copiedBadgeRect(const QUuid &id) const;
    const PeggedView *cardView(const QUuid &id) const;
    // The transparent grab area over a card's photo; none for an identifier not on display.
    GrabView *grabView(const QUuid &id) const;
    // The toolbar on display (hidden when none applies) and where it rests; empty when none shows.
    ShelfToolbar *toolbar() const { return m_toolbar; }
    QRectF toolbarRect() const;
    // The horizontal centre of a card's toolbar: the middle of the card's reported rectangle (the view's
    // middle for a card without one), kept toolbarEdgeRoom away from the edges.
    double actionCenter(const QUuid &id) const;
    // Where the grab areas schedule their delayed work (default: the real timer).
    void setScheduler(Scheduler &scheduler);

    // Frame pacing: the timer runs at animation pace while something moves, at the breeze's pace while only
    // the breeze runs, and not at all otherwise.
    bool framesRunning() const { return m_frames.isActive(); }
    int frameInterval() const { return m_frames.interval(); }
    // Brings the view to the clock's present: buttons follow the slide, the frame timer is re-paced and the
    // view repainted. Tests call it after moving their clock.
    void advance() { advance(false); }
    // What the frame timer calls: advance(), except that while only the breeze runs just the cards that
    // moved visibly are painted again.
    void tick() { advance(true); }
    // How the cards are drawn (see PeggedView::Painting); the reference also draws the rope afresh.
    void setPainting(PeggedView::Painting painting);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Slot {
        std::unique_ptr<PeggedView> view;
        GrabView *grab = nullptr; // child widget over the card, at the settled layout
        AnimatedValue x;          // centre in content coordinates
        QDateTime shownAt;        // the moment whose breeze pose the card shows
    };

    double now() const;
    QDateTime nowDate() const;
    void syncCards(bool allowAnimation);
    void syncState();
    void onRevealedChanged();
    void onFocusChanged();
    void reportRects();
    void setHovered(std::optional<QPointF> point);
    void configureGrabs();
    void syncToolbar();
    QRectF toolbarRect(double slide) const;
    QRectF messageRect(double slide) const;
    // How far below its peg's top the Copied badge of the card whose peg is at `pegTop` may reach.
    double copiedBadgeRoom(const PeggedView &view, QPointF pegTop) const;
    void placeGrabs();
    QRectF buttonRect(double centreFromRight, QSize size, double slide) const;
    QRectF selectButtonRect(double slide) const;
    void placeButtons(double slide);
    // The rope of a content `width` where it meets the content's columns [from, to).
    void paintRope(QPainter &painter, double width, double from, double to) const;
    void paintOverflowCue(QPainter &painter, bool rightEnd) const;
    // The cue's fade, made once per pixel density and look.
    const QImage &overflowCueFade(double ratio, bool rightEnd) const;
    void advance(bool frameTick);
    QPointF slotPegTop(const Slot &slot, double t) const; // in content coordinates, as painted at t
    // The area of the cards that moved visibly since they were last painted (where they were and where they
    // are now); marks them painted at `date`.
    QRegion movedCards(const QDateTime &date);
    // The region that repaints these rectangles of moved cards in few parts.
    static QRegion paintedTogether(std::vector<QRect> rects);
    // Moved cards this close (logical pixels) are repainted in one rectangle with what lies between them.
    static constexpr int mergedGap = 32;
    // What one frame shows, worked out once and painted band by band.
    struct Frame {
        struct Card {
            const PeggedView *view;
            QPointF pegTop;
            QDateTime shown;
            QRect painted; // in this view's coordinates
        };
        QDateTime date;
        double slide = 0, scroll = 0, width = 0;
        std::vector<Card> cards; // in painting order
        Layout::Overflow overflow;
        bool noCards = false; // the empty shelf's hint shows
        QRectF message;       // empty: no capsule
        QString messageText;
    };
    void paintPart(QPainter &painter, const QRect &part, const Frame &frame) const;
    void paintCapsule(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font) const;

    Line &m_line;
    const Clock &m_clock;
    bool m_reduceMotion;
    ShelfStyle m_style;
    QList<QUuid> m_order;   // display order
    int m_layoutWidth = -1; // the width the slots were placed for
    QHash<QUuid, std::shared_ptr<Slot>> m_slots;
    // What the whole shelf was last painted at: while it stays, frames repaint only the cards that moved.
    struct Backdrop {
        double slide = 0, scroll = 0, width = -1;
        bool operator==(const Backdrop &) const = default;
    };
    Backdrop m_shownBackdrop;
    AnimatedValue m_scroll;
    AnimatedValue m_slide;
    QTimer m_frames;
    SelectButton *m_select;
    SettingsButton *m_settings;
    ShelfToolbar *m_toolbar;
    Scheduler *m_scheduler = nullptr;
    PeggedView::Painting m_painting = PeggedView::Painting::cached;
    // The rope is made in pieces of this many device pixels, only where it shows: a long content (a scrolled
    // shelf, or the cards of a large library falling at start) never makes one bitmap as wide as itself.
    static constexpr int ropeTileColumns = 1024;
    static constexpr int ropeTilesKept = 32; // a few widths while cards arrive and fall, at every density
    // The rope's pieces by width, pixel density and place (exact values, compared as they are).
    mutable std::map<std::tuple<double, double, int>, QImage> m_ropes;
    mutable QImage m_cueFades[2];                                 // left end, right end
    mutable std::optional<std::pair<double, bool>> m_cueFadesKey; // their pixel density and look
};
