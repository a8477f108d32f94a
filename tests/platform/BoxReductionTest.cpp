// The box reduction against the plain definition of its means, for every path it takes (a factor of 1,
// halving, larger factors), with sides the factor does not divide, and rows handed over in bands of uneven
// sizes.
#include "BoxReduction.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <vector>

namespace {

struct Case {
    const char *name;
    int width;
    int height;
    int factor;
    bool alpha;
};
// gtest and ctest show the case by its name, not by its bytes.
void PrintTo(const Case &c, std::ostream *out) {
    *out << c.name;
}

// Premultiplied RGBA rows: noise, with translucent and transparent pixels when asked.
std::vector<uchar> rows(int width, int height, bool alpha) {
    std::vector<uchar> out(size_t(width) * size_t(height) * 4);
    quint32 noise = 2463534242u;
    for (size_t i = 0; i < out.size(); i += 4) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const uchar a = alpha ? uchar(i / 4 % 3 == 0 ? 0 : i / 4 % 3 == 1 ? 255 : noise >> 24) : 255;
        for (int c = 0; c < 3; ++c)
            out[i + size_t(c)] = uchar(((noise >> (8 * c)) & 0xff) * a / 255);
        out[i + 3] = a;
    }
    return out;
}

QRgb expected(const std::vector<uchar> &rgba, const Case &k, int ox, int oy) {
    quint32 sum[4] = {};
    quint32 count = 0;
    for (int y = oy * k.factor; y < std::min(k.height, (oy + 1) * k.factor); ++y)
        for (int x = ox * k.factor; x < std::min(k.width, (ox + 1) * k.factor); ++x, ++count)
            for (int c = 0; c < 4; ++c)
                sum[c] += rgba[(size_t(y) * size_t(k.width) + size_t(x)) * 4 + size_t(c)];
    const auto mean = [&](int c) { return int((sum[c] + count / 2) / count); };
    return qRgba(mean(0), mean(1), mean(2), mean(3));
}

class BoxReductionTest : public ::testing::TestWithParam<Case> {};

void reduce(BoxReduction &reduction, const std::vector<uchar> &rgba, const Case &k) {
    const qsizetype stride = qsizetype(k.width) * 4;
    for (int y = 0, band = 1; y < k.height; band = band % 7 + 1) { // bands of 1 to 7 rows
        const int count = std::min(band, k.height - y);
        reduction.add(y, count, rgba.data() + y * stride, stride);
        y += count;
    }
}

void expectMeans(const BoxReduction &reduction, const std::vector<uchar> &rgba, const Case &k) {
    const QImage &image = reduction.image();
    ASSERT_EQ(image.size(), QSize((k.width + k.factor - 1) / k.factor, (k.height + k.factor - 1) / k.factor));
    EXPECT_EQ(image.format(), k.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x], expected(rgba, k, x, y))
                << "pixel " << x << ", " << y;
}

TEST_P(BoxReductionTest, EachPixelIsTheRoundedMeanOfItsBox) {
    const Case &k = GetParam();
    const std::vector<uchar> rgba = rows(k.width, k.height, k.alpha);
    BoxReduction reduction(QSize(k.width, k.height), k.factor, k.alpha);
    ASSERT_FALSE(reduction.image().isNull());
    reduce(reduction, rgba, k);
    expectMeans(reduction, rgba, k);
}

// The memory of a reduction that went is kept for the next of its size, with that one's pixels in it: every
// pixel is written again.
TEST_P(BoxReductionTest, MemoryAnEarlierReductionLeftHoldsNothingOfIt) {
    const Case &k = GetParam();
    {
        BoxReduction earlier(QSize(k.width, k.height), k.factor, k.alpha);
        reduce(earlier, std::vector<uchar>(size_t(k.width) * size_t(k.height) * 4, 0xff), k);
    }
    const std::vector<uchar> rgba = rows(k.width, k.height, k.alpha);
    BoxReduction reduction(QSize(k.width, k.height), k.factor, k.alpha);
    ASSERT_FALSE(reduction.image().isNull());
    EXPECT_TRUE(reduction.reusedMemory());
    reduce(reduction, rgba, k);
    expectMeans(reduction, rgba, k);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxReductionTest,
    ::testing::Values(Case{"copy", 37, 11, 1, false}, Case{"copyAlpha", 4, 3, 1, true},
                      Case{"copyOnePixel", 1, 1, 1, true}, Case{"halve", 64, 32, 2, false},
                      Case{"halveAlpha", 64, 32, 2, true}, Case{"halveOddSides", 77, 31, 2, true},
                      Case{"halveNarrow", 3, 5, 2, false}, Case{"halveOnePixel", 1, 1, 2, true},
                      Case{"halveOneRow", 19, 1, 2, false}, Case{"third", 100, 50, 3, true},
                      Case{"thirdOddSides", 101, 52, 3, false}, Case{"sixth", 1203, 35, 6, true},
                      Case{"largerThanTheImage", 5, 4, 8, true}, Case{"halveMapped", 2050, 1401, 2, true}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
