// Painting of the card view: the hanging stack, the card with its glass frame, its overlays and the peg.
#include "PeggedView.h"

#include "GlassFrame.h"
#include "Glyphs.h"
#include "Languages.h"
#include "Line.h"
#include "ShelfStyle.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>

#include <array>
#include <cmath>
#include <map>

namespace {
constexpr double crossBox = 20;
constexpr double crossPadding = 3;
constexpr double badgeSide = 22;
constexpr double badgeShift = 8;  // the order badge sits across the top trailing corner
constexpr double copiedDrop = 16; // the Copied badge hangs this far below the card
constexpr double copiedSlide = 4;
constexpr double copiedIcon = 10, copiedIconGap = 4, copiedPadX = 10, copiedPadY = 5;
constexpr double pegRadius = 3.5;
// Room around a card's bitmap for its shadows (at most 4.5 out, 8.5 down under hover) and a clear edge.
constexpr QMarginsF cardMargins(6, 6, 6, 10);
constexpr double pegMargin = 4;    // room around the clothespin's bitmap
constexpr double hoverLevels = 32; // steps of the hover shadow that get a bitmap of their own
constexpr int shadowBitmapsKept = 128;

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// A soft shadow of a rounded rectangle, only outside its outline: stacked rings that fade out over `radius`.
void paintShadow(QPainter &painter, const QRectF &outline, double cornerRadius, double opacity, double radius,
                 double offset) {
    constexpr int layers = 6;
    QPainterPath outside;
    outside.addRect(outline.adjusted(-radius - 4, -radius - 4, radius + 4, radius + offset + 4));
    outside = outside.subtracted(Glass::shape(outline, GlassShape::roundedRect, cornerRadius));
    painter.save();
    painter.setClipPath(outside, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * opacity / layers)));
    for (int i = 1; i <= layers; ++i) {
        const double grow = radius * i / layers - radius / 2;
        const QRectF ring = outline.adjusted(-grow, -grow, grow, grow).translated(0, offset);
        painter.drawPath(Glass::shape(ring, GlassShape::roundedRect, std::max(cornerRadius + grow, 0.0)));
    }
    painter.restore();
}

// The card's two shadows (the soft one growing under hover) as a bitmap of the card bitmap's area: the rings
// drawn whole, then the card's own shape erased from them, which leaves only what lies outside its outline.
// Cards of one size share the bitmap, so that a card hung beside others of its shape costs no shadow at all.
QImage shadowBitmap(const QSizeF &size, double hover, double ratio) {
    // Keyed by the exact values, compared as they are (no text is formatted on a frame).
    static std::map<std::array<double, 4>, QImage> made; // painting happens on the main thread only
    const std::array<double, 4> key{size.width(), size.height(), hover, ratio};
    if (const auto found = made.find(key); found != made.end())
        return found->second;
    if (made.size() >= shadowBitmapsKept)
        made.clear();
    const QRectF outline(QPointF(0, 0), size);
    const QRectF area = outline.marginsAdded(cardMargins);
    const QImage image = ShelfStyle::bitmap(area, ratio, QPainter::Antialiasing, [&](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        const auto rings = [&](double opacity, double radius, double offset) {
            constexpr int layers = 6;
            painter.setBrush(QColor(0, 0, 0, qRound(255 * opacity / layers)));
            for (int i = 1; i <= layers; ++i) {
                const double grow = radius * i / layers - radius / 2;
                const QRectF ring = outline.adjusted(-grow, -grow, grow, grow).translated(0, offset);
                painter.drawPath(Glass::shape(ring, GlassShape::roundedRect,
                                              std::max(PeggedView::frameRadius + grow, 0.0)));
            }
        };
        rings(0.07 + 0.03 * hover, 7 + 2 * hover, 3 + hover);
        rings(0.06, 2, 1);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.setBrush(Qt::black);
        painter.drawPath(Glass::shape(outline, GlassShape::roundedRect, PeggedView::frameRadius));
    });
    made.emplace(key, image);
    return image;
}

QString copiedText() {
    return localized(QStringLiteral("Copied"), QStringLiteral("Copiado"), QStringLiteral("已复制"));
}

QFont copiedFont() {
    return ShelfStyle::font(11, QFont::DemiBold);
}
} // namespace

QTransform PeggedView::hangingTransform(QPointF pegTop, const QDateTime &at) const {
    QTransform hanging = QTransform::fromTranslate(pegTop.x(), pegTop.y() + lift(at));
    if (!m_reduceMotion)
        hanging.rotate(swing(at) + m_card.tilt);
    return hanging;
}

QTransform PeggedView::cardTransform(QPointF pegTop, const QDateTime &at) const {
    const QSizeF size = cardSize(m_card.thumb.size());
    const QTransform placed = QTransform::fromTranslate(-size.width() / 2, cardOffsetBelowTop);
    return pose(at).affineTransform(size) * placed * hangingTransform(pegTop, at);
}

QRectF PeggedView::paintedRect(QPointF pegTop, const QDateTime &at) const {
    const QSizeF size = cardSize(m_card.thumb.size());
    QRectF card = QRectF(QPointF(0, 0), size).marginsAdded(cardMargins);
    // The order badge across the top trailing corner, the cross inside the top leading one.
    card |= QRectF(size.width() - badgeSide + badgeShift, -badgeShift, badgeSide, badgeSide)
                .adjusted(-1, -1, 1, 1);
    if (copiedBadge(at) > 0) // the Copied badge (it slides into place), which may be wider than the card
        card |= copiedBadgeInCard(size, m_copiedBadgeRoom).adjusted(-1, -1 - copiedSlide, 1, 1);
    // The hover and press scale, about the top centre.
    const double factor = scale(at);
    card = QRectF(size.width() / 2 + (card.left() - size.width() / 2) * factor, card.top() * factor,
                  card.width() * factor, card.height() * factor);
    const QRectF peg = pegArea();
    // One pixel more all round for the bitmaps' filtering and the transforms' rounding.
    return (cardTransform(pegTop, at).mapRect(card) | hangingTransform(pegTop, at).mapRect(peg))
        .adjusted(-1, -1, 1, 1);
}

QRectF PeggedView::copiedBadgeInCard(const QSizeF &size, double room) {
    const QFont font = copiedFont();
    const QString text = copiedText();
    const double width =
        copiedPadX + copiedIcon + copiedIconGap + QFontMetricsF(font).horizontalAdvance(text) + copiedPadX;
    const double height = std::max(ShelfStyle::lineHeight(font, text), copiedIcon) + 2 * copiedPadY;
    // Hanging below the card unless that would reach past its room; then it rises over the card's bottom.
    const double bottom = std::min(size.height() + copiedDrop, room - cardOffsetBelowTop);
    return QRectF(size.width() / 2 - width / 2, bottom - height, width, height);
}

QRectF PeggedView::copiedBadgeRect(QPointF pegTop, double room) const {
    const QSizeF size = cardSize(m_card.thumb.size());
    return copiedBadgeInCard(size, room)
        .translated(pegTop.x() - size.width() / 2, pegTop.y() + cardOffsetBelowTop);
}

void PeggedView::paint(QPainter &painter, QPointF pegTop, const QDateTime &now,
                       const ShelfStyle &style) const {
    const double alpha = opacity(now);
    if (alpha <= 0)
        return;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    painter.setOpacity(painter.opacity() * alpha);
    const QTransform outside = painter.transform();
    const double density = ShelfStyle::pixelDensity(painter);

    const QSizeF size = cardSize(m_card.thumb.size());
    if (m_painting == Painting::reference) {
        const QTransform placed = QTransform::fromTranslate(-size.width() / 2, cardOffsetBelowTop);
        painter.setTransform(pose(now).transform(size) * placed * hangingTransform(pegTop, now) * outside);
    } else {
        painter.setTransform(cardTransform(pegTop, now) * outside);
    }
    paintCard(painter, size, now, style, density);
    paintOverlays(painter, size, now, style);

    painter.setTransform(hangingTransform(pegTop, now) * outside);
    paintClothespin(painter, style, density); // drawn over the card's top edge
    painter.restore();
}

void PeggedView::paintCard(QPainter &painter, const QSizeF &size, const QDateTime &now,
                           const ShelfStyle &style, double ratio) const {
    const double hover = m_hover.value(Wind::referenceSeconds(now));
    const double factor = scale(now);
    painter.save();
    if (dragging())
        painter.setOpacity(painter.opacity() * draggingOpacity);
    painter.translate(size.width() / 2, 0);
    painter.scale(factor, factor);
    painter.translate(-size.width() / 2, 0);

    const double level = std::round(hover * hoverLevels) / hoverLevels;
    if (m_painting == Painting::reference) {
        drawCardBody(painter, size, level, style, true);
        painter.restore();
        return;
    }
    // The card with its shadows, frame and photo comes from its bitmap, made again only when the thumbnail,
    // size, hover, style or pixel density changes.
    const CardKey key{m_card.thumb.cacheKey(), size.width(), size.height(),       level,
                      style.translucent,       ratio,        style.primary.rgba()};
    const QRectF area = QRectF(QPointF(0, 0), size).marginsAdded(cardMargins);
    if (m_cardCache.key != key) {
        m_cardCache = {
            ShelfStyle::bitmap(area, ratio, QPainter::Antialiasing | QPainter::SmoothPixmapTransform,
                               [&](QPainter &bitmap) {
                                   bitmap.drawImage(area.topLeft(), shadowBitmap(size, level, ratio));
                                   drawCardBody(bitmap, size, level, style, false);
                               }),
            key};
    }
    // The bitmap's clear margin already softens the edges: without antialiasing the transformed bitmap is one
    // filtered blit instead of a costly antialiased polygon.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(area.topLeft(), m_cardCache.image);
    painter.restore();
}

void PeggedView::drawCardBody(QPainter &painter, const QSizeF &size, double hover, const ShelfStyle &style,
                              bool shadows) const {
    const QRectF outline(QPointF(0, 0), size);
    if (shadows) {
        paintShadow(painter, outline, frameRadius, 0.07 + 0.03 * hover, 7 + 2 * hover, 3 + hover);
        paintShadow(painter, outline, frameRadius, 0.06, 2, 1);
    }
    Glass::paintFrame(painter, outline, GlassShape::roundedRect, frameRadius, style.translucent);

    const QRectF photo = outline.adjusted(frameInset, frameInset, -frameInset, -frameInset);
    const QPainterPath photoShape = Glass::shape(photo, GlassShape::roundedRect, photoRadius);
    painter.save();
    painter.setClipPath(photoShape, Qt::IntersectClip);
    if (m_card.thumb.isNull())
        painter.fillRect(photo, QColor(200, 200, 204));
    else
        painter.drawImage(photo, m_card.thumb);
    painter.restore();
    constexpr double borderWidth = 0.5;
    const QRectF border =
        photo.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(0.18 * 255)), borderWidth));
    painter.drawPath(Glass::shape(border, GlassShape::roundedRect, photoRadius - borderWidth / 2));
}

void PeggedView::paintOverlays(QPainter &painter, const QSizeF &size, const QDateTime &now,
                               const ShelfStyle &style) const {
    const double t = Wind::referenceSeconds(now);

    // The discard cross, top leading, while the card is hovered and not dragged.
    const double hover = m_hover.value(t);
    if (!dragging() && hover > 0) {
        const QPointF centre(crossPadding + crossBox / 2, crossPadding + crossBox / 2);
        const double crossScale = 0.6 + 0.4 * hover;
        painter.save();
        painter.setOpacity(painter.opacity() * std::min(hover, 1.0));
        painter.translate(centre);
        painter.scale(crossScale, crossScale);
        const QRectF circle(-crossBox / 2, -crossBox / 2, crossBox, crossBox);
        Glass::paintFrame(painter, circle, GlassShape::circle, 0, style.translucent);
        Glyphs::cross(painter, QRectF(-3, -3, 6, 6), style.primary, 1.6);
        painter.restore();
    }

    // The selection border: 3 for a selected card, 1.5 for the focused one, stroked inside the outline.
    const double borderWidth = selectionBorderWidth();
    if (borderWidth > 0) {
        const QRectF inside =
            QRectF(QPointF(0, 0), size)
                .adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(style.accent, borderWidth));
        painter.drawPath(Glass::shape(inside, GlassShape::roundedRect, frameRadius - borderWidth / 2));
        painter.restore();
    }

    // The order badge across the top trailing corner.
    if (const std::optional<int> order = orderBadge()) {
        const QRectF badge(size.width() - badgeSide + badgeShift, -badgeShift, badgeSide, badgeSide);
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.accent);
        painter.drawEllipse(badge);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.85 * 255)), 1.5));
        painter.drawEllipse(badge.adjusted(0.75, 0.75, -0.75, -0.75));
        painter.setPen(Qt::white);
        painter.setFont(ShelfStyle::font(11, QFont::DemiBold));
        painter.drawText(badge, Qt::AlignCenter, QString::number(*order));
        painter.restore();
    }

    // The Copied badge below the card, sliding into place as it fades in.
    const double copied = std::clamp(m_copiedBadge.value(t), 0.0, 1.0);
    if (copied > 0) {
        const QFont font = copiedFont();
        const QString text = copiedText();
        const QRectF capsule = copiedBadgeInCard(size, m_copiedBadgeRoom);
        painter.save();
        painter.setOpacity(painter.opacity() * copied);
        painter.translate(0, -copiedSlide * (1 - copied));
        Glass::paintFrame(painter, capsule, GlassShape::capsule, 0, style.translucent);
        const QRectF icon(capsule.left() + copiedPadX, capsule.center().y() - copiedIcon / 2, copiedIcon,
                          copiedIcon);
        Glyphs::checkmark(painter, icon.adjusted(1, 1, -1, -1), style.primary, 1.5);
        painter.setFont(font);
        painter.setPen(style.primary);
        painter.drawText(QRectF(icon.right() + copiedIconGap, capsule.top(),
                                capsule.right() - copiedPadX - icon.right() - copiedIconGap,
                                capsule.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text);
        painter.restore();
    }
}

QRectF PeggedView::pegArea() {
    const double width = std::max(pinnedPegWidth, pegWidth);
    return QRectF(-width / 2 - pegMargin, -pegMargin, width + 2 * pegMargin, pegHeight + 2 * pegMargin);
}

void PeggedView::paintClothespin(QPainter &painter, const ShelfStyle &style, double ratio) const {
    if (m_painting == Painting::reference) {
        drawClothespin(painter, style);
        return;
    }
    const PegKey key{m_card.pinned, style.accent.rgba(), ratio};
    const QRectF area = pegArea();
    if (m_pegCache.key != key) {
        m_pegCache = {ShelfStyle::bitmap(area, ratio, QPainter::Antialiasing,
                                         [&](QPainter &bitmap) { drawClothespin(bitmap, style); }),
                      key};
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(area.topLeft(), m_pegCache.image);
    painter.restore();
}

void PeggedView::drawClothespin(QPainter &painter, const ShelfStyle &style) const {
    const double width = m_card.pinned ? pinnedPegWidth : pegWidth;
    const QRectF body(-width / 2, 0, width, pegHeight);
    const QPainterPath shape = Glass::shape(body, GlassShape::roundedRect, pegRadius);
    painter.save();
    painter.setPen(Qt::NoPen);

    // Shadow: black at 0.3, blurred by 2, 1.5 down.
    for (int i = 0; i < 3; ++i) {
        const double grow = i * 0.7;
        painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.3 / 3)));
        painter.drawPath(Glass::shape(body.adjusted(-grow, -grow, grow, grow).translated(0, 1.5),
                                      GlassShape::roundedRect, pegRadius + grow));
    }

    QLinearGradient fill(body.topLeft(), body.topRight());
    if (m_card.pinned) {
        fill.setColorAt(0, withAlpha(style.accent, 0.65));
        fill.setColorAt(0.5, style.accent);
        fill.setColorAt(1, withAlpha(style.accent, 0.8));
    } else {
        const auto grey = [](double white) {
            return QColor::fromRgbF(float(white), float(white), float(white));
        };
        fill.setColorAt(0, grey(0.70));
        fill.setColorAt(0.35, grey(0.93));
        fill.setColorAt(0.65, grey(0.82));
        fill.setColorAt(1, grey(0.62));
    }
    painter.setBrush(fill);
    painter.drawPath(shape);

    if (m_card.pinned) {
        constexpr double lockWidth = 5, lockHeight = 6;
        const QPointF centre = body.center() + QPointF(0, 5);
        Glyphs::lock(painter,
                     QRectF(centre.x() - lockWidth / 2, centre.y() - lockHeight / 2, lockWidth, lockHeight),
                     Qt::white);
    }

    QLinearGradient rim(body.topLeft(), body.bottomLeft());
    rim.setColorAt(0, QColor(255, 255, 255, qRound(0.9 * 255)));
    rim.setColorAt(1, QColor(0, 0, 0, qRound(0.18 * 255)));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(rim), 0.6));
    painter.drawPath(shape);

    constexpr double slotWidth = 5, slotHeight = 1.4, slotTop = 8.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(0.32 * 255)));
    painter.drawRoundedRect(QRectF(-slotWidth / 2, slotTop, slotWidth, slotHeight), slotHeight / 2,
                            slotHeight / 2);
    painter.restore();
}
