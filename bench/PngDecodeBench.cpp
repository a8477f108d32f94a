// The intake's decode work on every 5K variant of the screenshot corpus (ScreenshotCorpus.h), beside the
// decode floor of the same file (InflateFloor.h: libdeflate and unfiltering on one thread, processor time).
// For each variant: the whole preparation (decode, hash, reduction, thumbnail; wall time), and for PNGs the
// decoding alone with an empty sink (PngRows::decode; processor time of all its threads). Each round runs the
// variants in turn, forwards and backwards in alternate rounds, and the floor, the decoding and the
// preparation of each in alternating order; the tagged PNGs are held to the plain PNG of the same round. The
// results are medians of the rounds' ratios; each row's result is its worst variant.
//   bench_png_decode [rounds]
#include "BenchSupport.h"
#include "InflateFloor.h"
#include "ScreenshotCorpus.h"

#include "ImagePreparation.h"
#include "Inflater.h"
#include "Line.h"
#include "PngRows.h"
#include "ScreenshotIntake.h"

#include <QGuiApplication>

#include <map>
#include <sys/resource.h>

namespace {

using ScreenshotCorpus::Variant;

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Figures {
    std::vector<double> floorCpu, decodeCpu, decodeWall, prepare;
    std::vector<double> decodeRatio, prepareRatio, taggedRatio;
    const char *floorInflater = "-";
};

bool isTagged(Variant v) {
    return v == Variant::pngSrgb || v == Variant::pngGammaChrm || v == Variant::pngIccSrgb ||
           v == Variant::pngIccP3;
}

// Prints the worst of the variants' medians as the row's result.
void worst(const char *measure, const std::map<Variant, Figures> &figures,
           std::vector<double> Figures::*ratios, double target) {
    double value = -1;
    Variant which = Variant::png;
    for (const auto &[variant, f] : figures) {
        const double median = bench::median(f.*ratios);
        if (!(f.*ratios).empty() && median > value) {
            value = median;
            which = variant;
        }
    }
    std::printf("%s: worst variant %s\n", measure, ScreenshotCorpus::name(which));
    bench::result(measure, value, "x", "<=", target);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::printf("image data inflated with %s; load average %s\n", Inflater::backend(),
                qPrintable(bench::loadAverage()));

    const QImage picture = ScreenshotCorpus::desktop(ScreenshotCorpus::fiveK, 1);
    std::map<Variant, QByteArray> files;
    for (const Variant variant : ScreenshotCorpus::variants()) {
        files[variant] = ScreenshotCorpus::encode(picture, variant);
        std::printf("%-14s %5.2f MB%s\n", ScreenshotCorpus::name(variant), files[variant].size() / 1e6,
                    files[variant].isEmpty() ? " (no encoder: left out)" : "");
    }

    std::map<Variant, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Variant> order = ScreenshotCorpus::variants();
        if (round % 2)
            std::reverse(order.begin(), order.end());
        std::map<Variant, double> prepared;
        for (const Variant variant : order) {
            const QByteArray &bytes = files[variant];
            if (bytes.isEmpty())
                continue;
            Figures &f = figures[variant];
            const auto payload = ClipboardImageReceiver::Payload::fromData(bytes);
            double floorCpu = -1, decodeCpu = -1, decodeWall = -1, prepare = -1;
            const auto runFloor = [&] {
                if (!ScreenshotCorpus::isPng(variant))
                    return;
                const bench::DecodeFloor floor = bench::decodeFloor(bytes);
                floorCpu = floor.cpuMs;
                f.floorInflater = floor.inflater;
            };
            const auto runDecode = [&] {
                if (!ScreenshotCorpus::isPng(variant))
                    return;
                const double cpu = processCpuMs();
                QElapsedTimer timer;
                timer.start();
                const std::optional<Status> status = PngRows::decode(
                    bytes, ImagePreparation::maxSide, [](const PngRows::Header &) { return Status(); },
                    std::vector<PngRows::Sink>{[](int, int, const uchar *, qsizetype) {}});
                if (status) { // streamed; otherwise the general decoder's share shows in the preparation
                    decodeWall = timer.nsecsElapsed() / 1e6;
                    decodeCpu = processCpuMs() - cpu;
                }
            };
            const auto runPrepare = [&] {
                QElapsedTimer timer;
                timer.start();
                const auto result = ImagePreparation::prepare(payload, false, Line::thumbnailPixels,
                                                              ReceivedPixels::imagePixels);
                prepare = result ? timer.nsecsElapsed() / 1e6 : -1;
            };
            // General decoder (not streamed): its processor time is the preparation's, less the hash and the
            // thumbnail, which run on this thread.
            if (round % 2) {
                runPrepare();
                runDecode();
                runFloor();
            } else {
                runFloor();
                runDecode();
                runPrepare();
            }
            if (ScreenshotCorpus::isPng(variant) && decodeCpu < 0) {
                const double cpu = processCpuMs();
                ImagePreparation::prepare(payload, false, 0, 0);
                decodeCpu = processCpuMs() - cpu;
            }
            prepared[variant] = prepare;
            f.prepare.push_back(prepare);
            if (floorCpu > 0) {
                f.floorCpu.push_back(floorCpu);
                f.decodeCpu.push_back(decodeCpu);
                if (decodeWall > 0)
                    f.decodeWall.push_back(decodeWall);
                f.decodeRatio.push_back(decodeCpu / floorCpu);
                f.prepareRatio.push_back(prepare / floorCpu);
            }
        }
        for (const Variant variant : ScreenshotCorpus::variants())
            if (isTagged(variant) && prepared.count(variant) && prepared.count(Variant::png))
                figures[variant].taggedRatio.push_back(prepared[variant] / prepared[Variant::png]);
    }

    std::printf("medians over %d rounds (ms); load average now %s\n", rounds,
                qPrintable(bench::loadAverage()));
    std::printf("%-14s %10s %12s %12s %12s %10s %10s %10s\n", "variant", "prepare", "decode cpu",
                "decode wall", "floor cpu", "cpu/floor", "prep/floor", "vs plain");
    for (const auto &[variant, f] : figures)
        std::printf("%-14s %10.0f %12.0f %12.0f %12.0f %10.2f %10.2f %10.2f\n",
                    ScreenshotCorpus::name(variant), bench::median(f.prepare), bench::median(f.decodeCpu),
                    bench::median(f.decodeWall), bench::median(f.floorCpu), bench::median(f.decodeRatio),
                    bench::median(f.prepareRatio), bench::median(f.taggedRatio));
    worst("png_5k_decode_cpu_vs_one_thread_floor", figures, &Figures::decodeRatio, 1.3);
    worst("png_5k_prepare_vs_one_thread_floor", figures, &Figures::prepareRatio, 1.2);
    worst("png_5k_tagged_prepare_vs_untagged", figures, &Figures::taggedRatio, 1.2);
    return 0;
}
