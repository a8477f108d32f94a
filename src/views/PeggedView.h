#pragma once

#include "Animation.h"
#include "ClothWind.h"
#include "Pegged.h"

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <limits>
#include <optional>

class Line;
class QPainter;
struct ShelfStyle;

// One screenshot hanging on the rope: a clothespin holding the card (the thumbnail in a glass frame), with
// its arrival swing, nudges, breeze and the hover, press, selection, order and copy feedback. It reads the
// shelf model and changes nothing in it; the shelf view owns one per card, feeds it the card's latest copy
// and the time, and asks it to paint.
class PeggedView {
public:
    // How far the card's top edge sits below the top of the clothespin: the peg's height less the part of
    // it the card overlaps.
    static constexpr double cardOffsetBelowTop = 14;
    static constexpr double pegHeight = 26;
    static constexpr double pegWidth = 9;
    static constexpr double pinnedPegWidth = 12;
    static constexpr double frameRadius = 16; // the card's outer corners
    static constexpr double frameInset = 4;   // between the photo and the card's outline
    static constexpr double photoRadius = frameRadius - frameInset;

    // Motion and feedback.
    static constexpr double arrivalLift = 46;  // a card not yet arrived hangs this much higher, invisible
    static constexpr double arrivalSwing = 16; // degrees
    static constexpr double landingNudge = 2.2;
    static constexpr double copyNudge = 3.0;
    static constexpr double nudgeOutDuration = 0.3;
    static constexpr double flightFadeDuration = 0.16;
    static constexpr double hoverDuration = 0.18;
    static constexpr double pressDuration = 0.1;
    static constexpr double copiedDuration = 0.2;
    static constexpr double hoverScale = 1.035;
    static constexpr double pressScale = 0.98;
    static constexpr double draggingOpacity = 0.45;
    static Curve arrivalDrop() { return Curve::spring(0.42, 0.72); }
    static Curve arrivalReturn() { return Curve::interpolatingSpring(1, 46, 2.6); }
    static Curve nudgeReturn() { return Curve::interpolatingSpring(1, 38, 2.4); }

    // The photo's size for an image: fitted, keeping its aspect, to fill 136 x 104 on one axis (the whole box
    // when a side is 0 or less). The card's outer size adds the frame inset on every side.
    static QSizeF photoSize(QSizeF imageSize);
    static QSizeF cardSize(QSizeF imageSize);

    // First shown at `now`: runs the arrival.
    PeggedView(const Pegged &card, const Line &line, const QDateTime &now, bool reduceMotion);

    const Pegged &card() const { return m_card; }

    // Takes the card's latest copy and the shelf model's current state, and starts what their changes call
    // for: the fade and nudge of a landing flight, the copy nudge and badge, press feedback, wind pause.
    void sync(Pegged card, const QDateTime &now);
    void setHovering(bool hovering, const QDateTime &now);
    bool hovering() const { return m_hovering; }
    void setReduceMotion(bool reduced, const QDateTime &now);

    // The breeze stops while the shelf is hidden or anything on it is touched, and under reduced motion.
    bool windPaused() const { return m_windPaused; }
    // The running breeze's pose at `at`; the pose shown (frozen while paused, none under reduced motion).
    ClothWindMotion windMotion(const QDateTime &at) const;
    ClothWindMotion pose(const QDateTime &at) const;

    double swing(const QDateTime &at) const;       // degrees added to the rest tilt
    double lift(const QDateTime &at) const;        // vertical offset of the whole hanging card (negative: up)
    double opacity(const QDateTime &at) const;     // of the whole hanging card
    double scale(const QDateTime &at) const;       // of the card under hover and press
    double copiedBadge(const QDateTime &at) const; // 0 hidden ... 1 shown
    // Whether anything but the breeze still moves at `at`.
    bool isAnimating(const QDateTime &at) const;

    // The accent border's width: 3 for a selected card, 1.5 for the focused one, otherwise 0 (none).
    double selectionBorderWidth() const;
    // The number in the order badge (1-based place in the click order), or none when no badge shows.
    std::optional<int> orderBadge() const;

    // Where the card itself (not the peg) rests when the top of the clothespin is at `pegTop`.
    QRectF cardRect(QPointF pegTop) const;
    // Where the card is drawn at `at`: from card coordinates (origin at its top-left corner, before the
    // hover and press scale) into the coordinates paint() is given, with the arrival, the swing and the
    // breeze.
    QTransform cardTransform(QPointF pegTop, const QDateTime &at) const;
    // A rectangle that holds everything paint() draws at `at` (shadows, overlays and the clothespin).
    QRectF paintedRect(QPointF pegTop, const QDateTime &at) const;

    // How the card is drawn. `cached` (the default) places a bitmap of the card made once per look through
    // the affine map nearest to the flutter; `reference` draws every shape afresh through the flutter's
    // exact perspective, as a picture to compare the cached one with.
    enum class Painting { cached, reference };
    void setPainting(Painting painting) { m_painting = painting; }

    // Where the Copied badge rests with the clothespin's top at `pegTop`: hanging below the card's bottom
    // edge, raised where needed so that its bottom reaches no further than `room` below the peg's top.
    QRectF copiedBadgeRect(QPointF pegTop, double room = std::numeric_limits<double>::infinity()) const;
    // How far below the top of the clothespin the Copied badge may reach (the shelf view keeps it clear of
    // the toolbar, the message and the panel's edge); unlimited by default.
    void setCopiedBadgeRoom(double belowPegTop) { m_copiedBadgeRoom = belowPegTop; }

    void paint(QPainter &painter, QPointF pegTop, const QDateTime &now, const ShelfStyle &style) const;

private:
    bool computeWindPaused() const;
    void updateWind(const QDateTime &now);
    void nudge(double angle, double t);
    // `ratio`: the pixel density the bitmaps are made for.
    void paintCard(QPainter &painter, const QSizeF &size, const QDateTime &now, const ShelfStyle &style,
                   double ratio) const;
    void paintOverlays(QPainter &painter, const QSizeF &size, const QDateTime &now,
                       const ShelfStyle &style) const;
    void paintClothespin(QPainter &painter, const ShelfStyle &style, double ratio) const;
    // `shadows`: draws the shadows too (the bitmaps take theirs from a bitmap shared by cards of one size).
    void drawCardBody(QPainter &painter, const QSizeF &size, double hover, const ShelfStyle &style,
                      bool shadows) const;
    void drawClothespin(QPainter &painter, const ShelfStyle &style) const;
    // The Copied badge in the card's own coordinates (origin at its top left corner).
    static QRectF copiedBadgeInCard(const QSizeF &size, double room);
    bool dragging() const;
    QTransform hangingTransform(QPointF pegTop, const QDateTime &at) const;
    static QRectF pegArea(); // the clothespin's bitmap, from the top centre of the peg

    // Bitmaps of the parts that look the same from frame to frame (the card with its shadows, frame and
    // photo; the clothespin), made again only when what they show changes; each frame only places them.
    // Their keys are plain values compared as they are: a frame formats no text to find its bitmaps.
    struct CardKey {
        qint64 thumb = 0;
        double width = 0;
        double height = 0;
        double hover = 0;
        bool translucent = false;
        double ratio = 0;
        QRgb primary = 0;
        bool operator==(const CardKey &) const = default;
    };
    struct PegKey {
        bool pinned = false;
        QRgb accent = 0;
        double ratio = 0;
        bool operator==(const PegKey &) const = default;
    };
    template <typename Key> struct PaintCache {
        QImage image;
        std::optional<Key> key;
    };
    mutable PaintCache<CardKey> m_cardCache;
    mutable PaintCache<PegKey> m_pegCache;
    Painting m_painting = Painting::cached;

    Pegged m_card;
    const Line &m_line;
    bool m_reduceMotion;
    bool m_hovering = false;
    bool m_pressed = false;
    bool m_copied = false;
    double m_copiedBadgeRoom = std::numeric_limits<double>::infinity();

    AnimatedValue m_swing;
    AnimatedValue m_arrival;    // 0 not arrived ... 1 arrived
    AnimatedValue m_visibility; // 0 while falling or flying
    AnimatedValue m_hover;
    AnimatedValue m_press;
    AnimatedValue m_copiedBadge;

    bool m_windPaused = false;
    std::optional<QDateTime> m_windPausedAt;
    double m_windPausedDuration = 0;
    std::optional<ClothWindMotion> m_heldWind;
};
