#pragma once
// Realistic screenshots made by the benchmarks themselves (nothing is downloaded): a desktop with a top bar,
// an editor full of text, a settings window with buttons and a browser window showing a photograph (smooth
// shapes under sensor grain, the part that makes a real screenshot's PNG large). Deterministic for a seed.
// A 5K picture is 4 to 6.5 MB as a PNG, as a 5K screenshot with a photo in it is.
//
// Each picture comes in every variant a screenshot arrives in: PNG plain, with an sRGB chunk, with gAMA and
// cHRM (what ImageMagick's import writes), with an ICC profile that describes sRGB, with a Display P3
// profile, 16 bits a channel, palette, with an alpha channel; and JPEG, WebP and HEIC of the same pixels.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

namespace ScreenshotCorpus {

inline constexpr QSize fiveK{5120, 2880};
inline constexpr QSize fullHd{1920, 1080};

enum class Variant {
    png,          // 8-bit RGB, no colour chunk
    pngSrgb,      // sRGB chunk (with the gAMA and cHRM that writers put beside it)
    pngGammaChrm, // gAMA 1/2.2 and sRGB's chromaticities, no sRGB chunk
    pngIccSrgb,   // iCCP: a version 2 sRGB profile with tabulated curves
    pngIccP3,     // iCCP: a Display P3 profile (the pixels are taken as P3)
    png16,        // 16 bits a channel
    pngPalette,   // 8-bit palette of 216 colours
    pngAlpha,     // 8-bit RGBA: rounded transparent corners and a translucent shadow
    jpeg,         // quality 90
    webp,         // lossy, quality 90
    heic,         // libheif, quality 90
};

const std::vector<Variant> &variants();
const char *name(Variant variant);   // "png", "png-srgb", ...
const char *suffix(Variant variant); // "png", "jpg", "webp", "heic"
bool isPng(Variant variant);

// The desktop picture (RGB32). `mark` (when valid) is painted as by markDesktop(); `tweak` changes one pixel,
// so that pictures that must not count as duplicates differ.
QImage desktop(QSize size, quint32 seed, QColor mark = QColor(), int tweak = 0);

// Paints the settings window's option column (an accent colour preview, about 1/6 by 1/3 of the picture's
// width and height) in one colour, so that a probe can find the picture on screen, even as a card.
void markDesktop(QImage &desktop, QColor mark);
// A point inside that area.
QPoint markCentre(QSize size);

// The picture encoded as the variant; empty when this machine has no encoder for it.
QByteArray encode(const QImage &desktop, Variant variant);

// PNG helpers: a chunk with its CRC, and chunks put right after IHDR.
QByteArray chunk(const char *type, const QByteArray &body);
QByteArray withChunksAfterHeader(const QByteArray &png, const QByteArray &chunks);

// The ICC profiles the variants carry: sRGB as a version 2 profile with 1024-entry curves, and Display P3.
QByteArray srgbProfile();
QByteArray displayP3Profile();

} // namespace ScreenshotCorpus
