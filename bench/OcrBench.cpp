// Our text recognition (makeTesseractRecognizer) against the tesseract command-line tool on the same rendered
// screenshots (English, Spanish and Chinese UI text at 1280x800 and 1920x1080) in the same run: wall time of
// each, their ratio, and the character accuracy of both (1 - Levenshtein distance / reference length, after
// collapsing whitespace; spaces between two CJK characters are dropped on both sides, since Tesseract puts
// them there whenever Latin models run next to the Chinese one).
#include "TesseractRecognizer.h"
#include "TextRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int cliTimeoutMs = 120'000;
constexpr int screenDpi = 96;
constexpr double inchesPerMeter = 1 / 0.0254;

const QString languages = QStringLiteral("chi_sim+eng+spa");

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
    image.setDotsPerMeterX(qRound(screenDpi * inchesPerMeter));
    image.setDotsPerMeterY(qRound(screenDpi * inchesPerMeter));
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

Run recognizeWithTool(const QString &tool, const QString &path) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(tool, {path, QStringLiteral("stdout"), QStringLiteral("-l"), languages});
    Run run;
    if (!process.waitForFinished(cliTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "tesseract failed on %s: %s\n", qPrintable(path),
                     process.readAllStandardError().constData());
        return run;
    }
    run.ms = timer.nsecsElapsed() / 1e6;
    run.text = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool verbose = app.arguments().contains(QStringLiteral("--verbose"));
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tool.isEmpty()) {
        std::fprintf(stderr, "tesseract command not found (package tesseract-ocr)\n");
        return 1;
    }
    QTemporaryDir dir;
    struct Image {
        QString name, path, reference;
    };
    std::vector<Image> images;
    for (const Screen &screen : screens()) {
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            const QString name = QStringLiteral("%1 %2x%3")
                                     .arg(QLatin1String(screen.name))
                                     .arg(size.width())
                                     .arg(size.height());
            const QString path = dir.filePath(QString(name).replace(u' ', u'-') + QStringLiteral(".png"));
            render(screen, size).save(path, "PNG");
            images.push_back({name, path, referenceOf(screen)});
        }
    }

    // Ours: a fresh recognizer, so its first image pays for loading the languages, as in the app; then the
    // same images again on the warm engine. The tool loads them for every image.
    const std::unique_ptr<TextRecognizer> recognizer = makeTesseractRecognizer();
    std::vector<Run> cold, warm, cli;
    for (const Image &image : images)
        cold.push_back(recognizeWithUs(*recognizer, image.path));
    for (const Image &image : images)
        warm.push_back(recognizeWithUs(*recognizer, image.path));
    for (const Image &image : images)
        cli.push_back(recognizeWithTool(tool, image.path));

    std::printf("%-20s %9s %9s %9s %8s | %9s %9s\n", "image", "ours ms", "warm ms", "tool ms", "x tool",
                "ours acc", "tool acc");
    double coldMs = 0, warmMs = 0, cliMs = 0;
    Score ours, theirs;
    bool failed = false;
    for (size_t i = 0; i < images.size(); ++i) {
        if (!cold[i].text || !warm[i].text || !cli[i].text) {
            std::printf("%-20s failed\n", qPrintable(images[i].name));
            failed = true;
            continue;
        }
        const Score a = score(images[i].reference, *cold[i].text);
        const Score b = score(images[i].reference, *cli[i].text);
        ours.distance += a.distance;
        ours.length += a.length;
        theirs.distance += b.distance;
        theirs.length += b.length;
        coldMs += cold[i].ms;
        warmMs += warm[i].ms;
        cliMs += cli[i].ms;
        std::printf("%-20s %9.0f %9.0f %9.0f %8.2f | %8.1f%% %8.1f%%\n", qPrintable(images[i].name),
                    cold[i].ms, warm[i].ms, cli[i].ms, cold[i].ms / cli[i].ms, 100 * a.accuracy(),
                    100 * b.accuracy());
        if (verbose)
            std::printf("  ours: %s\n  tool: %s\n", qPrintable(cold[i].text->simplified()),
                        qPrintable(cli[i].text->simplified()));
    }
    std::printf("%-20s %9.0f %9.0f %9.0f %8.2f | %8.1f%% %8.1f%%\n", "total", coldMs, warmMs, cliMs,
                cliMs > 0 ? coldMs / cliMs : 0.0, 100 * ours.accuracy(), 100 * theirs.accuracy());
    std::printf("time ratio ours/tool: %.2f (first pass, language load included), %.2f (warm engine)\n",
                cliMs > 0 ? coldMs / cliMs : 0.0, cliMs > 0 ? warmMs / cliMs : 0.0);
    std::printf(
        "(%s; tool: %s <png> stdout -l %s with OMP_THREAD_LIMIT=1, one process per image;\n"
        " accuracy over all characters of the set, whitespace collapsed, spaces between CJK dropped)\n",
        qPrintable(languages), qPrintable(tool), qPrintable(languages));
    return failed ? 1 : 0;
}
