#include "FlightCard.h"

#include "NearestBlit.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {
QRectF cardRect(const FlightPose &pose) {
    return QRectF(-pose.size.width() / 2, 0, pose.size.width(), pose.size.height());
}

QRectF clipRect() {
    return QRectF(-FlightCard::clipWidth / 2, -FlightCard::clipAbove, FlightCard::clipWidth,
                  FlightCard::clipHeight);
}

// The image at half its size, each pixel the mean of four (32-bit formats whose channels average alone).
QImage halved(const QImage &image) {
    const int width = std::max(1, image.width() / 2);
    const int height = std::max(1, image.height() / 2);
    QImage half(width, height, image.format());
    for (int y = 0; y < height; ++y) {
        const auto *top =
            reinterpret_cast<const quint32 *>(image.constScanLine(std::min(2 * y, image.height() - 1)));
        const auto *bottom =
            reinterpret_cast<const quint32 *>(image.constScanLine(std::min(2 * y + 1, image.height() - 1)));
        auto *out = reinterpret_cast<quint32 *>(half.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int left = std::min(2 * x, image.width() - 1);
            const int right = std::min(2 * x + 1, image.width() - 1);
            const quint32 a = top[left], b = top[right], c = bottom[left], d = bottom[right];
            // Two channels at a time: the even bytes, then the odd ones, each sum fits its 16 bits.
            const quint32 even =
                (a & 0x00ff00ff) + (b & 0x00ff00ff) + (c & 0x00ff00ff) + (d & 0x00ff00ff) + 0x00020002;
            const quint32 odd = ((a >> 8) & 0x00ff00ff) + ((b >> 8) & 0x00ff00ff) + ((c >> 8) & 0x00ff00ff) +
                                ((d >> 8) & 0x00ff00ff) + 0x00020002;
            out[x] = ((even >> 2) & 0x00ff00ff) | (((odd >> 2) & 0x00ff00ff) << 8);
        }
    }
    return half;
}

// `over` laid on the opaque `under`.
QColor composed(const QColor &over, const QColor &under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}
} // namespace

FlightCard FlightCard::prepare(const QImage &image, QSizeF smallest) {
    FlightCard card;
    if (image.isNull())
        return card;
    card.m_opaque = !image.hasAlphaChannel();
    // Formats the raster engine draws without converting each frame (and that halve channel by channel).
    const QImage::Format format = card.m_opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    QImage level = image.format() == format ? image : image.convertToFormat(format);
    // The narrowest the image is ever drawn: the photo's smallest size, filled keeping the image's aspect.
    const double least =
        std::max(1.0, QSizeF(level.size()).scaled(smallest, Qt::KeepAspectRatioByExpanding).width());
    // Halvings by averaging: a frame draws from the smallest copy at least its own size.
    card.m_levels.append(level);
    while (level.width() / 2 >= least) {
        level = halved(level);
        card.m_levels.append(level);
    }
    // Large frames read the nearest pixel from the closest copy: a copy between the image and its first
    // halving halves what the largest of them read from memory.
    const QImage &first = card.m_levels.front();
    if (card.m_levels.size() > 1 && double(first.width()) * first.height() > fineArea) {
        const QSize between(std::max(1, int(std::lround(first.width() / M_SQRT2))),
                            std::max(1, int(std::lround(first.height() / M_SQRT2))));
        card.m_between = first.scaled(between, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The landed card stays on screen through the fade: it gets a copy of exactly its size.
    const QImage &last = card.m_levels.back();
    if (last.width() > least * 1.02) {
        const QSize exact(int(std::ceil(least)),
                          std::max(1, int(std::ceil(least * last.height() / last.width()))));
        card.m_levels.append(last.scaled(exact, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return card;
}

QPainterPath FlightCard::outline(const FlightPose &pose) {
    // The outline before turning stays the same while the card keeps its size and corners (a whole fall).
    struct Unturned {
        double width = -1, height = -1, radius = -1;
        QPainterPath path;
    };
    thread_local Unturned last;
    if (last.width != pose.size.width() || last.height != pose.size.height() || last.radius != pose.radius) {
        QPainterPath path;
        path.addRoundedRect(cardRect(pose), pose.radius, pose.radius);
        path.addRect(clipRect());
        last = {pose.size.width(), pose.size.height(), pose.radius, path.simplified()};
    }
    return QTransform().rotate(pose.angle).map(last.path);
}

QRectF FlightCard::outlineBounds(const FlightPose &pose) {
    // The rounded corners lie within the card's rectangle: the turned rectangles hold the whole outline.
    const QTransform turn = QTransform().rotate(pose.angle);
    return turn.mapRect(cardRect(pose)) | turn.mapRect(clipRect());
}

const QImage &FlightCard::levelFor(double deviceWidth, Sampling sampling) const {
    // Smooth sampling reads from the smallest copy at least the drawn size.
    if (sampling == Sampling::smooth) {
        for (auto level = m_levels.crbegin(); level != m_levels.crend(); ++level)
            if (level->width() + 0.5 >= deviceWidth)
                return *level;
        return m_levels.front();
    }
    QList<const QImage *> copies;
    for (const QImage &level : m_levels)
        copies.append(&level);
    if (!m_between.isNull())
        copies.append(&m_between);
    // Samples of 2 x 2 device pixels come from the largest copy no larger than they are: the largest frames
    // are bound by what they read from memory.
    if (sampling == Sampling::coarse) {
        const QImage *best = nullptr;
        for (const QImage *copy : copies)
            if (copy->width() <= deviceWidth * 1.02 && (!best || copy->width() > best->width()))
                best = copy;
        if (best)
            return *best;
    }
    // The nearest pixel from the closest copy, larger or smaller (a copy a little smaller reads less memory
    // and drops no rows).
    const auto apart = [deviceWidth](const QImage *level) {
        return std::max(level->width() / deviceWidth, deviceWidth / level->width());
    };
    const QImage *best = copies.front();
    for (const QImage *copy : copies)
        if (apart(copy) < apart(best))
            best = copy;
    return *best;
}

const FlightCard::Shapes &FlightCard::shapesFor(const Shapes::Key &key) const {
    if (m_shapes && m_shapes->key == key)
        return *m_shapes;
    Shapes shapes;
    shapes.key = key;
    const double ratio = key.ratio;
    const bool soft = !key.underValid;
    const QRectF card(-key.width / 2, 0, key.width, key.height);
    const QRectF photo = card.adjusted(key.inset, key.inset, -key.inset, -key.inset);
    const double photoRadius = std::max(key.radius - key.inset, 0.0);
    shapes.face.addRoundedRect(card, key.radius, key.radius);
    shapes.photo.addRoundedRect(photo, photoRadius, photoRadius);
    // A photo with hard edges is drawn whole; in the corner squares, what lies outside its rounded corners
    // becomes face again.
    if (!(key.fine && soft) && photoRadius * ratio >= 0.5) {
        const QSizeF square(photoRadius, photoRadius);
        shapes.corners.addRect(QRectF(photo.topLeft(), square));
        shapes.corners.addRect(QRectF(photo.topRight() - QPointF(photoRadius, 0), square));
        shapes.corners.addRect(QRectF(photo.bottomLeft() - QPointF(0, photoRadius), square));
        shapes.corners.addRect(QRectF(photo.bottomRight() - QPointF(photoRadius, photoRadius), square));
        shapes.corners = shapes.corners.subtracted(shapes.photo);
    }
    // A shaped window shows every pixel its shape takes in, some just beyond the card's edge: a line of the
    // background along the edge of the card and its clip covers them, so no pixel of an older frame shows.
    if (key.underValid) {
        QPainterPath whole = shapes.face;
        whole.addRect(clipRect());
        shapes.edge = QPainterPathStroker(QPen(QColor::fromRgba(key.under), 2 / ratio))
                          .createStroke(whole.simplified());
    }
    // The face less the photo (odd-even), reaching a pixel under the photo so that no pixel falls between
    // the two where the photo's hard edge steps.
    shapes.ring = shapes.face;
    if (m_opaque) {
        const double d = std::min(1 / ratio, std::min(photo.width(), photo.height()) / 2);
        shapes.ring.addRoundedRect(photo.adjusted(d, d, -d, -d), std::max(photoRadius - d, 0.0),
                                   std::max(photoRadius - d, 0.0));
    }
    // The outline, stroked once for all the bands it is drawn in.
    if (key.stroked && !(key.fine && soft))
        shapes.outlineStroke =
            QPainterPathStroker(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5)).createStroke(shapes.face);
    m_shapes = std::move(shapes);
    return *m_shapes;
}

void FlightCard::paint(QPainter &painter, const FlightPose &pose, QPointF topCentre, double ratio,
                       const QColor &under, const QRectF &area) const {
    if (m_levels.isEmpty())
        return;
    const QRectF card = cardRect(pose);
    const QRectF photo = card.adjusted(pose.inset, pose.inset, -pose.inset, -pose.inset);
    const double photoArea = photo.width() * photo.height() * ratio * ratio;
    const bool fine = photoArea <= fineArea;
    const bool coarse = photoArea > coarseArea;
    // A shaped window shows whole pixels only: its card has hard edges, drawn in bands (see below).
    const bool soft = !under.isValid();
    const QSizeF whole = QSizeF(m_levels.front().size()).scaled(photo.size(), Qt::KeepAspectRatioByExpanding);
    const QImage &level = coarse
                              ? levelFor(whole.width() * ratio / 2, Sampling::coarse)
                              : levelFor(whole.width() * ratio, fine ? Sampling::smooth : Sampling::nearest);
    // The part of the chosen copy that shows in the photo (the image fills the photo and is cropped).
    const double perPoint = level.width() / whole.width();
    const QRectF source((whole.width() - photo.width()) / 2 * perPoint,
                        (whole.height() - photo.height()) / 2 * perPoint, photo.width() * perPoint,
                        photo.height() * perPoint);

    QColor glass = QColor::fromRgbF(0.97f, 0.97f, 0.97f, float(0.72 * pose.frame));
    if (under.isValid())
        glass = composed(glass, under);
    const QPen outlinePen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5);
    const Shapes &shapes = shapesFor({pose.size.width(), pose.size.height(), pose.radius, pose.inset, ratio,
                                      under.rgba(), under.isValid(), fine, pose.frame > 0});
    const QPainterPath &face = shapes.face;
    const QPainterPath &photoPath = shapes.photo;
    const QPainterPath &corners = shapes.corners;
    const QPainterPath &edge = shapes.edge;
    const QPainterPath &ring = shapes.ring;
    const QPainterPath &outlineStroke = shapes.outlineStroke;
    const QRectF clip = clipRect();
    QLinearGradient metal(clip.topLeft(), clip.topRight());
    metal.setColorAt(0, QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    metal.setColorAt(0.35, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    metal.setColorAt(0.65, QColor::fromRgbF(0.82f, 0.82f, 0.82f));
    metal.setColorAt(1, QColor::fromRgbF(0.62f, 0.62f, 0.62f));

    const auto place = [&] {
        painter.translate(topCentre);
        painter.rotate(pose.angle);
    };
    // Beneath the photo: in a shaped window, the background along the card's edge and below the clip; for
    // hard edges, the face around the photo.
    const auto drawUnder = [&] {
        if (under.isValid())
            painter.fillRect(clip.intersected(QRectF(-clipWidth / 2, -clipAbove, clipWidth, clipAbove)),
                             under);
        if (fine && soft)
            return;
        // Hard edges, and for a large card the nearest pixel: its antialiased edges and smooth sampling
        // cost several times its plain copy, along edges that move several pixels between frames.
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (!edge.isEmpty())
            painter.fillPath(edge, under);
        if (glass.alpha() > 0)
            painter.fillPath(ring, glass);
    };
    const auto drawPhoto = [&] {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, fine);
        painter.drawImage(photo, level, source);
    };
    // Over the photo: for hard edges, the face again outside the photo's rounded corners; the outline and
    // the clip.
    const auto drawCorners = [&] {
        if (!(fine && soft) && !corners.isEmpty()) {
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillPath(corners, glass.alpha() > 0 ? glass : QColor(Qt::transparent));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    };
    const auto drawOutline = [&] {
        if (pose.frame <= 0)
            return;
        painter.setRenderHint(QPainter::Antialiasing, fine && soft);
        painter.setOpacity(pose.frame);
        if (fine && soft) {
            painter.setPen(outlinePen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(face);
        } else {
            painter.fillPath(outlineStroke, outlinePen.color());
        }
    };
    const auto drawClip = [&] {
        if (pose.frame <= 0)
            return;
        painter.setOpacity(pose.frame);
        painter.setRenderHint(QPainter::Antialiasing, soft);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.7f), 0.6));
        painter.setBrush(metal);
        painter.drawRoundedRect(clip, 3.5, 3.5);
    };
    const auto drawOver = [&] {
        drawCorners();
        drawOutline();
        drawClip();
    };
    // Soft edges make too many spans a row for bands (below) to help.
    if (fine && soft) {
        painter.save();
        place();
        drawUnder();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (glass.alpha() > 0)
            painter.fillPath(face, glass);
        painter.save();
        painter.setClipPath(photoPath, Qt::IntersectClip);
        painter.drawImage(photo, level, source);
        painter.restore();
        drawOver();
        painter.restore();
        return;
    }
    // Hard edges are drawn in bands, so that no fill is handed to the raster engine's helper threads (see
    // ShelfStyle::paintInBands). Bands of whole logical rows, so that no row falls between two clips.
    const QRect bounds = outlineBounds(pose).translated(topCentre).toAlignedRect().adjusted(-2, -2, 2, 2);
    const QRect painted = area.isValid() ? bounds.intersected(area.toAlignedRect()) : bounds;
    const int step = std::max(1, int(bandRows / std::max(ratio, 0.01)));
    const auto inBands = [&](auto &&draw) {
        for (int top = painted.top(); top <= painted.bottom(); top += step) {
            painter.save();
            painter.setClipRect(
                QRect(painted.left(), top, painted.width(), std::min(step, painted.bottom() + 1 - top)),
                Qt::IntersectClip);
            place();
            draw();
            painter.restore();
        }
    };
    if (fine) {
        inBands([&] {
            drawUnder();
            drawPhoto();
            drawOver();
        });
        return;
    }
    // A large photo is copied pixel by pixel straight into the window's store, which costs a fraction of
    // the raster engine's way through a turned picture. Opaque fills and small ones need no bands.
    const auto once = [&](auto &&draw) {
        painter.save();
        place();
        draw();
        painter.restore();
    };
    if (glass.alpha() == 0 || glass.alpha() == 255)
        once(drawUnder);
    else
        inBands(drawUnder);
    painter.save();
    const QRect deviceArea = painter.deviceTransform().mapRect(QRectF(painted)).toAlignedRect();
    place();
    const bool copied = !painter.hasClipping() &&
                        NearestBlit::draw(painter, photo, level, source, deviceArea, coarse ? 2 : 1);
    painter.restore();
    if (!copied)
        inBands(drawPhoto);
    once(drawCorners);
    if (pose.frame > 0)
        inBands(drawOutline);
    once(drawClip);
}
