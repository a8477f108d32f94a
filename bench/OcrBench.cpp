// Our text recognition (makeTesseractRecognizer's engine) against the tesseract command-line tool with the
// same languages, in the same run, on rendered screenshots: English, Spanish, Simplified and Traditional
// Chinese UI text at 1280x800 and 1920x1080, each as a PNG that states its resolution (96 dpi, as Qt writes a
// screen grab) and as one that states none (no pHYs chunk, as many screenshot tools write them).
//
// - Accuracy: character similarity to the known text (1 - Levenshtein distance / reference length, after
//   collapsing whitespace; spaces between two CJK characters are dropped on both sides, since Tesseract puts
//   them there whenever Latin models run next to the Chinese one), over all images of each kind.
// - Time: paired runs on the same image, alternating which goes first, median of the per-pair ratios. "First
//   use" is a recognizer whose engine is not loaded (the app's state at start and once the idle delay has
//   freed it); "warm" reuses a loaded engine. The tool loads its languages for every image.
// - Memory: this process's resident size before the first recognition, after the runs, and 65 s after the
// last
//   one (the engine is freed engineIdleSeconds after its last use).
#include "BenchSupport.h"
#include "TesseractRecognizer.h"
#include "TextRecognizer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int pairedRuns = 7;
constexpr int statedDpi = 96;
constexpr double inchesPerMeter = 1 / 0.0254;
// The product's figure is 60 s after the last use; a little more for a loaded machine's timers.
constexpr int idleWaitMs = 65'000;
constexpr double memoryTarget = 1.10;

const QString languages = TesseractRecognizer::defaultLanguages;

// Lines of one window in reading order: the title bar, the body, the status line.
struct Screen {
    const char *name;
    QStringList families;
    QString title;
    QStringList body;
    QString status;
};

const QStringList latinFamilies = {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
const QStringList chineseFamilies = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
                                     QStringLiteral("DejaVu Sans")};
const QStringList traditionalFamilies = {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans"),
                                         QStringLiteral("DejaVu Sans")};

const std::vector<Screen> &screens() {
    static const std::vector<Screen> all = {
        {"English",
         latinFamilies,
         QStringLiteral("Settings - Network and Internet"),
         {QStringLiteral("Wi-Fi is connected to HomeOffice 5G"),
          QStringLiteral("Signal strength: excellent (98%), IPv4 192.168.1.24"),
          QStringLiteral("Automatically join known networks when they are in range"),
          QStringLiteral("Data usage this month: 12.4 GB of 50 GB"),
          QStringLiteral("Last updated on March 14, 2024 at 09:41")},
         QStringLiteral("Ready. 3 updates are available.")},
        {"Spanish",
         latinFamilies,
         QStringLiteral("Configuración - Red e Internet"),
         {QStringLiteral("La conexión inalámbrica está activa en Oficina 5G"),
          QStringLiteral("¿Desea guardar los cambios antes de cerrar la aplicación?"),
          QStringLiteral("Año de publicación: 2024, versión número 3.2"),
          QStringLiteral("Señal excelente, la descarga terminó sin errores"),
          QStringLiteral("Última actualización: 14 de marzo a las 09:41")},
         QStringLiteral("Listo. Hay 3 actualizaciones disponibles.")},
        {"Chinese",
         chineseFamilies,
         QStringLiteral("设置 - 网络和互联网"),
         {QStringLiteral("无线网络已连接到家庭办公室"), QStringLiteral("信号强度：极好，下载速度每秒二十兆"),
          QStringLiteral("在范围内时自动加入已知网络"), QStringLiteral("本月数据使用量已经超过一半"),
          QStringLiteral("上次更新时间为三月十四日上午九点")},
         QStringLiteral("就绪。有三个可用的更新。")},
        {"Chinese (Traditional)",
         traditionalFamilies,
         QStringLiteral("設定 - 網路與網際網路"),
         {QStringLiteral("無線網路已連線到家庭辦公室"), QStringLiteral("訊號強度：極佳，下載速度每秒二十兆"),
          QStringLiteral("在範圍內時自動加入已知網路"), QStringLiteral("本月資料使用量已經超過一半"),
          QStringLiteral("上次更新時間為三月十四日上午九點")},
         QStringLiteral("就緒。有三個可用的更新。")},
    };
    return all;
}

QString referenceOf(const Screen &screen) {
    return (QStringList{screen.title} << screen.body << screen.status).join(u'\n');
}

QFont fontOf(const QStringList &families, int pixelSize, bool bold = false) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A window filling the screen: a dark title bar with light text, a sidebar without text, body lines in a
// light panel, a button and a grey status line.
QImage render(const Screen &screen, QSize size) {
    const double scale = size.height() / 800.0;
    auto px = [scale](int value) { return qRound(value * scale); };
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf5, 0xf7));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const int barHeight = px(44);
    painter.fillRect(0, 0, size.width(), barHeight, QColor(0x2b, 0x2d, 0x31));
    painter.setFont(fontOf(screen.families, px(18), true));
    painter.setPen(QColor(0xf0, 0xf0, 0xf0));
    painter.drawText(QRect(px(24), 0, size.width(), barHeight), Qt::AlignVCenter, screen.title);

    const int sidebar = px(220);
    painter.fillRect(0, barHeight, sidebar, size.height() - barHeight, QColor(0xe3, 0xe6, 0xea));
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(QColor::fromHsv(i * 55, 120, 210));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRect(px(24), barHeight + px(30 + i * 48), sidebar - px(48), px(28)), 6, 6);
    }

    const QFont body = fontOf(screen.families, px(15));
    const QFontMetrics metrics(body);
    painter.setFont(body);
    painter.setPen(QColor(0x20, 0x22, 0x25));
    const int left = sidebar + px(40);
    int baseline = barHeight + px(60);
    for (const QString &line : screen.body) {
        painter.drawText(left, baseline, line);
        baseline += metrics.lineSpacing() * 2;
    }

    const QRect button(left, baseline, px(140), px(34));
    painter.setBrush(QColor(0x1a, 0x73, 0xe8));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(button, 6, 6);

    painter.setFont(fontOf(screen.families, px(13)));
    painter.setPen(QColor(0x5f, 0x63, 0x68));
    painter.drawText(QRect(left, size.height() - px(40), size.width() - left, px(30)), Qt::AlignVCenter,
                     screen.status);
    painter.end();
    return image;
}

// Whitespace runs become one space; a space between two CJK characters goes.
QList<uint> normalised(const QString &text) {
    const QString collapsed = removeSpacesBetweenCjk(text.simplified());
    return collapsed.toUcs4();
}

qsizetype levenshtein(const QList<uint> &a, const QList<uint> &b) {
    std::vector<qsizetype> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)] = std::min(
                {above + 1, row[size_t(j - 1)] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

struct Score {
    qsizetype distance = 0;
    qsizetype length = 0;
    double accuracy() const { return length ? 1.0 - double(distance) / double(length) : 0.0; }
};

Score score(const QString &reference, const QString &recognized) {
    const QList<uint> ref = normalised(reference);
    return {levenshtein(ref, normalised(recognized)), ref.size()};
}

// The PNG as Qt writes it (with a pHYs chunk), or without that chunk: a file that states no resolution.
QByteArray png(QImage image, bool statesResolution) {
    image.setDotsPerMeterX(qRound(statedDpi * inchesPerMeter));
    image.setDotsPerMeterY(qRound(statedDpi * inchesPerMeter));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    if (statesResolution)
        return data;
    QByteArray stripped = data.left(8);
    qsizetype at = 8;
    while (at + 12 <= data.size()) {
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
        const qsizetype chunk = 12 + ((qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
        if (data.mid(at + 4, 4) != "pHYs")
            stripped += data.mid(at, chunk);
        at += chunk;
    }
    return stripped;
}

// Resident memory of this process in MB: all of it, and the anonymous part (heap, not mapped files).
struct Resident {
    double total = -1;
    double anonymous = -1;
};

Resident resident() {
    QFile status(QStringLiteral("/proc/self/status"));
    Resident result;
    if (!status.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields.at(0) == "VmRSS:")
            result.total = fields.at(1).toDouble() / 1024.0;
        else if (fields.at(0) == "RssAnon:")
            result.anonymous = fields.at(1).toDouble() / 1024.0;
    }
    return result;
}

struct Run {
    std::optional<QString> text; // nullopt: failed
    double ms = 0;
};

Run recognizeWithUs(TextRecognizer &recognizer, const QString &path) {
    QObject context;
    QEventLoop loop;
    Run run;
    QElapsedTimer timer;
    timer.start();
    recognizer.recognize({QUrl::fromLocalFile(path)}, &context, [&](Result<QString> result) {
        run.ms = timer.nsecsElapsed() / 1e6;
        if (result)
            run.text = result.value();
        else
            std::fprintf(stderr, "ours failed: %s\n", qPrintable(result.failure().describe()));
        loop.quit();
    });
    loop.exec();
    return run;
}

// The tool writes <base>.txt; its messages go to /dev/null like ours stay in the engine.
Run recognizeWithTool(const QString &tool, const QString &path, const QString &base) {
    QFile::remove(base + QStringLiteral(".txt"));
    const bench::Measure measure =
        bench::runChild({tool, path, base, QStringLiteral("-l"), languages, QStringLiteral("-c"),
                         QStringLiteral("debug_file=/dev/null")});
    Run run;
    if (measure.ms < 0) {
        std::fprintf(stderr, "tesseract failed on %s\n", qPrintable(path));
        return run;
    }
    QFile output(base + QStringLiteral(".txt"));
    if (!output.open(QIODevice::ReadOnly))
        return run;
    run.ms = measure.ms;
    run.text = QString::fromUtf8(output.readAll());
    return run;
}

struct Fixture {
    QString name, path, reference;
    bool statesResolution = false;
};

// Paired runs on the fixtures in turn, alternating which side goes first; the per-pair ratios ours / tool.
template <typename Ours>
std::vector<double> pairedRatios(const std::vector<Fixture> &fixtures, const QString &tool,
                                 const QString &base, Ours ours, const char *label) {
    std::vector<double> ratios;
    for (int i = 0; i < pairedRuns; ++i) {
        const Fixture &fixture = fixtures[size_t(i * 3 + 1) % fixtures.size()];
        Run a, b;
        if (i % 2 == 0) {
            a = ours(fixture.path);
            b = recognizeWithTool(tool, fixture.path, base);
        } else {
            b = recognizeWithTool(tool, fixture.path, base);
            a = ours(fixture.path);
        }
        if (!a.text || !b.text)
            continue;
        ratios.push_back(a.ms / b.ms);
        std::printf("  %-10s %-44s ours %6.0f ms, tool %6.0f ms, ratio %.2f\n", label,
                    qPrintable(fixture.name), a.ms, b.ms, a.ms / b.ms);
        std::fflush(stdout);
    }
    return ratios;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tool gets the one thread our engine runs on (its OpenMP threads spend CPU for no gain).
    qputenv("OMP_THREAD_LIMIT", "1");
    QGuiApplication app(argc, argv);
    const bool verbose = app.arguments().contains(QStringLiteral("--verbose"));
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tool.isEmpty()) {
        std::fprintf(stderr, "tesseract command not found (package tesseract-ocr)\n");
        return 1;
    }
    std::printf("load average at start: %s\n", qPrintable(bench::loadAverage()));
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("tool-output"));
    std::vector<Fixture> fixtures;
    for (const Screen &screen : screens()) {
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            const QImage image = render(screen, size);
            for (const bool stated : {true, false}) {
                const QString name = QStringLiteral("%1 %2x%3 %4")
                                         .arg(QLatin1String(screen.name))
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(stated ? QStringLiteral("96dpi") : QStringLiteral("no-dpi"));
                const QString path = dir.filePath(
                    QString(name).replace(u' ', u'-').remove(u'(').remove(u')') + QStringLiteral(".png"));
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(png(image, stated)) <= 0) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                    return 1;
                }
                fixtures.push_back({name, path, referenceOf(screen), stated});
            }
        }
    }

    // The app's recognizer: made at start, used now and then.
    TesseractRecognizer recognizer;
    bench::runEventLoop(200);
    const Resident before = resident();

    // Accuracy: each image once by each side.
    std::printf("%-44s %8s %8s | %8s %8s\n", "image", "ours ms", "tool ms", "ours acc", "tool acc");
    Score ours[2], theirs[2]; // [states a resolution]
    bool failed = false;
    for (const Fixture &fixture : fixtures) {
        const Run a = recognizeWithUs(recognizer, fixture.path);
        const Run b = recognizeWithTool(tool, fixture.path, base);
        if (!a.text || !b.text) {
            std::printf("%-44s failed\n", qPrintable(fixture.name));
            failed = true;
            continue;
        }
        const Score sa = score(fixture.reference, *a.text);
        const Score sb = score(fixture.reference, *b.text);
        ours[fixture.statesResolution].distance += sa.distance;
        ours[fixture.statesResolution].length += sa.length;
        theirs[fixture.statesResolution].distance += sb.distance;
        theirs[fixture.statesResolution].length += sb.length;
        std::printf("%-44s %8.0f %8.0f | %7.1f%% %7.1f%%\n", qPrintable(fixture.name), a.ms, b.ms,
                    100 * sa.accuracy(), 100 * sb.accuracy());
        if (verbose)
            std::printf("  ours: %s\n  tool: %s\n", qPrintable(a.text->simplified()),
                        qPrintable(b.text->simplified()));
        std::fflush(stdout);
    }

    // Time, first use: a recognizer with no engine loaded, as after start or after the idle release.
    std::printf("paired runs (%d each, alternating order):\n", pairedRuns);
    const std::vector<double> firstUse = pairedRatios(
        fixtures, tool, base,
        [](const QString &path) {
            TesseractRecognizer fresh;
            return recognizeWithUs(fresh, path);
        },
        "first use");
    // Warm: the first-use runs took longer than the idle delay, so the app's engine is loaded again first.
    recognizeWithUs(recognizer, fixtures.front().path);
    const std::vector<double> warm = pairedRatios(
        fixtures, tool, base, [&](const QString &path) { return recognizeWithUs(recognizer, path); }, "warm");
    const Resident afterUse = resident();

    // Memory after the idle delay: the event loop runs, as in the app.
    std::printf("waiting %d s after the last use (engine freed after %.0f s)...\n", idleWaitMs / 1000,
                TesseractRecognizer::engineIdleSeconds);
    std::fflush(stdout);
    bench::runEventLoop(idleWaitMs);
    const Resident idle = resident();

    std::printf("accuracy, images stating 96 dpi:   ours %.1f%%, tool %.1f%%\n", 100 * ours[1].accuracy(),
                100 * theirs[1].accuracy());
    std::printf("accuracy, images stating no dpi:   ours %.1f%%, tool %.1f%%\n", 100 * ours[0].accuracy(),
                100 * theirs[0].accuracy());
    std::printf("resident MB (all / anonymous): %.1f / %.1f before the first use, %.1f / %.1f after use, "
                "%.1f / %.1f %d s after the last use (engine %s)\n",
                before.total, before.anonymous, afterUse.total, afterUse.anonymous, idle.total,
                idle.anonymous, idleWaitMs / 1000, recognizer.holdsEngine() ? "still loaded" : "freed");
    std::printf("(%s; tool: %s <png> <out> -l %s, OMP_THREAD_LIMIT=1, one process per image)\n",
                qPrintable(languages), qPrintable(tool), qPrintable(languages));
    std::printf("load average at end: %s\n", qPrintable(bench::loadAverage()));
    bench::result("ocr_first_use_time_vs_tool", bench::median(firstUse), "x", "<=", 1.0);
    bench::result("ocr_warm_time_vs_tool", bench::median(warm), "x", "<=", 1.0);
    bench::result("ocr_accuracy_stated_dpi_vs_tool", 100 * (ours[1].accuracy() - theirs[1].accuracy()),
                  "points", ">=", 0);
    bench::result("ocr_accuracy_no_dpi_vs_tool", 100 * (ours[0].accuracy() - theirs[0].accuracy()), "points",
                  ">=", 0);
    bench::result("ocr_resident_60s_after_use_vs_before", idle.total / before.total, "x", "<=", memoryTarget);
    return failed ? 1 : 0;
}
