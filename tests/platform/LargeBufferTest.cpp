// Faulting in an image's memory on a thread of its own while the image is filled: nothing the filler wrote
// is lost, however far the faulting thread has got when the filler catches up with it.
#include "LargeBuffer.h"

#include <gtest/gtest.h>

namespace {

constexpr QSize side(2560, 1440); // a kept reduction of a 5K screenshot: several huge pages

QRgb pattern(int x, int y) {
    return qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
}

void expectPattern(const QImage &image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x], pattern(x, y))
                << "pixel " << x << ", " << y;
}

// Rows written in order as a decoder writes them, each claimed first; `rowsAtOnce` rows a claim.
void fillClaimingRows(QImage &image, Prefault &prefault, int rowsAtOnce) {
    for (int y = 0; y < image.height(); y += rowsAtOnce) {
        const int last = std::min(y + rowsAtOnce, image.height());
        prefault.claim(size_t(last) * size_t(image.bytesPerLine()));
        for (int row = y; row < last; ++row) {
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
            for (int x = 0; x < image.width(); ++x)
                out[x] = pattern(x, row);
        }
    }
}

TEST(Prefault, RowsWrittenWhileItFaultsAreKept) {
    for (const int rowsAtOnce : {1, 16, side.height()}) {
        QImage image = largeImage(side, QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        const uchar *bits = image.constBits();
        {
            Prefault prefault(image);
            fillClaimingRows(image, prefault, rowsAtOnce);
        }
        EXPECT_EQ(image.constBits(), bits) << "written in place";
        expectPattern(image);
    }
}

TEST(Prefault, AnImageWrittenAfterItFinishedIsKeptAndOneWithContentsKeepsThem) {
    QImage image = largeImage(side, QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    {
        Prefault prefault(image);
        // The last row: waits for the whole image to be faulted in, or stops the thread.
        prefault.claim(size_t(image.sizeInBytes()));
        fillClaimingRows(image, prefault, 7);
    }
    expectPattern(image);
    // Faulting memory that holds pixels already changes none of them.
    { Prefault again(image); }
    expectPattern(image);
}

} // namespace
