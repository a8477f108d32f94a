#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>

// What a PNG's colour chunks say about its pixels, as the direct decoder needs it: either the pixels are
// sRGB as they stand (no chunk, an sRGB chunk, gAMA 1/2.2 with sRGB's chromaticities or none, an ICC profile
// that describes sRGB), or a conversion to sRGB that the decoding threads apply to each band of rows.
//
// Precedence as the PNG specification gives it: an ICC profile, then the sRGB chunk, then gAMA with cHRM
// (cHRM without gAMA says nothing about the curve and is ignored, as libpng and Qt ignore it).
class PngColour {
public:
    struct Tags {
        bool srgb = false;
        std::optional<quint32> gamma;                         // gAMA: 100000 times the file's gamma
        std::optional<std::array<quint32, 8>> chromaticities; // cHRM: white, red, green, blue (x, y) * 100000
        QByteArray profile;                                   // iCCP's profile, inflated; empty when none
    };

    // How far gAMA and cHRM may lie from sRGB's and still be taken as sRGB (in their units of 1/100000).
    static constexpr quint32 srgbGamma = 45455;
    static constexpr quint32 gammaTolerance = 500;
    static constexpr quint32 chromaticityTolerance = 500;
    // How far an ICC profile's colourants (D50 XYZ) may lie from sRGB's, and its curves (in 8-bit levels).
    static constexpr double colourantTolerance = 0.003;
    static constexpr double curveTolerance = 0.6;
    // The largest ICC profile taken (inflated bytes).
    static constexpr qsizetype maxProfileBytes = 4 * 1024 * 1024;

    // std::nullopt when the tags cannot be honoured here (a profile that does not parse or is not RGB, a
    // gamma of zero, chromaticities that make no primaries): the general decoder then reads the file.
    static std::optional<PngColour> from(const Tags &tags);

    // Whether an ICC profile describes sRGB: an RGB matrix/curves profile (no lookup tables) whose colourants
    // and curves are sRGB's within the tolerances above.
    static bool describesSrgb(const QByteArray &iccProfile);

    // The pixels need no conversion.
    bool isSrgb() const { return !m_conversion; }
    // Converts `width` straight (not premultiplied) RGBA pixels to sRGB, alpha copied; `in` may be `out`.
    // Safe to call from several threads at once.
    void convert(const uchar *in, uchar *out, int width) const;

    class Conversion;

private:
    std::shared_ptr<const Conversion> m_conversion;
};
