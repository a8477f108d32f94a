/*
 * Builds a table of ready-made RGBA pixels once, from a palette or as a grey ramp, then turns rows
 * of samples into pixels by lookup alone. Premultiplying and filling the unused entries happen
 * while the table is built, so expanding a row needs no colour arithmetic or range check. The
 * depth stored with the table selects how samples are unpacked.
 */
#include "PngPalette.h"

#include <QColor>

#include <cstring>

namespace {

// Copying through memory keeps the order R, G, B, A on any endianness; a QRgb is 0xAARRGGBB, which
// little-endian would store as B, G, R, A.
quint32 asBytes(QRgb premultiplied) {
    const uchar bytes[4] = {uchar(qRed(premultiplied)), uchar(qGreen(premultiplied)),
                            uchar(qBlue(premultiplied)), uchar(qAlpha(premultiplied))};
    quint32 value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Samples of `Depth` bits packed into bytes, high bits first.
template <int Depth> void expandPacked(const quint32 *table, const uchar *samples, int width, uchar *out) {
    constexpr int perByte = 8 / Depth;
    constexpr unsigned mask = (1u << Depth) - 1;
    int x = 0;
    // Whole bytes only: at Depth 2 the shifts are 6, 4, 2, 0, so 0x1B gives indices 0, 1, 2, 3.
    for (; x + perByte <= width; x += perByte, ++samples)
        for (int i = 0; i < perByte; ++i)
            std::memcpy(out + 4 * (x + i), &table[(*samples >> (8 - Depth * (i + 1))) & mask], 4);
    // A partly used last byte; when the width fills whole bytes this reads nothing, as `samples`
    // is then past the row.
    for (int i = 0; x < width; ++x, ++i)
        std::memcpy(out + 4 * x, &table[(*samples >> (8 - Depth * (i + 1))) & mask], 4);
}

} // namespace

std::optional<PngPalette> PngPalette::fromChunks(const uchar *entries, size_t entryBytes, const uchar *alphas,
                                                 size_t alphaCount, int depth) {
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
        return std::nullopt;
    const size_t count = entryBytes / 3;
    // The depth limit also keeps `count` within the table: 4 entries at depth 2, 256 at depth 8.
    if (entryBytes == 0 || entryBytes % 3 != 0 || count > (size_t(1) << depth) || alphaCount > count)
        return std::nullopt;
    PngPalette palette;
    palette.m_depth = depth;
    for (size_t i = 0; i < count; ++i) {
        const uchar alpha = i < alphaCount ? alphas[i] : 255;
        palette.m_rgba[i] =
            asBytes(qPremultiply(qRgba(entries[3 * i], entries[3 * i + 1], entries[3 * i + 2], alpha)));
        palette.m_alpha = palette.m_alpha || alpha != 255;
    }
    // What an index without an entry shows (the entry it shows is already counted in m_alpha).
    const quint32 missing = depth == 1 ? asBytes(qRgb(255, 255, 255)) : palette.m_rgba[0];
    for (size_t i = count; i < size_t(maxEntries); ++i)
        palette.m_rgba[i] = missing;
    return palette;
}

PngPalette PngPalette::grey(int depth) {
    PngPalette palette;
    palette.m_depth = depth;
    const int levels = 1 << depth;
    for (int i = 0; i < maxEntries; ++i) {
        // The division is exact at 1, 2, 4 and 8 bits: depth 2 gives 0, 85, 170, 255.
        const int level = i < levels ? i * 255 / (levels - 1) : 0;
        palette.m_rgba[size_t(i)] = asBytes(qRgb(level, level, level));
    }
    return palette;
}

void PngPalette::expand(const uchar *samples, int width, uchar *out) const {
    switch (m_depth) {
    case 8:
        for (int x = 0; x < width; ++x)
            std::memcpy(out + 4 * size_t(x), &m_rgba[samples[x]], 4);
        return;
    case 4:
        expandPacked<4>(m_rgba.data(), samples, width, out);
        return;
    case 2:
        expandPacked<2>(m_rgba.data(), samples, width, out);
        return;
    default:
        expandPacked<1>(m_rgba.data(), samples, width, out);
        return;
    }
}
