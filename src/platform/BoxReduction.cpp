#include "BoxReduction.h"

#include "BufferPool.h"
#include "LargeBuffer.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Boxes up to this many pixels take their mean through a multiplication: (x * ceil(2^32 / n)) >> 32 is x / n
// rounded down for every x below 2^32 / n, and a box's sum plus the rounding is below 256 * n.
constexpr quint32 maxReciprocalCount = 4095;

quint64 reciprocalOf(quint32 count) {
    return ((quint64(1) << 32) + count - 1) / count;
}

QRgb pixel(quint32 r, quint32 g, quint32 b, quint32 a) {
    return qRgba(int(r), int(g), int(b), int(a));
}

#if defined(__SSE2__)
// Four RGBA pixels in 16-bit lanes summed in pairs: the sums of pixels 0+1 and 2+3, four lanes each.
inline __m128i pairSums(__m128i fourPixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(fourPixels, zero), high = _mm_unpackhi_epi8(fourPixels, zero);
    return _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
}

// RGBA in 16-bit lanes, two pixels, to the lane order of a QRgb in memory (B, G, R, A).
inline __m128i toQRgbOrder(__m128i lanes) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
}
#endif

} // namespace

BoxReduction::BoxReduction(QSize size, int factor, bool alpha)
    : m_width(size.width())
    , m_height(size.height())
    , m_factor(std::max(factor, 1))
    , m_fullCount(quint32(m_factor) * quint32(m_factor))
    , m_fullReciprocal(reciprocalOf(m_fullCount))
    , m_image(largeImage(
          QSize((size.width() + m_factor - 1) / m_factor, (size.height() + m_factor - 1) / m_factor),
          alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32, &BufferPool::shared(),
          &m_reusedMemory)) {
    if (m_factor == 2)
        m_pairs.resize(size_t(m_image.width()) * 4);
    else if (m_factor > 2)
        m_sums.resize(size_t(m_image.width()) * 4);
}

void BoxReduction::add(int firstRow, int count, const uchar *rgba, qsizetype stride) {
    for (int i = 0; i < count; ++i)
        addRow(firstRow + i, rgba + i * stride);
}

quint32 BoxReduction::mean(quint32 sum, quint32 count) const {
    if (count == m_fullCount && count <= maxReciprocalCount)
        return quint32(((sum + count / 2) * m_fullReciprocal) >> 32);
    return (sum + count / 2) / count;
}

void BoxReduction::addRow(int y, const uchar *in) {
    if (m_factor == 1) {
        copyRow(y, in);
        return;
    }
    if (m_factor == 2) {
        halveRow(y, in);
        return;
    }
    sumRow(in);
    if ((y + 1) % m_factor == 0 || y + 1 == m_height)
        emitSums(y / m_factor, y % m_factor + 1);
}

void BoxReduction::copyRow(int y, const uchar *in) {
    auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(y));
    int x = 0;
#if defined(__SSE2__)
    // RGBA bytes to a QRgb in memory: red and blue change places.
    const __m128i greenAlpha = _mm_set1_epi32(int(0xff00ff00u)), low = _mm_set1_epi32(0xff);
    for (; x + 4 <= m_width; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x * 4));
        const __m128i swapped = _mm_or_si128(_mm_and_si128(p, greenAlpha),
                                             _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                                          _mm_slli_epi32(_mm_and_si128(p, low), 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), swapped);
    }
#endif
    for (; x < m_width; ++x)
        out[x] = pixel(in[x * 4], in[x * 4 + 1], in[x * 4 + 2], in[x * 4 + 3]);
}

void BoxReduction::halveRow(int y, const uchar *in) {
    [[maybe_unused]] const int whole = m_width / 2; // boxes two pixels wide; the last may be one wide
    const int outWidth = m_image.width();
    quint16 *pairs = m_pairs.data();
    if (y % 2 == 0 && y + 1 < m_height) { // the top row of its boxes: summed, waiting for the one below
        int x = 0;
#if defined(__SSE2__)
        for (; x + 2 <= whole; x += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pairs + x * 4),
                             pairSums(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x * 8))));
#endif
        for (; x < outWidth; ++x)
            for (int c = 0; c < 4; ++c)
                pairs[x * 4 + c] = quint16(in[x * 8 + c] + (2 * x + 1 < m_width ? in[x * 8 + 4 + c] : 0));
        return;
    }
    const int rows = y % 2 + 1; // 1 for a last row without one below it
    auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(y / 2));
    int x = 0;
#if defined(__SSE2__)
    if (rows == 2) {
        const __m128i two = _mm_set1_epi16(2);
        for (; x + 4 <= whole; x += 4) {
            const __m128i *at = reinterpret_cast<const __m128i *>(in + x * 8);
            const __m128i *above = reinterpret_cast<const __m128i *>(pairs + x * 4);
            const __m128i sum0 = _mm_add_epi16(pairSums(_mm_loadu_si128(at)), _mm_loadu_si128(above));
            const __m128i sum1 = _mm_add_epi16(pairSums(_mm_loadu_si128(at + 1)), _mm_loadu_si128(above + 1));
            const __m128i mean0 = _mm_srli_epi16(_mm_add_epi16(sum0, two), 2);
            const __m128i mean1 = _mm_srli_epi16(_mm_add_epi16(sum1, two), 2);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                             _mm_packus_epi16(toQRgbOrder(mean0), toQRgbOrder(mean1)));
        }
    }
#endif
    for (; x < outWidth; ++x) {
        const int columns = 2 * x + 1 < m_width ? 2 : 1;
        quint32 sum[4];
        for (int c = 0; c < 4; ++c) {
            sum[c] = in[x * 8 + c] + (columns == 2 ? in[x * 8 + 4 + c] : 0u);
            if (rows == 2)
                sum[c] += pairs[x * 4 + c];
        }
        const quint32 count = quint32(columns * rows);
        out[x] = pixel(mean(sum[0], count), mean(sum[1], count), mean(sum[2], count), mean(sum[3], count));
    }
}

void BoxReduction::sumRow(const uchar *in) {
    quint32 *sum = m_sums.data();
    const int whole = m_width / m_factor; // boxes of m_factor columns; the last may be narrower
    for (int x = 0; x < whole; ++x, sum += 4)
        for (int i = 0; i < m_factor; ++i, in += 4)
            for (int c = 0; c < 4; ++c)
                sum[c] += in[c];
    for (int x = whole * m_factor; x < m_width; ++x, in += 4)
        for (int c = 0; c < 4; ++c)
            sum[c] += in[c];
}

void BoxReduction::emitSums(int y, int rows) {
    auto *out = reinterpret_cast<QRgb *>(m_image.scanLine(y));
    quint32 *sum = m_sums.data();
    for (int x = 0; x < m_image.width(); ++x, sum += 4) {
        const quint32 count = quint32(std::min(m_factor, m_width - x * m_factor) * rows);
        out[x] = pixel(mean(sum[0], count), mean(sum[1], count), mean(sum[2], count), mean(sum[3], count));
        std::fill(sum, sum + 4, 0u);
    }
}
