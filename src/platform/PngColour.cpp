#include "PngColour.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Matrix = std::array<double, 9>; // row major

struct ProfileClose {
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

double srgbEncoded(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

Matrix multiply(const Matrix &a, const Matrix &b) {
    Matrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                out[size_t(r * 3 + c)] += a[size_t(r * 3 + k)] * b[size_t(k * 3 + c)];
    return out;
}

std::optional<Matrix> inverse(const Matrix &m) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (std::abs(det) < 1e-9)
        return std::nullopt;
    return Matrix{(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                  (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                  (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                  (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                  (m[0] * m[4] - m[1] * m[3]) / det};
}

// An RGB matrix/curves profile: its colourants (D50 XYZ, as columns) and its three curves.
struct MatrixShaper {
    Matrix toXyz{};
    std::array<const cmsToneCurve *, 3> curves{};
};

std::optional<MatrixShaper> matrixShaper(cmsHPROFILE profile) {
    // A profile with lookup tables is read through them by colour managers: not a plain matrix/curves one.
    if (!cmsIsMatrixShaper(profile) || cmsIsTag(profile, cmsSigAToB0Tag) ||
        cmsIsTag(profile, cmsSigAToB1Tag) || cmsIsTag(profile, cmsSigAToB2Tag) ||
        cmsIsTag(profile, cmsSigDToB0Tag))
        return std::nullopt;
    MatrixShaper shaper;
    const cmsTagSignature colourants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                           cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (size_t c = 0; c < 3; ++c) {
        const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, colourants[c]));
        shaper.curves[c] = static_cast<const cmsToneCurve *>(cmsReadTag(profile, curves[c]));
        if (!xyz || !shaper.curves[c] || !std::isfinite(xyz->X) || !std::isfinite(xyz->Y) ||
            !std::isfinite(xyz->Z))
            return std::nullopt;
        shaper.toXyz[c] = xyz->X;
        shaper.toXyz[3 + c] = xyz->Y;
        shaper.toXyz[6 + c] = xyz->Z;
    }
    return shaper;
}

// sRGB's colourants as lcms2 builds them (D50, Bradford), the reference both for recognising sRGB profiles
// and for converting into sRGB.
const Matrix &srgbToXyz() {
    static const Matrix matrix = [] {
        Profile srgb(cmsCreate_sRGBProfile());
        const std::optional<MatrixShaper> shaper = srgb ? matrixShaper(srgb.get()) : std::nullopt;
        return shaper ? shaper->toXyz : Matrix{};
    }();
    return matrix;
}

bool describesSrgb(const MatrixShaper &shaper) {
    const Matrix &srgb = srgbToXyz();
    for (size_t i = 0; i < 9; ++i)
        if (std::abs(shaper.toXyz[i] - srgb[i]) > PngColour::colourantTolerance)
            return false;
    for (const cmsToneCurve *curve : shaper.curves)
        for (int level = 0; level < 256; ++level) {
            const double linear = cmsEvalToneCurveFloat(curve, cmsFloat32Number(level / 255.0));
            if (!std::isfinite(linear) ||
                std::abs(srgbEncoded(std::clamp(linear, 0.0, 1.0)) * 255 - level) > PngColour::curveTolerance)
                return false;
        }
    return true;
}

bool near(quint32 value, quint32 reference, quint32 tolerance) {
    return (value > reference ? value - reference : reference - value) <= tolerance;
}

} // namespace

// A conversion to sRGB: matrix/curves profiles through tables and a matrix (every pixel the same few steps),
// anything else through an lcms2 transform.
class PngColour::Conversion {
public:
    static std::shared_ptr<const Conversion> fromMatrixShaper(const MatrixShaper &shaper) {
        const std::optional<Matrix> fromXyz = inverse(srgbToXyz());
        if (!fromXyz)
            return nullptr;
        auto conversion = std::make_shared<Conversion>();
        const Matrix m = multiply(*fromXyz, shaper.toXyz);
        // Each output channel's linear light is the sum of three products of the matrix and an input
        // channel's linear light, so the products are tabulated for every input level, in fixed point.
        for (size_t out = 0; out < 3; ++out)
            for (size_t in = 0; in < 3; ++in)
                for (int level = 0; level < 256; ++level) {
                    const double linear =
                        cmsEvalToneCurveFloat(shaper.curves[in], cmsFloat32Number(level / 255.0));
                    const double product = m[out * 3 + in] * (std::isfinite(linear) ? linear : 0.0);
                    conversion->m_products[out][in][size_t(level)] = qint32(
                        std::lround(std::clamp(product, -8.0, 8.0) * encodeSteps + (in == 0 ? 0.5 : 0.0)));
                }
        for (int i = 0; i <= encodeSteps; ++i)
            conversion->m_encode[size_t(i)] = uchar(std::lround(srgbEncoded(double(i) / encodeSteps) * 255));
        return conversion;
    }

    static std::shared_ptr<const Conversion> fromTransform(cmsHPROFILE source) {
        Profile srgb(cmsCreate_sRGBProfile());
        if (!srgb)
            return nullptr;
        cmsHTRANSFORM transform =
            cmsCreateTransform(source, TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                               cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
        if (!transform)
            return nullptr;
        auto conversion = std::make_shared<Conversion>();
        conversion->m_transform = transform;
        return conversion;
    }

    Conversion() = default;
    ~Conversion() {
        if (m_transform)
            cmsDeleteTransform(m_transform);
    }
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;

    void convert(const uchar *in, uchar *out, int width) const {
        if (m_transform) {
            cmsDoTransform(m_transform, in, out, cmsUInt32Number(width));
            return;
        }
        const auto encode = [this](qint32 sum) { return m_encode[size_t(std::clamp(sum, 0, encodeSteps))]; };
        // Screenshots are mostly runs of one colour: a pixel like the one before takes its result.
        quint32 lastIn = 0, lastOut = 0;
        bool haveLast = false;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const quint32 rgb = quint32(in[0]) | quint32(in[1]) << 8 | quint32(in[2]) << 16;
            const uchar alpha = in[3];
            if (!haveLast || rgb != lastIn) {
                const auto channel = [&](size_t c) {
                    return encode(m_products[c][0][in[0]] + m_products[c][1][in[1]] +
                                  m_products[c][2][in[2]]);
                };
                lastOut = quint32(channel(0)) | quint32(channel(1)) << 8 | quint32(channel(2)) << 16;
                lastIn = rgb;
                haveLast = true;
            }
            out[0] = uchar(lastOut);
            out[1] = uchar(lastOut >> 8);
            out[2] = uchar(lastOut >> 16);
            out[3] = alpha;
        }
    }

private:
    static constexpr int encodeSteps = 16384; // linear light to sRGB levels: well under half a level apart

    std::array<std::array<std::array<qint32, 256>, 3>, 3> m_products{}; // [output][input][level], fixed point
    std::array<uchar, encodeSteps + 1> m_encode{};
    cmsHTRANSFORM m_transform = nullptr;
};

bool PngColour::describesSrgb(const QByteArray &iccProfile) {
    Profile profile(cmsOpenProfileFromMem(iccProfile.constData(), cmsUInt32Number(iccProfile.size())));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData)
        return false;
    const std::optional<MatrixShaper> shaper = matrixShaper(profile.get());
    return shaper && ::describesSrgb(*shaper);
}

std::optional<PngColour> PngColour::from(const Tags &tags) {
    PngColour colour;
    if (!tags.profile.isEmpty()) {
        if (tags.profile.size() > maxProfileBytes)
            return std::nullopt;
        Profile profile(
            cmsOpenProfileFromMem(tags.profile.constData(), cmsUInt32Number(tags.profile.size())));
        if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData)
            return std::nullopt;
        const cmsProfileClassSignature kind = cmsGetDeviceClass(profile.get());
        if (kind != cmsSigInputClass && kind != cmsSigDisplayClass && kind != cmsSigOutputClass &&
            kind != cmsSigColorSpaceClass)
            return std::nullopt;
        if (const std::optional<MatrixShaper> shaper = matrixShaper(profile.get())) {
            if (::describesSrgb(*shaper))
                return colour;
            colour.m_conversion = Conversion::fromMatrixShaper(*shaper);
        } else {
            colour.m_conversion = Conversion::fromTransform(profile.get());
        }
        return colour.m_conversion ? std::optional<PngColour>(colour) : std::nullopt;
    }
    if (tags.srgb || !tags.gamma)
        return colour;
    const quint32 gamma = *tags.gamma;
    if (gamma == 0)
        return std::nullopt;
    static constexpr std::array<quint32, 8> srgbChromaticities{31270, 32900, 64000, 33000,
                                                               30000, 60000, 15000, 6000};
    const std::array<quint32, 8> chromaticities = tags.chromaticities.value_or(srgbChromaticities);
    bool srgbPrimaries = true;
    for (size_t i = 0; i < 8; ++i)
        srgbPrimaries =
            srgbPrimaries && near(chromaticities[i], srgbChromaticities[i], chromaticityTolerance);
    if (srgbPrimaries && near(gamma, srgbGamma, gammaTolerance))
        return colour;

    const auto xy = [&](size_t i) {
        return cmsCIExyY{chromaticities[2 * i] / 100000.0, chromaticities[2 * i + 1] / 100000.0, 1.0};
    };
    for (size_t i = 0; i < 4; ++i)
        if (xy(i).y <= 0 || xy(i).x < 0 || xy(i).x + xy(i).y > 1.0001)
            return std::nullopt;
    const cmsCIExyY white = xy(0);
    const cmsCIExyYTRIPLE primaries{xy(1), xy(2), xy(3)};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 100000.0 / gamma);
    if (!curve)
        return std::nullopt;
    cmsToneCurve *curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    const std::optional<MatrixShaper> shaper = profile ? matrixShaper(profile.get()) : std::nullopt;
    if (!shaper)
        return std::nullopt;
    colour.m_conversion = Conversion::fromMatrixShaper(*shaper);
    return colour.m_conversion ? std::optional<PngColour>(colour) : std::nullopt;
}

void PngColour::convert(const uchar *in, uchar *out, int width) const {
    if (m_conversion)
        m_conversion->convert(in, out, width);
    else if (in != out)
        std::copy(in, in + size_t(width) * 4, out);
}
