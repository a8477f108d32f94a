#include "ShotExport.h"
#include "ImageFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

constexpr int asyncTimeoutMs = 20000;
constexpr int toolTimeoutMs = 30000;

const QColor white(255, 255, 255);
const QColor red(255, 0, 0);
const QColor green(0, 255, 0);
const QColor blue(0, 0, 255);

QImage decodePng(const QByteArray &bytes) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes, "png"));
    return image.convertToFormat(QImage::Format_RGB32);
}

class ShotExportFiles : public ::testing::Test {
protected:
    // As the program does at start.
    static void SetUpTestSuite() { ShotExport::allowFullSizeDecoding(); }

    QString solidFile(const QString &name, QSize size, QColor color) {
        const QString file = m_dir.filePath(name);
        EXPECT_TRUE(fixtures::writeImage(file, fixtures::solid(size, color), "png"));
        return file;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Every pixel wholly inside one of the rectangles has its colour, every pixel touching none is white;
    // pixels that a rectangle's edge crosses (half-pixel offsets) may be either.
    static void expectPlacement(const QImage &canvas, const QList<QRectF> &rects,
                                const QList<QColor> &colors) {
        int mismatches = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                std::optional<QColor> expected = white;
                for (qsizetype i = 0; i < rects.size(); ++i) {
                    const double covered = fixtures::coverage(rects[i], x, y);
                    if (covered >= 1.0)
                        expected = colors[i];
                    else if (covered > 0.0)
                        expected.reset();
                }
                if (expected && canvas.pixelColor(x, y) != *expected && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is "
                                  << canvas.pixelColor(x, y).name().toStdString() << ", expected "
                                  << expected->name().toStdString();
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    QTemporaryDir m_dir;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Layout and page maths

TEST(ShotExportLayout, WorkedExamples) {
    const QList<QSize> sizes{{1000, 600}, {800, 400}};
    const ShotResult<ShotExport::JoinLayout> horizontal =
        ShotExport::joinLayout(sizes, ExportKind::horizontal);
    ASSERT_TRUE(horizontal.ok());
    EXPECT_EQ(horizontal.value().canvas, QSize(1800, 600));
    EXPECT_EQ(horizontal.value().origins, (QList<QPointF>{{0, 0}, {1000, 100}}));

    const ShotResult<ShotExport::JoinLayout> vertical = ShotExport::joinLayout(sizes, ExportKind::vertical);
    ASSERT_TRUE(vertical.ok());
    EXPECT_EQ(vertical.value().canvas, QSize(1000, 1000));
    EXPECT_EQ(vertical.value().origins, (QList<QPointF>{{0, 0}, {100, 600}}));
}

TEST(ShotExportLayout, OddDifferencesGiveHalfPixelOffsets) {
    const QList<QSize> sizes{{10, 10}, {21, 31}, {6, 4}};
    const auto horizontal = ShotExport::joinLayout(sizes, ExportKind::horizontal);
    ASSERT_TRUE(horizontal.ok());
    EXPECT_EQ(horizontal.value().canvas, QSize(37, 31));
    EXPECT_EQ(horizontal.value().origins, (QList<QPointF>{{0, 10.5}, {10, 0}, {31, 13.5}}));
    const auto vertical = ShotExport::joinLayout(sizes, ExportKind::vertical);
    ASSERT_TRUE(vertical.ok());
    EXPECT_EQ(vertical.value().canvas, QSize(21, 45));
    EXPECT_EQ(vertical.value().origins, (QList<QPointF>{{5.5, 0}, {0, 10}, {7.5, 41}}));
}

TEST(ShotExportLayout, CanvasLimits) {
    const struct {
        QList<QSize> sizes;
        ExportKind kind;
        bool allowed;
    } cases[] = {
        {{{10000, 4000}, {10000, 4000}}, ExportKind::vertical, true},  // 10000 x 8000
        {{{10000, 4000}, {10000, 4001}}, ExportKind::vertical, false}, // 10000 x 8001
        {{{16384, 1}, {16384, 1}}, ExportKind::horizontal, true},      // 32768 wide
        {{{16384, 1}, {16385, 1}}, ExportKind::horizontal, false},     // 32769 wide
        {{{1, 32768}}, ExportKind::vertical, true},
        {{{1, 20000}, {1, 12769}}, ExportKind::vertical, false}, // 32769 high
        {{{32768, 2441}}, ExportKind::horizontal, true},         // 79,986,688 pixels
        {{{40000, 2000}, {40000, 2000}}, ExportKind::vertical, false},
        {{{8000, 5000}, {8000, 5000}}, ExportKind::horizontal, true}, // exactly 80,000,000
        {{{8000, 5000}, {8001, 5000}}, ExportKind::horizontal, false},
        {{{30000, 30000}, {30000, 30000}}, ExportKind::horizontal, false}, // no overflow
    };
    for (const auto &c : cases) {
        const auto layout = ShotExport::joinLayout(c.sizes, c.kind);
        EXPECT_EQ(layout.ok(), c.allowed) << c.sizes.first().width() << "x" << c.sizes.first().height();
        if (!layout.ok()) {
            EXPECT_EQ(layout.error(), ShotError::tooLarge);
        }
    }
}

TEST(ShotExportLayout, PdfPagesAreShrunkToTheLongestSideNeverEnlarged) {
    const struct {
        QSize pixels;
        QSizeF points;
    } cases[] = {
        {{2880, 1800}, {1440, 900}},  {{900, 1600}, {810, 1440}}, {{1000, 500}, {1000, 500}},
        {{1440, 1440}, {1440, 1440}}, {{1, 1}, {1, 1}},           {{14400, 100}, {1440, 10}},
    };
    for (const auto &c : cases) {
        const QSizeF page = ShotExport::pdfPageSize(c.pixels);
        EXPECT_NEAR(page.width(), c.points.width(), 1e-9) << c.pixels.width();
        EXPECT_NEAR(page.height(), c.points.height(), 1e-9) << c.pixels.width();
    }
}

TEST(ShotExportLimits, PerImageLimits) {
    EXPECT_TRUE(ShotExport::withinLimits(32768, 2441));
    EXPECT_TRUE(ShotExport::withinLimits(10000, 8000));
    EXPECT_TRUE(ShotExport::withinLimits(1, 1));
    EXPECT_FALSE(ShotExport::withinLimits(32769, 1));
    EXPECT_FALSE(ShotExport::withinLimits(1, 32769));
    EXPECT_FALSE(ShotExport::withinLimits(10000, 8001));
    EXPECT_FALSE(ShotExport::withinLimits(0, 10));
    EXPECT_FALSE(ShotExport::withinLimits(10, 0));
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

TEST_F(ShotExportFiles, LoadsTheFullSizeImage) {
    const ShotResult<QImage> image = ShotExport::loadImage(solidFile("a.png", {300, 200}, blue));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.value().size(), QSize(300, 200));
    EXPECT_EQ(image.value().pixelColor(299, 199), blue);
}

TEST_F(ShotExportFiles, OrientationSixLoadsUpright) {
    // Stored 40 x 30: top half red, bottom half blue. Turned a quarter clockwise: red right, blue left.
    QImage stored(40, 30, QImage::Format_RGB32);
    stored.fill(red);
    for (int y = 15; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            stored.setPixelColor(x, y, blue);
    const QString file = path("turned.jpg");
    ASSERT_TRUE(fixtures::writeJpegWithOrientation(file, stored, 6));
    const ShotResult<QImage> image = ShotExport::loadImage(file);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.value().size(), QSize(30, 40));
    EXPECT_GT(image.value().pixelColor(27, 20).red(), 200);
    EXPECT_GT(image.value().pixelColor(2, 20).blue(), 200);
}

TEST_F(ShotExportFiles, LoadsAnImageAtTheAreaLimit) {
    const QString file = path("wide.png");
    ASSERT_TRUE(fixtures::writeGreyPng(file, {32768, 2441}, 40));
    const ShotResult<QImage> image = ShotExport::loadImage(file);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.value().size(), QSize(32768, 2441));
}

TEST_F(ShotExportFiles, BadFilesAreUnreadable) {
    const QString text = path("text.png");
    ASSERT_TRUE(fixtures::writeBytes(text, "this is not an image"));
    const QString empty = path("empty.png");
    ASSERT_TRUE(fixtures::writeBytes(empty, {}));
    const QString tooWide = path("too-wide.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(tooWide, {32769, 1}));
    const QString tooMuch = path("too-much.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(tooMuch, {10000, 8001}));
    const QString zero = path("zero.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(zero, {0, 10}));
    const QString noPixels = path("no-pixels.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(noPixels, {10, 10}));
    QDir().mkpath(path("folder.png"));
    for (const QString &file :
         {text, empty, tooWide, tooMuch, zero, noPixels, path("missing.png"), path("folder.png")}) {
        const ShotResult<QImage> image = ShotExport::loadImage(file);
        ASSERT_FALSE(image.ok()) << file.toStdString();
        EXPECT_EQ(image.error(), ShotError::unreadable) << file.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Joined PNG

TEST_F(ShotExportFiles, HorizontalWorkedExample) {
    const QStringList files{solidFile("a.png", {1000, 600}, red), solidFile("b.png", {800, 400}, blue)};
    const ShotResult<QByteArray> bytes = ShotExport::data(files, ExportKind::horizontal);
    ASSERT_TRUE(bytes.ok());
    const QImage canvas = decodePng(bytes.value());
    ASSERT_EQ(canvas.size(), QSize(1800, 600));
    expectPlacement(canvas, {QRectF(0, 0, 1000, 600), QRectF(1000, 100, 800, 400)}, {red, blue});
    EXPECT_EQ(canvas.pixelColor(1000, 99), white);
    EXPECT_EQ(canvas.pixelColor(1000, 100), blue);
    EXPECT_EQ(canvas.pixelColor(1799, 499), blue);
    EXPECT_EQ(canvas.pixelColor(1799, 500), white);
}

TEST_F(ShotExportFiles, VerticalWorkedExample) {
    const QStringList files{solidFile("a.png", {1000, 600}, red), solidFile("b.png", {800, 400}, blue)};
    const ShotResult<QByteArray> bytes = ShotExport::data(files, ExportKind::vertical);
    ASSERT_TRUE(bytes.ok());
    const QImage canvas = decodePng(bytes.value());
    ASSERT_EQ(canvas.size(), QSize(1000, 1000));
    expectPlacement(canvas, {QRectF(0, 0, 1000, 600), QRectF(100, 600, 800, 400)}, {red, blue});
    EXPECT_EQ(canvas.pixelColor(99, 600), white);
    EXPECT_EQ(canvas.pixelColor(100, 600), blue);
    EXPECT_EQ(canvas.pixelColor(899, 999), blue);
    EXPECT_EQ(canvas.pixelColor(900, 999), white);
}

TEST_F(ShotExportFiles, MixedSizesLandInListOrderCentredWithWhiteBetween) {
    const QList<QSize> sizes{{10, 10}, {21, 31}, {6, 4}, {12, 12}};
    const QList<QColor> colors{red, green, blue, QColor(120, 40, 200)};
    QStringList files;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        files << solidFile(QStringLiteral("%1.png").arg(i), sizes[i], colors[i]);
    for (ExportKind kind : {ExportKind::horizontal, ExportKind::vertical}) {
        const auto layout = ShotExport::joinLayout(sizes, kind);
        ASSERT_TRUE(layout.ok());
        const ShotResult<QByteArray> bytes = ShotExport::data(files, kind);
        ASSERT_TRUE(bytes.ok());
        const QImage canvas = decodePng(bytes.value());
        ASSERT_EQ(canvas.size(), layout.value().canvas);
        QList<QRectF> rects;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            rects << QRectF(layout.value().origins[i], QSizeF(sizes[i]));
        expectPlacement(canvas, rects, colors);
    }
}

TEST_F(ShotExportFiles, TransparentImagesShowTheWhiteBackground) {
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString file = path("clear.png");
    ASSERT_TRUE(fixtures::writeImage(file, clear, "png"));
    const ShotResult<QByteArray> bytes =
        ShotExport::data(QStringList{file, solidFile("b.png", {5, 5}, red)}, ExportKind::vertical);
    ASSERT_TRUE(bytes.ok());
    const QImage canvas = decodePng(bytes.value());
    EXPECT_EQ(canvas.pixelColor(10, 10), white);
    EXPECT_EQ(canvas.pixelColor(10, 22), red);
}

TEST_F(ShotExportFiles, OrientationSixCountsAsExchanged) {
    QImage stored(40, 30, QImage::Format_RGB32);
    stored.fill(red);
    for (int y = 15; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            stored.setPixelColor(x, y, blue);
    const QString turned = path("turned.jpg");
    ASSERT_TRUE(fixtures::writeJpegWithOrientation(turned, stored, 6));
    const QString other = solidFile("other.png", {10, 10}, green);
    const ShotResult<QByteArray> bytes = ShotExport::data(QStringList{turned, other}, ExportKind::horizontal);
    ASSERT_TRUE(bytes.ok());
    const QImage canvas = decodePng(bytes.value());
    ASSERT_EQ(canvas.size(), QSize(40, 40)); // 30 wide + 10, 40 high
    EXPECT_GT(canvas.pixelColor(27, 20).red(), 200);
    EXPECT_GT(canvas.pixelColor(2, 20).blue(), 200);
    EXPECT_EQ(canvas.pixelColor(35, 20), green);
    EXPECT_EQ(canvas.pixelColor(35, 10), white);
}

TEST_F(ShotExportFiles, CanvasAtTheAreaLimitIsJoined) {
    const QString top = path("top.png");
    const QString bottom = path("bottom.png");
    ASSERT_TRUE(fixtures::writeGreyPng(top, {10000, 4000}, 0));
    ASSERT_TRUE(fixtures::writeGreyPng(bottom, {9998, 4000}, 0));
    const ShotResult<QByteArray> bytes = ShotExport::data(QStringList{top, bottom}, ExportKind::vertical);
    ASSERT_TRUE(bytes.ok());
    QImageReader reader(bytes.value().isEmpty() ? QString() : path("joined.png"));
    ASSERT_TRUE(fixtures::writeBytes(path("joined.png"), bytes.value()));
    reader.setFileName(path("joined.png"));
    EXPECT_EQ(reader.size(), QSize(10000, 8000));
    // The narrower image is centred: a white column on each side of it.
    reader.setClipRect(QRect(0, 7999, 10000, 1));
    const QImage lastRow = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(lastRow.size(), QSize(10000, 1));
    EXPECT_EQ(lastRow.pixelColor(0, 0), white);
    EXPECT_EQ(lastRow.pixelColor(1, 0), QColor(0, 0, 0));
    EXPECT_EQ(lastRow.pixelColor(9998, 0), QColor(0, 0, 0));
    EXPECT_EQ(lastRow.pixelColor(9999, 0), white);
}

TEST_F(ShotExportFiles, CanvasBeyondTheLimitsIsTooLargeBeforeAnyDecode) {
    // Header-only files probe fine but cannot be decoded: tooLarge proves the limit came first.
    const QString a = path("a.png"), b = path("b.png"), c = path("c.png"), wide = path("wide.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(a, {10000, 4000}));
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(b, {10000, 4001}));
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(c, {16385, 10}));
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(wide, {32769, 10}));
    const struct {
        QStringList files;
        ExportKind kind;
    } cases[] = {
        {{a, b}, ExportKind::vertical},                   // 10000 x 8001
        {{path("16384.png"), c}, ExportKind::horizontal}, // widths sum to 32769
        {{wide}, ExportKind::horizontal},                 // one over-wide image
        {{wide}, ExportKind::vertical},
    };
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(path("16384.png"), {16384, 10}));
    for (const auto &item : cases) {
        const ShotResult<QByteArray> bytes = ShotExport::data(item.files, item.kind);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error(), ShotError::tooLarge);
    }
    // The same over-wide image in a PDF is an image that cannot be read.
    const ShotResult<QByteArray> pdf = ShotExport::data(QStringList{wide}, ExportKind::pdf);
    ASSERT_FALSE(pdf.ok());
    EXPECT_EQ(pdf.error(), ShotError::unreadable);
}

TEST_F(ShotExportFiles, EmptyListIsUnreadableForEveryKind) {
    for (ExportKind kind : allExportKinds) {
        const ShotResult<QByteArray> bytes = ShotExport::data(QStringList(), kind);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error(), ShotError::unreadable);
        EXPECT_FALSE(ShotExport::dataForUrls(QList<QUrl>(), kind).ok());
    }
}

TEST_F(ShotExportFiles, ABadFileAnywhereEndsTheExportUnreadable) {
    const QString good = solidFile("good.png", {20, 10}, red);
    const QString text = path("text.png");
    ASSERT_TRUE(fixtures::writeBytes(text, "not an image"));
    const QString noPixels = path("no-pixels.png"); // probes fine, fails to decode
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(noPixels, {10, 10}));
    const QString missing = path("missing.png");
    for (const QString &bad : {text, noPixels, missing}) {
        for (ExportKind kind : allExportKinds) {
            for (const QStringList &files : {QStringList{bad, good}, QStringList{good, bad}}) {
                const ShotResult<QByteArray> bytes = ShotExport::data(files, kind);
                ASSERT_FALSE(bytes.ok()) << bad.toStdString() << " kind " << int(kind);
                EXPECT_EQ(bytes.error(), ShotError::unreadable);
            }
        }
    }
}

TEST_F(ShotExportFiles, UrlsOfLocalFilesWorkAndOthersAreUnreadable) {
    const QString file = solidFile("a.png", {8, 6}, red);
    const ShotResult<QByteArray> local =
        ShotExport::dataForUrls(QList<QUrl>{QUrl::fromLocalFile(file)}, ExportKind::vertical);
    ASSERT_TRUE(local.ok());
    EXPECT_EQ(decodePng(local.value()).size(), QSize(8, 6));
    const ShotResult<QByteArray> remote = ShotExport::dataForUrls(
        QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.png"))}, ExportKind::vertical);
    ASSERT_FALSE(remote.ok());
    EXPECT_EQ(remote.error(), ShotError::unreadable);
}

// ---------------------------------------------------------------------------------------------------------------
// PDF

namespace {

struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    run.started = process.waitForStarted(toolTimeoutMs);
    if (!run.started)
        return run;
    process.waitForFinished(toolTimeoutMs);
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

} // namespace

TEST_F(ShotExportFiles, PdfHasOnePagePerImageAtTheScaledSize) {
    for (const char *tool : {"pdfinfo", "pdftoppm", "pdfimages"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing: install poppler-utils to check the PDF export";

    // The third image has one-pixel stripes, which any lossy encoding would smear.
    QImage stripes(1000, 500, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixelColor(x, y, (x + y) % 2 ? blue : QColor(255, 255, 0));
    const QString striped = path("c.png");
    ASSERT_TRUE(fixtures::writeImage(striped, stripes, "png"));
    const QStringList files{solidFile("a.png", {2880, 1800}, red), solidFile("b.png", {900, 1600}, green),
                            striped};
    const ShotResult<QByteArray> bytes = ShotExport::data(files, ExportKind::pdf);
    ASSERT_TRUE(bytes.ok());
    const QString pdf = path("export.pdf");
    ASSERT_TRUE(fixtures::writeBytes(pdf, bytes.value()));

    const ToolRun info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                             QStringLiteral("-l"), QStringLiteral("3"), pdf});
    ASSERT_EQ(info.exitCode, 0) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))))
        << info.output.toStdString();
    const QStringList pageSizes{QStringLiteral("1440 x 900 pts"), QStringLiteral("810 x 1440 pts"),
                                QStringLiteral("1000 x 500 pts")};
    for (int page = 1; page <= 3; ++page) {
        const QRegularExpression line(
            QStringLiteral("Page\\s+%1 size:\\s+([^\\n(]+?)\\s*(\\(|\\n)").arg(page));
        const QRegularExpressionMatch match = line.match(info.output);
        ASSERT_TRUE(match.hasMatch()) << info.output.toStdString();
        EXPECT_EQ(match.captured(1), pageSizes[page - 1]) << "page " << page;
    }

    // Each page embeds its image at full pixel size, losslessly.
    const ToolRun extract =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, path("embedded")});
    ASSERT_EQ(extract.exitCode, 0);
    const QStringList embedded =
        QDir(m_dir.path()).entryList({QStringLiteral("embedded*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(embedded.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QImage original = QImage(files[i]).convertToFormat(QImage::Format_RGB32);
        const QImage extracted = QImage(m_dir.filePath(embedded[i])).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(extracted, original) << "image of page " << i + 1;
    }

    // Rendered pages: the image fills each page, without margin.
    const ToolRun render = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("9"),
                                                                QStringLiteral("-png"), pdf, path("page")});
    ASSERT_EQ(render.exitCode, 0);
    const QStringList pages =
        QDir(m_dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 3);
    constexpr int resamplingTolerance = 2; // summed over the channels
    const QList<QColor> colors{red, green};
    for (int i = 0; i < 3; ++i) {
        QImage page(m_dir.filePath(pages[i]));
        ASSERT_FALSE(page.isNull());
        // 9 dpi: 1/8 of a point per pixel.
        EXPECT_NEAR(page.width(), ShotExport::pdfPageSize(QImage(files[i]).size()).width() / 8, 1) << i;
        for (const QPoint at : {QPoint(page.width() / 2, page.height() / 2), QPoint(0, 0),
                                QPoint(page.width() - 1, page.height() - 1)}) {
            const QColor c = page.pixelColor(at);
            if (i < 2) {
                EXPECT_LE(std::abs(c.red() - colors[i].red()) + std::abs(c.green() - colors[i].green()) +
                              std::abs(c.blue() - colors[i].blue()),
                          resamplingTolerance)
                    << "page " << i + 1 << " at " << at.x() << "," << at.y();
            } else { // the stripes blend when shrunk
                EXPECT_GT(c.blue(), 60) << "page 3 at " << at.x() << "," << at.y();
                EXPECT_GT(c.red(), 60) << "page 3 at " << at.x() << "," << at.y();
            }
        }
    }
}

TEST_F(ShotExportFiles, PdfPageOfAFractionalSizeIsFilled) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm is missing: install poppler-utils to check the PDF export";
    // 3000 x 1001 pixels scale to 1440 x 480.48 points; the page holds whole points.
    const ShotResult<QByteArray> bytes =
        ShotExport::data(QStringList{solidFile("a.png", {3000, 1001}, blue)}, ExportKind::pdf);
    ASSERT_TRUE(bytes.ok());
    const QString pdf = path("fraction.pdf");
    ASSERT_TRUE(fixtures::writeBytes(pdf, bytes.value()));
    const ToolRun render = runTool(QStringLiteral("pdftoppm"),
                                   {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                    QStringLiteral("-singlefile"), pdf, path("fraction-page")});
    ASSERT_EQ(render.exitCode, 0);
    const QImage page(path("fraction-page.png"));
    ASSERT_EQ(page.width(), 1440);
    EXPECT_NEAR(page.height(), 480, 1);
    for (int x : {0, 720, 1439}) {
        const QColor edge = page.pixelColor(x, page.height() - 1);
        EXPECT_GE(edge.blue(), 250) << x; // resampling may take a step off pure blue
        EXPECT_LE(edge.red() + edge.green(), 4) << x;
    }
}

TEST_F(ShotExportFiles, PdfPagesShowTheOrientedImageUpright) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm is missing: install poppler-utils to check the PDF export";
    QImage stored(400, 300, QImage::Format_RGB32);
    stored.fill(red);
    for (int y = 150; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            stored.setPixelColor(x, y, blue);
    const QString turned = path("turned.jpg");
    ASSERT_TRUE(fixtures::writeJpegWithOrientation(turned, stored, 6));
    const ShotResult<QByteArray> bytes = ShotExport::data(QStringList{turned}, ExportKind::pdf);
    ASSERT_TRUE(bytes.ok());
    const QString pdf = path("turned.pdf");
    ASSERT_TRUE(fixtures::writeBytes(pdf, bytes.value()));
    const ToolRun render = runTool(QStringLiteral("pdftoppm"),
                                   {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-png"),
                                    QStringLiteral("-singlefile"), pdf, path("turned-page")});
    ASSERT_EQ(render.exitCode, 0);
    const QImage page(path("turned-page.png"));
    ASSERT_EQ(page.size(), QSize(150, 200)); // 300 x 400 points at half scale
    EXPECT_GT(page.pixelColor(140, 100).red(), 200);
    EXPECT_GT(page.pixelColor(10, 100).blue(), 200);
}

// ---------------------------------------------------------------------------------------------------------------
// Off the main thread

TEST_F(ShotExportFiles, AsyncExportComesBackOnTheMainThread) {
    const QStringList files{solidFile("a.png", {1000, 600}, red), solidFile("b.png", {800, 400}, blue)};
    QObject context;
    std::optional<ShotResult<QByteArray>> result;
    QThread *calledOn = nullptr;
    ShotExport::dataAsync(files, ExportKind::horizontal, &context, [&](ShotResult<QByteArray> bytes) {
        calledOn = QThread::currentThread();
        result = std::move(bytes);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, asyncTimeoutMs));
    EXPECT_EQ(calledOn, QThread::currentThread());
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(decodePng(result->value()).size(), QSize(1800, 600));

    std::optional<ShotResult<QByteArray>> failed;
    ShotExport::dataAsync(QStringList(), ExportKind::pdf, &context,
                          [&](ShotResult<QByteArray> bytes) { failed = bytes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.has_value(); }, asyncTimeoutMs));
    ASSERT_FALSE(failed->ok());
    EXPECT_EQ(failed->error(), ShotError::unreadable);
}

TEST_F(ShotExportFiles, AsyncExportToFileWritesAtomically) {
    const QStringList files{solidFile("a.png", {30, 20}, red), solidFile("b.png", {10, 10}, blue)};
    const QString target = path("Screenshots.png");
    QObject context;
    std::optional<WriteStatus> status;
    ShotExport::exportToFileAsync(files, ExportKind::vertical, target, &context,
                                  [&](WriteStatus s) { status = std::move(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, asyncTimeoutMs));
    ASSERT_TRUE(status->ok()) << status->description().toStdString();
    EXPECT_EQ(QImage(target).size(), QSize(30, 30));

    // A failed export leaves the earlier file as it was.
    const QByteArray before = fixtures::readBytes(target);
    status.reset();
    ShotExport::exportToFileAsync(QStringList{path("missing.png")}, ExportKind::vertical, target, &context,
                                  [&](WriteStatus s) { status = std::move(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, asyncTimeoutMs));
    ASSERT_TRUE(status->shotError().has_value());
    EXPECT_EQ(*status->shotError(), ShotError::unreadable);
    EXPECT_EQ(status->description(), QStringLiteral("A screenshot could not be read"));
    EXPECT_EQ(fixtures::readBytes(target), before);

    // A destination that cannot be written is the file system's failure.
    status.reset();
    ShotExport::exportToFileAsync(files, ExportKind::pdf, path("no-such-folder/x.pdf"), &context,
                                  [&](WriteStatus s) { status = std::move(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, asyncTimeoutMs));
    ASSERT_FALSE(status->ok());
    EXPECT_NE(status->fileFailure(), nullptr);
}
