// Writes the screenshot corpus into a folder and prints each file's size:
//   bench_corpus <folder> [seed]
#include "ScreenshotCorpus.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::printf("usage: bench_corpus <folder> [seed]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const quint32 seed = argc > 2 ? quint32(QByteArray(argv[2]).toUInt()) : 1;
    QDir().mkpath(folder);
    for (const auto &[size, label] :
         {std::pair{ScreenshotCorpus::fiveK, "5k"}, {ScreenshotCorpus::fullHd, "1080p"}}) {
        const QImage picture = ScreenshotCorpus::desktop(size, seed);
        for (const ScreenshotCorpus::Variant variant : ScreenshotCorpus::variants()) {
            const QByteArray bytes = ScreenshotCorpus::encode(picture, variant);
            const QString path =
                QStringLiteral("%1/%2-%3.%4")
                    .arg(folder, QLatin1String(label), QLatin1String(ScreenshotCorpus::name(variant)),
                         QLatin1String(ScreenshotCorpus::suffix(variant)));
            QFile file(path);
            if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                std::printf("%s: no encoder or not written\n", qPrintable(path));
                continue;
            }
            std::printf("%-40s %8.2f MB\n", qPrintable(path), bytes.size() / 1e6);
        }
    }
    return 0;
}
