#include "ScreenshotCorpus.h"

#include "ImageEncoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFont>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ScreenshotCorpus {

namespace {

// Grain of the photograph, in levels either side: what sets the PNG's size (5K: 4 to 6.5 MB).
constexpr int grain = 6;

quint32 hash(quint32 x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Smooth value noise in [0, 1] on a lattice of `cell` pixels.
double valueNoise(double x, double y, double cell, quint32 seed) {
    const double fx = x / cell, fy = y / cell;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    const auto at = [&](int dx, int dy) {
        return (hash(quint32(ix + dx) * 73856093U ^ quint32(iy + dy) * 19349663U ^ seed) & 0xffff) / 65535.0;
    };
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
    const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return top + (bottom - top) * sy;
}

// A landscape photograph: sky, hills, a lake, foliage texture, sensor grain.
void paintPhoto(QImage &image, const QRect &area, quint32 seed) {
    const double scale = area.width() / 800.0;
    quint32 noise = seed * 2654435761U + 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double v = double(y - area.top()) / area.height();
        for (int x = area.left(); x <= area.right(); ++x) {
            const double u = double(x - area.left()) / area.width();
            const double texture = valueNoise(x, y, 40 * scale, seed) * 0.6 +
                                   valueNoise(x, y, 9 * scale, seed + 1) * 0.3 +
                                   valueNoise(x, y, 3 * scale, seed + 2) * 0.1;
            const double hill = 0.45 + 0.08 * std::sin(u * 7.0 + seed % 5) + 0.05 * std::sin(u * 17.0);
            double r, g, b;
            if (v < hill) { // sky with clouds
                const double cloud =
                    std::clamp(valueNoise(x, y, 120 * scale, seed + 3) * 1.6 - 0.7, 0.0, 1.0);
                r = 90 + 80 * v + 140 * cloud;
                g = 140 + 60 * v + 100 * cloud;
                b = 215 + 20 * v + 30 * cloud;
            } else if (v > 0.78 && u > 0.2 && u < 0.85) { // lake
                r = 40 + 30 * texture;
                g = 80 + 40 * texture;
                b = 120 + 50 * texture;
            } else { // foliage
                r = 50 + 90 * texture;
                g = 90 + 110 * texture - 30 * v;
                b = 30 + 50 * texture;
            }
            noise = noise * 1664525U + 1013904223U;
            const auto grained = [&](double c, int shift) {
                return std::clamp(int(c) + int((noise >> shift) % (2 * grain + 1)) - grain, 0, 255);
            };
            row[x] = qRgb(grained(r, 8), grained(g, 16), grained(b, 24));
        }
    }
}

QByteArray pngOf(const QImage &image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? out : QByteArray();
}

QByteArray encodedBy(const QImage &image, const char *format, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? out : QByteArray();
}

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray iccpChunk(const char *name, const QByteArray &profile) {
    uLongf size = compressBound(uLong(profile.size()));
    QByteArray deflated(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(deflated.data()), &size,
              reinterpret_cast<const Bytef *>(profile.constData()), uLong(profile.size()), 9);
    deflated.resize(qsizetype(size));
    return chunk("iCCP", QByteArray(name) + QByteArray(2, '\0') + deflated);
}

QByteArray srgbGammaAndChromaticities() {
    QByteArray chrm;
    for (const quint32 value : {31270U, 32900U, 64000U, 33000U, 30000U, 60000U, 15000U, 6000U})
        chrm += be32(value);
    return chunk("gAMA", be32(45455)) + chunk("cHRM", chrm);
}

// A 216-colour palette image: each channel to six levels.
QImage paletted(const QImage &rgb) {
    QImage out(rgb.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table << qRgb(r * 51, g * 51, b * 51);
    out.setColorTable(table);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *row = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            row[x] = uchar((qRed(in[x]) + 25) / 51 * 36 + (qGreen(in[x]) + 25) / 51 * 6 +
                           (qBlue(in[x]) + 25) / 51);
    }
    return out;
}

// Rounded transparent corners (a window shot) and a translucent shadow along the left and bottom edges.
QImage withAlpha(const QImage &rgb) {
    QImage out = rgb.convertToFormat(QImage::Format_ARGB32);
    const int shadow = std::max(8, rgb.width() / 160), radius = shadow * 2;
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            int alpha = 255;
            const int edge = std::min({x, out.height() - 1 - y});
            if (edge < shadow)
                alpha = edge * 255 / shadow;
            const int cx = std::min(x, out.width() - 1 - x), cy = std::min(y, out.height() - 1 - y);
            if (cx < radius && cy < radius) {
                const int dx = radius - cx, dy = radius - cy;
                if (dx * dx + dy * dy > radius * radius)
                    alpha = 0;
            }
            if (alpha < 255)
                row[x] = qRgba(qRed(row[x]) / 3, qGreen(row[x]) / 3, qBlue(row[x]) / 3, alpha);
        }
    }
    return out;
}

} // namespace

const std::vector<Variant> &variants() {
    static const std::vector<Variant> all{Variant::png,        Variant::pngSrgb,  Variant::pngGammaChrm,
                                          Variant::pngIccSrgb, Variant::pngIccP3, Variant::png16,
                                          Variant::pngPalette, Variant::pngAlpha, Variant::jpeg,
                                          Variant::webp,       Variant::heic};
    return all;
}

const char *name(Variant variant) {
    switch (variant) {
    case Variant::png:
        return "png";
    case Variant::pngSrgb:
        return "png-srgb";
    case Variant::pngGammaChrm:
        return "png-gama-chrm";
    case Variant::pngIccSrgb:
        return "png-icc-srgb";
    case Variant::pngIccP3:
        return "png-icc-p3";
    case Variant::png16:
        return "png-16bit";
    case Variant::pngPalette:
        return "png-palette";
    case Variant::pngAlpha:
        return "png-rgba";
    case Variant::jpeg:
        return "jpeg";
    case Variant::webp:
        return "webp";
    case Variant::heic:
        return "heic";
    }
    return "?";
}

const char *suffix(Variant variant) {
    switch (variant) {
    case Variant::jpeg:
        return "jpg";
    case Variant::webp:
        return "webp";
    case Variant::heic:
        return "heic";
    default:
        return "png";
    }
}

bool isPng(Variant variant) {
    return std::string_view(suffix(variant)) == "png";
}

QImage desktop(QSize size, quint32 seed, QColor mark, int tweak) {
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    const double s = w / 1920.0;
    const auto px = [s](double v) { return int(std::lround(v * s)); };
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient wallpaper(0, 0, w, h);
    wallpaper.setColorAt(0, QColor::fromHsv(int(seed * 47 % 360), 120, 110));
    wallpaper.setColorAt(1, QColor::fromHsv(int(seed * 47 + 140) % 360, 90, 200));
    p.fillRect(image.rect(), wallpaper);

    QFont ui(QStringLiteral("DejaVu Sans"));
    ui.setPixelSize(px(13));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(px(13));

    // Top bar.
    p.fillRect(0, 0, w, px(28), QColor(30, 30, 34));
    p.setFont(ui);
    p.setPen(QColor(235, 235, 235));
    p.drawText(px(14), px(19), QStringLiteral("Activities     Files     Terminal     Browser"));
    p.drawText(w - px(260), px(19),
               QStringLiteral("Fri 18 Dec  %1:%2").arg(9 + seed % 8).arg(10 + seed % 50));

    const auto window = [&](QRect r, const QString &title) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(r.translated(px(4), px(6)), px(10), px(10));
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(r, px(10), px(10));
        p.setBrush(QColor(222, 222, 226));
        p.drawRoundedRect(QRect(r.left(), r.top(), r.width(), px(36)), px(10), px(10));
        p.fillRect(r.left(), r.top() + px(26), r.width(), px(10), QColor(222, 222, 226));
        p.setPen(QColor(40, 40, 40));
        p.setFont(ui);
        p.drawText(QRect(r.left(), r.top(), r.width(), px(36)), Qt::AlignCenter, title);
        for (int i = 0; i < 3; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromHsv(i * 50, 180, 230));
            p.drawEllipse(QPoint(r.right() - px(20 + i * 24), r.top() + px(18)), px(7), px(7));
        }
        return r.adjusted(px(12), px(46), -px(12), -px(12));
    };

    // An editor full of code.
    QRect editor = window(QRect(px(30), px(60), px(820), px(980)), QStringLiteral("corpus.cpp — Editor"));
    p.setFont(mono);
    quint32 words = seed;
    for (int line = 0, y = editor.top() + px(14); y < editor.bottom(); ++line, y += px(18)) {
        p.setPen(QColor(150, 150, 150));
        p.drawText(editor.left(), y, QString::number(line + 1).rightJustified(4));
        int x = editor.left() + px(50) + px(16) * int(hash(line + seed) % 4);
        for (int word = 0; word < 9 && x < editor.right() - px(80); ++word) {
            words = hash(words + 1);
            static const char *vocabulary[] = {"const",
                                               "auto",
                                               "return",
                                               "image",
                                               "width",
                                               "QPainter",
                                               "if",
                                               "for",
                                               "std::vector<int>",
                                               "row",
                                               "pixels",
                                               "->scanLine(y)",
                                               "= 0;",
                                               "{",
                                               "}",
                                               "nullptr",
                                               "// decode the band",
                                               "int"};
            const QString text = QString::fromLatin1(vocabulary[words % 18]);
            p.setPen(QColor::fromHsv(int(words % 6) * 50, words % 3 ? 160 : 0, words % 3 ? 150 : 40));
            p.drawText(x, y, text);
            x += px(8) * int(text.size() + 1);
        }
    }

    // A settings window: list with a selected row, switches, buttons.
    QRect settings = window(QRect(px(880), px(640), px(520), px(400)), QStringLiteral("Settings"));
    p.setFont(ui);
    for (int i = 0; i < 9; ++i) {
        const QRect row(settings.left(), settings.top() + i * px(36), px(170), px(32));
        if (i == 2)
            p.fillRect(row, mark.isValid() ? mark : QColor(53, 132, 228));
        p.setPen(i == 2 ? Qt::white : QColor(30, 30, 30));
        p.drawText(row.adjusted(px(10), 0, 0, 0), Qt::AlignVCenter,
                   QStringList{QStringLiteral("Network"), QStringLiteral("Bluetooth"),
                               QStringLiteral("Appearance"), QStringLiteral("Notifications"),
                               QStringLiteral("Search"), QStringLiteral("Sharing"), QStringLiteral("Sound"),
                               QStringLiteral("Power"), QStringLiteral("Displays")}[i]);
        const QRect option(settings.left() + px(190), settings.top() + i * px(36), px(300), px(32));
        p.setPen(QColor(60, 60, 60));
        p.drawText(option, Qt::AlignVCenter, QStringLiteral("Option %1 of the panel").arg(i + 1));
        p.setPen(Qt::NoPen);
        p.setBrush(hash(i + seed) % 2 ? QColor(53, 132, 228) : QColor(190, 190, 190));
        p.drawRoundedRect(QRect(option.right() - px(46), option.top() + px(6), px(44), px(20)), px(10),
                          px(10));
    }

    // A browser window with a photograph and a caption.
    QRect browser = window(QRect(px(880), px(60), px(1010), px(560)), QStringLiteral("Photos — Browser"));
    p.setPen(QColor(90, 90, 90));
    p.drawText(browser.left(), browser.top() + px(12), QStringLiteral("https://photos.example/lake-at-dusk"));
    const QRect photo(browser.left(), browser.top() + px(24), px(760), browser.height() - px(24));
    p.end();
    paintPhoto(image, photo, seed);
    p.begin(&image);
    p.setFont(ui);
    p.setPen(QColor(40, 40, 40));
    for (int i = 0; i < 14; ++i)
        p.drawText(photo.right() + px(16), photo.top() + px(20 + i * 20),
                   QStringLiteral("Caption line %1, camera settings").arg(i + 1));
    // Dock.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 24, 200));
    p.drawRoundedRect(QRect(w / 2 - px(300), h - px(70), px(600), px(60)), px(14), px(14));
    for (int i = 0; i < 9; ++i) {
        p.setBrush(QColor::fromHsv(i * 40, 170, 220));
        p.drawRoundedRect(QRect(w / 2 - px(285) + i * px(66), h - px(62), px(46), px(46)), px(10), px(10));
    }
    p.end();
    if (mark.isValid())
        markDesktop(image, mark);
    if (tweak)
        image.setPixel(tweak % w, (tweak / w) % h, qRgb(tweak & 0xff, (tweak >> 8) & 0xff, 7));
    return image;
}

namespace {

// The settings window's option column (its window at 880, 640 on a 1920-wide desktop).
QRect markArea(QSize size) {
    const double s = size.width() / 1920.0;
    return QRect(int(std::lround(1082 * s)), int(std::lround(686 * s)), int(std::lround(300 * s)),
                 int(std::lround(324 * s)));
}

} // namespace

void markDesktop(QImage &desktop, QColor mark) {
    QPainter p(&desktop);
    p.fillRect(markArea(desktop.size()), mark);
}

QPoint markCentre(QSize size) {
    return markArea(size).center();
}

QByteArray chunk(const char *type, const QByteArray &body) {
    const QByteArray typed = QByteArray(type, 4) + body;
    return be32(quint32(body.size())) + typed +
           be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

QByteArray withChunksAfterHeader(const QByteArray &png, const QByteArray &chunks) {
    constexpr qsizetype afterHeader = 8 + 25; // signature, IHDR
    QByteArray out = png;
    out.insert(afterHeader, chunks);
    return out;
}

QByteArray srgbProfile() {
    // sRGB's curve as a 1024-entry table, white D65, primaries of BT.709; version 2, as most sRGB profiles
    // are.
    std::vector<cmsUInt16Number> table(1024);
    for (size_t i = 0; i < table.size(); ++i) {
        const double v = double(i) / (table.size() - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        table[i] = cmsUInt16Number(std::lround(linear * 65535));
    }
    cmsToneCurve *curve = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    QByteArray out;
    if (profile) {
        cmsSetProfileVersion(profile, 2.1);
        cmsMLU *description = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(description, "en", "US", "sRGB IEC61966-2.1 (tabulated)");
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
        cmsMLUfree(description);
        cmsUInt32Number bytes = 0;
        if (cmsSaveProfileToMem(profile, nullptr, &bytes)) {
            out.resize(qsizetype(bytes));
            if (!cmsSaveProfileToMem(profile, out.data(), &bytes))
                out.clear();
        }
        cmsCloseProfile(profile);
    }
    return out;
}

QByteArray displayP3Profile() {
    return QColorSpace(QColorSpace::DisplayP3).iccProfile();
}

QByteArray encode(const QImage &picture, Variant variant) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    switch (variant) {
    case Variant::png:
        return pngOf(rgb);
    case Variant::pngSrgb:
        return withChunksAfterHeader(pngOf(rgb),
                                     chunk("sRGB", QByteArray(1, '\0')) + srgbGammaAndChromaticities());
    case Variant::pngGammaChrm:
        return withChunksAfterHeader(pngOf(rgb), srgbGammaAndChromaticities());
    case Variant::pngIccSrgb:
        return withChunksAfterHeader(pngOf(rgb), iccpChunk("sRGB IEC61966-2.1", srgbProfile()));
    case Variant::pngIccP3:
        return withChunksAfterHeader(pngOf(rgb), iccpChunk("Display P3", displayP3Profile()));
    case Variant::png16:
        return pngOf(rgb.convertToFormat(QImage::Format_RGBX64));
    case Variant::pngPalette:
        return pngOf(paletted(rgb));
    case Variant::pngAlpha:
        return pngOf(withAlpha(rgb));
    case Variant::jpeg:
        return encodedBy(rgb, "jpeg", 90);
    case Variant::webp:
        return encodedBy(rgb, "webp", 90);
    case Variant::heic: {
        ShotResult<QByteArray> heic = ImageEncoding::encode(rgb, "heic", 90);
        return heic ? heic.value() : QByteArray();
    }
    }
    return {};
}

} // namespace ScreenshotCorpus
