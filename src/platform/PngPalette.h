#pragma once

#include <QtGlobal>

#include <array>
#include <optional>

// The pixels of a PNG whose samples are indices (colour type 3) or grey levels (colour type 0, no colour key)
// of 1, 2, 4 or 8 bits: a table of the premultiplied RGBA each sample value stands for, and the expansion of
// a row of samples through it. The table holds what Qt's reader shows once its image is converted to
// QImage::Format_RGBA8888_Premultiplied, so the rows hash as the whole image does:
// - a palette entry with an alpha from tRNS is premultiplied (entries beyond tRNS are opaque);
// - an index beyond the palette shows entry 0 (Qt resets such indices) at 2, 4 and 8 bits, and opaque white
//   at 1 bit (the second colour of Qt's two-colour images until the palette replaces it);
// - a grey level of fewer than 8 bits is scaled to 8 by repeating its bits.
// Every table has 256 entries, so no sample value can read past it.
class PngPalette {
public:
    static constexpr int maxEntries = 256;

    // From the bodies of PLTE (3 bytes an entry) and tRNS (an alpha an entry; `alphas` may be null with
    // `alphaCount` 0). std::nullopt for a palette PNG's decoders disagree on: an empty palette, one that is
    // not whole entries, more entries than the bit depth can index, more alphas than entries.
    static std::optional<PngPalette> fromChunks(const uchar *entries, size_t entryBytes, const uchar *alphas,
                                                size_t alphaCount, int depth);
    // Opaque grey levels for greyscale samples of `depth` bits.
    static PngPalette grey(int depth);

    // Some entry the samples can reach is not opaque.
    bool hasAlpha() const { return m_alpha; }
    int depth() const { return m_depth; }
    // Bytes a row of `width` samples takes.
    size_t rowBytes(int width) const { return (size_t(width) * size_t(m_depth) + 7) / 8; }

    // A row of `width` samples (packed from the high bits of each byte, as PNG packs them) as premultiplied
    // RGBA, 4 bytes a pixel, into `out`.
    void expand(const uchar *samples, int width, uchar *out) const;

private:
    PngPalette() = default;

    std::array<quint32, maxEntries> m_rgba{}; // each entry's four bytes R, G, B, A in memory order
    int m_depth = 8;
    bool m_alpha = false;
};
