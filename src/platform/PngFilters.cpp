#include "PngFilters.h"

#include <QColor>
#include <QtEndian>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace PngFilters {

namespace {

template <int Bpp> void sub(const uchar *in, uchar *row, size_t bytes) {
    for (size_t i = 0; i < Bpp && i < bytes; ++i)
        row[i] = in[i];
    for (size_t i = Bpp; i < bytes; ++i)
        row[i] = uchar(in[i] + row[i - Bpp]);
}

// Average and Paeth a byte at a time: for rows of 1, 2 or 6 bytes a pixel (palette, grey, 16-bit RGB), and
// where there is no SSE2.
template <int Bpp> void averageBytes(const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    for (size_t i = 0; i < Bpp && i < bytes; ++i)
        row[i] = uchar(in[i] + (above[i] >> 1));
    for (size_t i = Bpp; i < bytes; ++i)
        row[i] = uchar(in[i] + ((unsigned(row[i - Bpp]) + above[i]) >> 1));
}

inline uchar paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return uchar(a);
    return uchar(pb <= pc ? b : c);
}

template <int Bpp> void paethBytes(const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    for (size_t i = 0; i < Bpp && i < bytes; ++i)
        row[i] = uchar(in[i] + above[i]); // the predictor of the first pixel is the one above
    for (size_t i = Bpp; i < bytes; ++i)
        row[i] = uchar(in[i] + paethPredictor(row[i - Bpp], above[i], above[i - Bpp]));
}

#if defined(__SSE2__)

void up(const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i),
                         _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + i))));
    for (; i < bytes; ++i)
        row[i] = uchar(in[i] + above[i]);
}

// Average and Paeth depend on the pixel just undone, so they run a pixel at a time; SSE2 takes the pixel's
// channels together in 16-bit lanes. Every pixel but the last is moved as four bytes: with three bytes a
// pixel the fourth lane carries a byte of the next pixel through the sums (lanes never mix) and its store is
// overwritten by the next pixel's.
template <int Bytes> __m128i loadPixel(const uchar *p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, Bytes);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

template <int Bytes> void storePixel(uchar *p, __m128i lanes) {
    const auto v = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    std::memcpy(p, &v, Bytes);
}

// Runs `step` for every pixel: with 4 bytes moved for all but the last, with Bpp for the last.
template <int Bpp, typename Step> void eachPixel(size_t bytes, Step step) {
    size_t i = 0;
    for (; i + Bpp < bytes; i += Bpp)
        step.template operator()<4>(i);
    step.template operator()<Bpp>(i);
}

template <int Bpp> void average(const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    if constexpr (Bpp < 3 || Bpp > 4) { // four-byte moves: past the row, or short of a pixel
        averageBytes<Bpp>(in, row, above, bytes);
        return;
    }
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i a = _mm_setzero_si128(); // left of the first pixel
    eachPixel<Bpp>(bytes, [&]<int Bytes>(size_t i) {
        const __m128i b = loadPixel<Bytes>(above + i);
        a = _mm_and_si128(_mm_add_epi16(loadPixel<Bytes>(in + i), _mm_srli_epi16(_mm_add_epi16(a, b), 1)),
                          low);
        storePixel<Bytes>(row + i, a);
    });
}

inline __m128i absolute(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int Bpp> void paeth(const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    if constexpr (Bpp < 3 || Bpp > 4) { // four-byte moves: past the row, or short of a pixel
        paethBytes<Bpp>(in, row, above, bytes);
        return;
    }
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i a = _mm_setzero_si128(); // left and upper left of the first pixel
    __m128i c = _mm_setzero_si128();
    eachPixel<Bpp>(bytes, [&]<int Bytes>(size_t i) {
        const __m128i b = loadPixel<Bytes>(above + i);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(bc), pb = absolute(ac), pc = absolute(_mm_add_epi16(bc, ac));
        // The nearest of a, b, c to a + b - c, ties going to a, then b.
        const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i nearest =
            select(_mm_cmpeq_epi16(pa, smallest), a, select(_mm_cmpeq_epi16(pb, smallest), b, c));
        a = _mm_and_si128(_mm_add_epi16(loadPixel<Bytes>(in + i), nearest), low);
        storePixel<Bytes>(row + i, a);
        c = b;
    });
}

// The same filters for RGB rows written straight as opaque RGBA: the row above is such a row, read four
// bytes a pixel (its alpha lane runs through the sums unused), and each pixel is stored with its alpha set.
void storeOpaque(uchar *p, __m128i lanes) {
    const auto v =
        std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes))) | qToLittleEndian(0xff000000u);
    std::memcpy(p, &v, 4);
}

template <int Bytes> __m128i loadBytes(const uchar *p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, Bytes);
    return _mm_cvtsi32_si128(int(v));
}

void storeOpaqueBytes(uchar *p, __m128i bytes) {
    const auto v = std::uint32_t(_mm_cvtsi128_si32(bytes)) | qToLittleEndian(0xff000000u);
    std::memcpy(p, &v, 4);
}

// Runs `step` for every pixel of an RGB row: reading four bytes for all but the last, three for the last.
template <typename Step> void eachRgbPixel(int width, Step step) {
    int x = 0;
    for (; x + 1 < width; ++x)
        step.template operator()<4>(x);
    step.template operator()<3>(x);
}

void subRgb(const uchar *in, uchar *out, const uchar *, int width) {
    __m128i a = _mm_setzero_si128();
    eachRgbPixel(width, [&]<int Bytes>(int x) {
        a = _mm_add_epi8(loadBytes<Bytes>(in + x * 3), a);
        storeOpaqueBytes(out + x * 4, a);
    });
}

void upRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    eachRgbPixel(width, [&]<int Bytes>(int x) {
        storeOpaqueBytes(out + x * 4,
                         _mm_add_epi8(loadBytes<Bytes>(in + x * 3), loadBytes<4>(above + x * 4)));
    });
}

void averageRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i a = _mm_setzero_si128();
    eachRgbPixel(width, [&]<int Bytes>(int x) {
        const __m128i b = loadPixel<4>(above + x * 4);
        a = _mm_and_si128(_mm_add_epi16(loadPixel<Bytes>(in + x * 3), _mm_srli_epi16(_mm_add_epi16(a, b), 1)),
                          low);
        storeOpaque(out + x * 4, a);
    });
}

// One step of Paeth on a pixel's channels: `a` (left) becomes the pixel undone, `c` (upper left) its `b`.
inline __m128i paethStep(__m128i &a, __m128i &c, __m128i b, __m128i filtered) {
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = absolute(bc), pb = absolute(ac), pc = absolute(_mm_add_epi16(bc, ac));
    const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i nearest =
        select(_mm_cmpeq_epi16(pa, smallest), a, select(_mm_cmpeq_epi16(pb, smallest), b, c));
    a = _mm_and_si128(_mm_add_epi16(filtered, nearest), _mm_set1_epi16(0xff));
    c = b;
    return a;
}

void paethRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    eachRgbPixel(width, [&]<int Bytes>(int x) {
        storeOpaque(out + x * 4, paethStep(a, c, loadPixel<4>(above + x * 4), loadPixel<Bytes>(in + x * 3)));
    });
}

// Two rows of Paeth at once, the second a pixel behind the first (its pixel above and upper left are then
// done): each pixel waits on the one to its left, so two rows side by side keep the processor twice as busy.
void paethRgbPair(const uchar *in0, const uchar *in1, uchar *out0, uchar *out1, const uchar *above,
                  int width) {
    __m128i a0 = _mm_setzero_si128(), c0 = _mm_setzero_si128();
    __m128i a1 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
    const auto first = [&]<int Bytes>(int x) {
        storeOpaque(out0 + x * 4,
                    paethStep(a0, c0, loadPixel<4>(above + x * 4), loadPixel<Bytes>(in0 + x * 3)));
    };
    const auto second = [&]<int Bytes>(int x) {
        storeOpaque(out1 + x * 4,
                    paethStep(a1, c1, loadPixel<4>(out0 + x * 4), loadPixel<Bytes>(in1 + x * 3)));
    };
    if (width == 1) {
        first.template operator()<3>(0);
        second.template operator()<3>(0);
        return;
    }
    first.template operator()<4>(0);
    int x = 1;
    for (; x + 1 < width; ++x) {
        first.template operator()<4>(x);
        second.template operator()<4>(x - 1);
    }
    first.template operator()<3>(x);
    second.template operator()<4>(x - 1);
    second.template operator()<3>(x);
}

#else

void up(const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        row[i] = uchar(in[i] + above[i]);
}

template <int Bpp> void average(const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    averageBytes<Bpp>(in, row, above, bytes);
}

template <int Bpp> void paeth(const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    paethBytes<Bpp>(in, row, above, bytes);
}

// The same filters for RGB rows written straight as opaque RGBA, the row above read as such a row.
template <int Filter> void filterRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    for (int x = 0; x < width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
            const int a = x > 0 ? out[(x - 1) * 4 + ch] : 0;
            const int b = above[x * 4 + ch];
            const int c = x > 0 ? above[(x - 1) * 4 + ch] : 0;
            int predicted = 0;
            if constexpr (Filter == 1)
                predicted = a;
            else if constexpr (Filter == 2)
                predicted = b;
            else if constexpr (Filter == 3)
                predicted = (a + b) >> 1;
            else
                predicted = paethPredictor(a, b, c);
            out[x * 4 + ch] = uchar(in[x * 3 + ch] + predicted);
        }
        out[x * 4 + 3] = 255;
    }
}

void subRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    filterRgb<1>(in, out, above, width);
}
void upRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    filterRgb<2>(in, out, above, width);
}
void averageRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    filterRgb<3>(in, out, above, width);
}
void paethRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    filterRgb<4>(in, out, above, width);
}
void paethRgbPair(const uchar *in0, const uchar *in1, uchar *out0, uchar *out1, const uchar *above,
                  int width) {
    filterRgb<4>(in0, out0, above, width);
    filterRgb<4>(in1, out1, out0, width);
}

#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// Paeth, Up and None again for processors with AVX2 (nearly all of today's x86-64): SSSE3's absolute value
// and SSE4.1's blend shorten the chain each Paeth pixel waits on by about a third, a byte shuffle spreads
// four RGB pixels at once, and the VEX encoding keeps these loops clear of the penalty some processors
// charge plain SSE code after wide vector code (ISA-L's) left its upper halves in use.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace wide {

inline __m128i paethStep(__m128i &a, __m128i &c, __m128i b, __m128i filtered) {
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_abs_epi16(bc), pb = _mm_abs_epi16(ac), pc = _mm_abs_epi16(_mm_add_epi16(bc, ac));
    // a when pa is the smallest, else b when pb is no larger than pc, else c.
    const __m128i bOrC = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
    const __m128i nearest = _mm_blendv_epi8(a, bOrC, _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)));
    a = _mm_and_si128(_mm_add_epi16(filtered, nearest), _mm_set1_epi16(0xff));
    c = b;
    return a;
}

template <int Bytes> inline __m128i loadPixel(const uchar *p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, Bytes);
    return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(int(v)));
}

inline void storeOpaque(uchar *p, __m128i lanes) {
    const auto v =
        std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes))) | qToLittleEndian(0xff000000u);
    std::memcpy(p, &v, 4);
}

void paethRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    int x = 0;
    for (; x + 1 < width; ++x)
        storeOpaque(out + x * 4, paethStep(a, c, loadPixel<4>(above + x * 4), loadPixel<4>(in + x * 3)));
    storeOpaque(out + x * 4, paethStep(a, c, loadPixel<4>(above + x * 4), loadPixel<3>(in + x * 3)));
}

void paethRgbPair(const uchar *in0, const uchar *in1, uchar *out0, uchar *out1, const uchar *above,
                  int width) {
    __m128i a0 = _mm_setzero_si128(), c0 = _mm_setzero_si128();
    __m128i a1 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
    if (width == 1) {
        storeOpaque(out0, paethStep(a0, c0, loadPixel<4>(above), loadPixel<3>(in0)));
        storeOpaque(out1, paethStep(a1, c1, loadPixel<4>(out0), loadPixel<3>(in1)));
        return;
    }
    storeOpaque(out0, paethStep(a0, c0, loadPixel<4>(above), loadPixel<4>(in0)));
    int x = 1;
    for (; x + 1 < width; ++x) {
        storeOpaque(out0 + x * 4, paethStep(a0, c0, loadPixel<4>(above + x * 4), loadPixel<4>(in0 + x * 3)));
        storeOpaque(out1 + (x - 1) * 4,
                    paethStep(a1, c1, loadPixel<4>(out0 + (x - 1) * 4), loadPixel<4>(in1 + (x - 1) * 3)));
    }
    storeOpaque(out0 + x * 4, paethStep(a0, c0, loadPixel<4>(above + x * 4), loadPixel<3>(in0 + x * 3)));
    storeOpaque(out1 + (x - 1) * 4,
                paethStep(a1, c1, loadPixel<4>(out0 + (x - 1) * 4), loadPixel<4>(in1 + (x - 1) * 3)));
    storeOpaque(out1 + x * 4, paethStep(a1, c1, loadPixel<4>(out0 + x * 4), loadPixel<3>(in1 + x * 3)));
}

// Up and None four pixels at a time: twelve bytes of RGB spread to sixteen of RGBA by a byte shuffle.
inline __m128i spreadRgb(const uchar *p) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), spread);
}

inline void storeOpaqueBytes(uchar *p, __m128i bytes) {
    const auto v = std::uint32_t(_mm_cvtsi128_si32(bytes)) | qToLittleEndian(0xff000000u);
    std::memcpy(p, &v, 4);
}

template <int Bytes> inline __m128i loadBytes(const uchar *p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, Bytes);
    return _mm_cvtsi32_si128(int(v));
}

void upRgb(const uchar *in, uchar *out, const uchar *above, int width) {
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4) // sixteen bytes read for twelve: within the row while six pixels remain
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(out + x * 4),
            _mm_or_si128(_mm_add_epi8(spreadRgb(in + x * 3),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + x * 4))),
                         opaque));
    for (; x + 1 < width; ++x)
        storeOpaqueBytes(out + x * 4, _mm_add_epi8(loadBytes<4>(in + x * 3), loadBytes<4>(above + x * 4)));
    storeOpaqueBytes(out + x * 4, _mm_add_epi8(loadBytes<3>(in + x * 3), loadBytes<4>(above + x * 4)));
}

void noneRgb(const uchar *in, uchar *out, int width) {
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x * 4),
                         _mm_or_si128(spreadRgb(in + x * 3), opaque));
    for (; x + 1 < width; ++x)
        storeOpaqueBytes(out + x * 4, loadBytes<4>(in + x * 3));
    storeOpaqueBytes(out + x * 4, loadBytes<3>(in + x * 3));
}

} // namespace wide

#pragma GCC pop_options

const bool wideAvailable = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
constexpr bool wideAvailable = false;
namespace wide {
void paethRgb(const uchar *, uchar *, const uchar *, int) {}
void paethRgbPair(const uchar *, const uchar *, uchar *, uchar *, const uchar *, int) {}
void upRgb(const uchar *, uchar *, const uchar *, int) {}
void noneRgb(const uchar *, uchar *, int) {}
} // namespace wide
#endif

std::atomic<bool> wideWanted{true};

bool haveWide() {
    return wideAvailable && wideWanted.load(std::memory_order_relaxed);
}

template <int Bpp>
bool unfilterAs(uchar filter, const uchar *in, uchar *row, const uchar *above, size_t bytes) {
    switch (filter) {
    case 0:
        std::memcpy(row, in, bytes);
        return true;
    case 1:
        sub<Bpp>(in, row, bytes);
        return true;
    case 2:
        up(in, row, above, bytes);
        return true;
    case 3:
        average<Bpp>(in, row, above, bytes);
        return true;
    case 4:
        paeth<Bpp>(in, row, above, bytes);
        return true;
    default:
        return false;
    }
}

void premultiply(const uchar *in, uchar *out) {
    const uchar alpha = in[3];
    if (alpha == 255) {
        std::memcpy(out, in, 4);
        return;
    }
    const QRgb p = qPremultiply(qRgba(in[0], in[1], in[2], alpha));
    out[0] = uchar(qRed(p));
    out[1] = uchar(qGreen(p));
    out[2] = uchar(qBlue(p));
    out[3] = alpha;
}

} // namespace

bool unfilter(uchar filter, const uchar *in, uchar *row, const uchar *above, size_t bytes,
              int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1:
        return unfilterAs<1>(filter, in, row, above, bytes);
    case 2:
        return unfilterAs<2>(filter, in, row, above, bytes);
    case 3:
        return unfilterAs<3>(filter, in, row, above, bytes);
    case 6:
        return unfilterAs<6>(filter, in, row, above, bytes);
    default:
        return unfilterAs<4>(filter, in, row, above, bytes);
    }
}

void toPremultipliedRgba(const uchar *in, int channels, int width, uchar *out) {
    if (channels == 3) {
        // Four bytes read for each pixel but the last (whose fourth would lie past the row), the fourth
        // replaced by an opaque alpha.
        for (int x = 0; x + 1 < width; ++x, in += 3, out += 4) {
            std::uint32_t v;
            std::memcpy(&v, in, 4);
            v = qToLittleEndian(qFromLittleEndian(v) | 0xff000000u);
            std::memcpy(out, &v, 4);
        }
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
        return;
    }
    int x = 0;
#if defined(__SSE2__)
    // Four opaque pixels at a time are copied as they are.
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    for (; x + 4 <= width; x += 4, in += 16, out += 16) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(four, opaque), opaque)) == 0xffff)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), four);
        else
            for (int i = 0; i < 16; i += 4)
                premultiply(in + i, out + i);
    }
#endif
    for (; x < width; ++x, in += 4, out += 4)
        premultiply(in, out);
}

void scaleRgb16ToRgba(const uchar *in, int width, uchar *out) {
    const auto scaled = [](const uchar *sample) {
        const int high = sample[0];
        return uchar(high + (((int(sample[1]) - high + 128) * 65535) >> 24));
    };
    for (int x = 0; x < width; ++x, in += 6, out += 4) {
        out[0] = scaled(in);
        out[1] = scaled(in + 2);
        out[2] = scaled(in + 4);
        out[3] = 255;
    }
}

bool unfilterRgbToRgba(uchar filter, const uchar *in, uchar *out, const uchar *aboveRgba, int width) {
    switch (filter) {
    case 0:
        if (haveWide())
            wide::noneRgb(in, out, width);
        else
            toPremultipliedRgba(in, 3, width, out);
        return true;
    case 1:
        subRgb(in, out, aboveRgba, width);
        return true;
    case 2:
        if (haveWide())
            wide::upRgb(in, out, aboveRgba, width);
        else
            upRgb(in, out, aboveRgba, width);
        return true;
    case 3:
        averageRgb(in, out, aboveRgba, width);
        return true;
    case 4:
        if (haveWide())
            wide::paethRgb(in, out, aboveRgba, width);
        else
            paethRgb(in, out, aboveRgba, width);
        return true;
    default:
        return false;
    }
}

int unfilterRgbRowsToRgba(const uchar *in, size_t inStride, uchar *out, size_t outStride,
                          const uchar *aboveRgba, int width, int rows) {
    for (int i = 0; i < rows; ++i) {
        const uchar *row = in + size_t(i) * inStride;
        uchar *done = out + size_t(i) * outStride;
        if (row[0] == 4 && i + 1 < rows && row[inStride] == 4) {
            if (haveWide())
                wide::paethRgbPair(row + 1, row + inStride + 1, done, done + outStride, aboveRgba, width);
            else
                paethRgbPair(row + 1, row + inStride + 1, done, done + outStride, aboveRgba, width);
            aboveRgba = done + outStride;
            ++i;
            continue;
        }
        if (!unfilterRgbToRgba(row[0], row + 1, done, aboveRgba, width))
            return i;
        aboveRgba = done;
    }
    return rows;
}

void preferWideVectors(bool prefer) {
    wideWanted.store(prefer, std::memory_order_relaxed);
}

} // namespace PngFilters
