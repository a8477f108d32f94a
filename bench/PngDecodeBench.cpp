// The intake's decode work on a 5K screenshot, RGB and RGBA, beside the inflate floor of the same file (zlib
// alone on its image data, one thread): the whole preparation (decode, hash, reduction, thumbnail), the PNG
// decoding alone with empty sinks, and the same through libpng alone. Paired, alternating rounds in one
// process (so freed memory is reused; bench_arrival measures the preparation of a fresh arrival); the results
// are the medians of the rounds' ratios.
#include "BenchSupport.h"
#include "InflateFloor.h"

#include "ImagePreparation.h"
#include "Inflater.h"
#include "Line.h"
#include "PngRows.h"
#include "ScreenshotIntake.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QtEndian>

#include <zlib.h>

namespace {

constexpr int rounds = 9;

template <typename Decode> double decodeMs(const QByteArray &png, Decode decode) {
    QElapsedTimer timer;
    timer.start();
    decode(
        png, ImagePreparation::maxSide, [](const PngRows::Header &) { return Status(); },
        std::vector<PngRows::Sink>{[](int, int, const uchar *, qsizetype) {}});
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("image data inflated with %s\n", Inflater::backend());
    for (const bool alpha : {false, true}) {
        QImage image = bench::screenshotLike(5120, 2880, alpha ? 1 : 0, QColor(250, 50, 200));
        if (alpha) { // a translucent band, as a screenshot of a window with a shadow has
            image = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < 60; ++x)
                    image.setPixel(x, y, qRgba(0, 0, 0, x * 4));
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        const auto payload = ClipboardImageReceiver::Payload::fromData(png);

        std::vector<double> prepareRatio, decodeRatio, libpngRatio, floors, prepares;
        for (int round = 0; round < rounds; ++round) {
            double floor = 0, prepare = 0, decode = 0, libpng = 0;
            const auto runPrepare = [&] {
                QElapsedTimer timer;
                timer.start();
                ImagePreparation::prepare(payload, false, Line::thumbnailPixels, ReceivedPixels::imagePixels);
                prepare = timer.nsecsElapsed() / 1e6;
            };
            if (round % 2)
                runPrepare();
            floor = bench::inflateMs(png);
            if (!(round % 2))
                runPrepare();
            decode = decodeMs(png, PngRows::decode);
            libpng = decodeMs(png, PngRows::decodeThroughLibpng);
            floors.push_back(floor);
            prepares.push_back(prepare);
            prepareRatio.push_back(prepare / floor);
            decodeRatio.push_back(decode / floor);
            libpngRatio.push_back(libpng / floor);
        }
        const char *kind = alpha ? "rgba" : "rgb";
        std::printf("%s: inflate floor %.0f ms, preparation %.0f ms (medians); load average %s\n", kind,
                    bench::median(floors), bench::median(prepares), qPrintable(bench::loadAverage()));
        bench::result(QStringLiteral("png_%1_prepare_vs_inflate_floor").arg(kind).toLatin1().constData(),
                      bench::median(prepareRatio), "x", "<=", 1.2);
        bench::result(QStringLiteral("png_%1_decode_vs_inflate_floor").arg(kind).toLatin1().constData(),
                      bench::median(decodeRatio), "x", "<=", 1.2);
        bench::result(
            QStringLiteral("png_%1_libpng_decode_vs_inflate_floor").arg(kind).toLatin1().constData(),
            bench::median(libpngRatio), "x", "<=", 1.2);
    }
    return 0;
}
