#include "NearestBlit.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Positions in the picture carry 32 bits of fraction: no drift along the widest row.
constexpr int fractionBits = 32;
constexpr double one = double(qint64(1) << fractionBits);

bool opaque32(QImage::Format format) {
    return format == QImage::Format_RGB32;
}

bool canvas32(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// A position in the picture along a row of device pixels: offset + slope * x (x the column's centre).
struct Line {
    double slope = 0;
    double offset = 0;
};

// Narrows [from, to) to where lo <= slope * x + offset < hi; false when nothing is left.
bool narrow(double &from, double &to, const Line &line, double lo, double hi) {
    if (std::abs(line.slope) < 1e-12)
        return line.offset >= lo && line.offset < hi;
    double a = (lo - line.offset) / line.slope, b = (hi - line.offset) / line.slope;
    if (line.slope < 0)
        std::swap(a, b);
    from = std::max(from, a);
    to = std::min(to, b);
    return from < to;
}

// The picture, read one sample at a time along a straight line.
struct Picture {
    const uchar *bits;
    qsizetype stride;
    qint64 width;
    qint64 height;

    quint32 at(qint64 x, qint64 y) const { return reinterpret_cast<const quint32 *>(bits + y * stride)[x]; }
    bool holds(qint64 u, qint64 v) const {
        const qint64 x = u >> fractionBits, y = v >> fractionBits;
        return x >= 0 && x < width && y >= 0 && y < height;
    }
    quint32 nearestTo(qint64 u, qint64 v) const {
        return at(std::clamp<qint64>(u >> fractionBits, 0, width - 1),
                  std::clamp<qint64>(v >> fractionBits, 0, height - 1));
    }
    // `count` samples from (u, v) on, a step of (du, dv) apart. Positions a rounding beyond the picture
    // (only ever at the ends of a row) take its edge.
    void sample(quint32 *out, int count, qint64 u, qint64 v, qint64 du, qint64 dv) const {
        int first = 0;
        while (first < count && !holds(u + first * du, v + first * dv)) {
            out[first] = nearestTo(u + first * du, v + first * dv);
            ++first;
        }
        int last = count;
        while (last > first && !holds(u + (last - 1) * du, v + (last - 1) * dv)) {
            --last;
            out[last] = nearestTo(u + last * du, v + last * dv);
        }
        u += first * du;
        v += first * dv;
        // A turn of a few degrees at most: long runs of samples stay on one row of the picture.
        for (int i = first; i < last;) {
            const qint64 y = v >> fractionBits;
            qint64 run = last - i;
            if (dv > 0)
                run = std::min(run, (((y + 1) << fractionBits) - v + dv - 1) / dv);
            else if (dv < 0)
                run = std::min(run, (v - (y << fractionBits)) / -dv + 1);
            const auto *line = reinterpret_cast<const quint32 *>(bits + y * stride);
            for (const int end = i + int(run); i < end; ++i, u += du)
                out[i] = line[u >> fractionBits];
            v += run * dv;
        }
    }
};

qint64 fixed(double value) {
    return qint64(std::floor(value * one));
}

qint64 step(double value) {
    return std::llround(value * one);
}

// Each sample of `samples` (the first one for column 2 * first) on two device pixels of a row. The row goes
// straight to memory where it can (the window's store is far larger than the caches, and is read next by
// the display server), which spares reading it in first.
void doubled(quint32 *row, int from, int to, const quint32 *samples, int first) {
    int x = from;
    const auto one = [&] {
        row[x] = samples[(x >> 1) - first];
        ++x;
    };
#ifdef __SSE2__
    while (x < to && (quintptr(row + x) & 15))
        one();
    if (x + 4 <= to && !(x & 1)) {
        for (; x + 4 <= to; x += 4) {
            const __m128i pair =
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples + (x >> 1) - first));
            _mm_stream_si128(reinterpret_cast<__m128i *>(row + x), _mm_unpacklo_epi32(pair, pair));
        }
    }
#endif
    if (x < to && (x & 1))
        one();
    for (; x + 1 < to; x += 2) {
        const quint64 pair = quint64(samples[(x >> 1) - first]) * 0x100000001ULL;
        std::memcpy(row + x, &pair, sizeof pair);
    }
    if (x < to)
        one();
}

} // namespace

bool NearestBlit::draw(QPainter &painter, const QRectF &target, const QImage &image, const QRectF &source,
                       const QRect &deviceArea, int block) {
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto *canvas = static_cast<QImage *>(engine->paintDevice());
    if (!canvas32(canvas->format()) || !opaque32(image.format()) || image.isNull())
        return false;
    if (painter.opacity() < 1 || painter.hasClipping() ||
        (painter.compositionMode() != QPainter::CompositionMode_SourceOver &&
         painter.compositionMode() != QPainter::CompositionMode_Source))
        return false;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() >= QTransform::TxProject || !toDevice.isInvertible() || target.isEmpty() ||
        source.isEmpty() || (block != 1 && block != 2))
        return false;

    // Device pixel (x, y), at its centre, shows picture position (a x + b y + c, d x + e y + f).
    const QTransform back = toDevice.inverted();
    const double sx = source.width() / target.width(), sy = source.height() / target.height();
    const double a = back.m11() * sx, b = back.m21() * sx,
                 c = source.left() + (back.dx() - target.left()) * sx;
    const double d = back.m12() * sy, e = back.m22() * sy, f = source.top() + (back.dy() - target.top()) * sy;

    QRegion area(deviceArea.intersected(canvas->rect()));
    if (!engine->systemClip().isEmpty())
        area &= engine->systemClip();

    const Picture picture{image.constBits(), image.bytesPerLine(), image.width(), image.height()};
    // Written through the canvas's own buffer (the painter's), never a detached copy of it.
    uchar *bits = const_cast<uchar *>(canvas->constBits());
    const qsizetype stride = canvas->bytesPerLine();
    const auto rowAt = [&](int y) { return reinterpret_cast<quint32 *>(bits + y * stride); };
    // The columns [from, to) of device row y whose centres lie inside the target, within `bounds`.
    const auto span = [&](int y, const QRect &bounds, int &from, int &to) {
        const double centre = y + 0.5;
        double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
        from = to = 0;
        if (!narrow(lo, hi, {a, b * centre + c}, source.left(), source.right()) ||
            !narrow(lo, hi, {d, e * centre + f}, source.top(), source.bottom()))
            return;
        from = std::max(bounds.left(), int(std::ceil(std::max(lo - 0.5, double(bounds.left())))));
        to = std::min(bounds.right() + 1, int(std::ceil(std::min(hi - 0.5, double(bounds.right() + 1)))));
        to = std::max(from, to);
    };

    std::vector<quint32> samples;
    for (const QRect &bounds : area) {
        for (int y = bounds.top(); y <= bounds.bottom();) {
            if (block == 1) {
                int from, to;
                span(y, bounds, from, to);
                if (from < to) {
                    const double cx = from + 0.5, cy = y + 0.5;
                    picture.sample(rowAt(y) + from, to - from, fixed(a * cx + b * cy + c),
                                   fixed(d * cx + e * cy + f), step(a), step(d));
                }
                ++y;
                continue;
            }
            // A square of 2 x 2 device pixels, aligned on the canvas, shows the sample at its centre; both
            // of its rows are written from one row of samples where both lie within the bounds.
            const bool pair = (y & 1) == 0 && y + 1 <= bounds.bottom();
            int from[2], to[2];
            span(y, bounds, from[0], to[0]);
            if (pair)
                span(y + 1, bounds, from[1], to[1]);
            else
                from[1] = to[1] = 0;
            const bool any0 = from[0] < to[0], any1 = from[1] < to[1];
            if (any0 || any1) {
                const int left = std::min(any0 ? from[0] : from[1], any1 ? from[1] : from[0]);
                const int right = std::max(any0 ? to[0] : to[1], any1 ? to[1] : to[0]);
                const int first = left >> 1, last = (right - 1) >> 1;
                samples.resize(size_t(last - first + 1));
                const double cx = 2 * first + 1, cy = 2 * (y >> 1) + 1;
                picture.sample(samples.data(), int(samples.size()), fixed(a * cx + b * cy + c),
                               fixed(d * cx + e * cy + f), step(2 * a), step(2 * d));
                if (any0)
                    doubled(rowAt(y), from[0], to[0], samples.data(), first);
                if (any1)
                    doubled(rowAt(y + 1), from[1], to[1], samples.data(), first);
            }
            y += pair ? 2 : 1;
        }
    }
#ifdef __SSE2__
    _mm_sfence();
#endif
    return true;
}
