/*
 * Runs exported PDFs through the poppler command line tools and compares page count, page sizes,
 * embedded images and rendered pixels with the source images, then exercises the asynchronous
 * exports. Each PDF test writes its inputs to the fixture's temporary folder, exports them with
 * ShotExport::data, saves the bytes and hands that file to runTool. The tools write their PNGs
 * into the same folder, so name prefixes keep the results apart. A test whose tools are not
 * installed is skipped, not failed. The asynchronous tests keep the event loop turning until a
 * callback fills an optional, and only then look at the result.
 */
#include "ShotExportFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace exportfixture;

namespace {

// Limit for QTest::qWaitFor, which processes events while it polls. A plain blocking wait would
// stop a callback queued to this thread from ever being delivered.
constexpr int asyncTimeoutMs = 20000;
// Applied to the start and to the finish separately, so one run may take up to twice this long.
constexpr int toolTimeoutMs = 30000;

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// PDF

namespace {

// The defaults describe a tool that never started: its exit code stays -1, so a caller that
// expects 0 fails without having to look at started.
struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QString output;
};

// Runs a tool and blocks until it ends or the timeout passes. The arguments go to the process as a
// list, without a shell, so paths need no quoting. Only standard output is returned; messages on
// standard error are not part of it.
ToolRun runTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    run.started = process.waitForStarted(toolTimeoutMs);
    if (!run.started)
        return run;
    process.waitForFinished(toolTimeoutMs);
    run.exitCode = process.exitCode();
    // QProcess buffers the output while it waits, so it can be read in one go afterwards.
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

} // namespace

TEST_F(ShotExportFiles, PdfHasOnePagePerImageAtTheScaledSize) {
    // All three tools are needed further down, so they are looked up before any image is made.
    // GTEST_SKIP returns from the test at the first one missing.
    for (const char *tool : {"pdfinfo", "pdftoppm", "pdfimages"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing: install poppler-utils to check the PDF export";

    // The third image has one-pixel stripes, which any lossy encoding would smear.
    QImage stripes(1000, 500, QImage::Format_RGB32);
    // The parity of x + y alternates in both directions: (0,0) is yellow, (1,0) and (0,1) are
    // blue. Every pixel therefore differs from its direct neighbours, along rows and along
    // columns.
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixelColor(x, y, (x + y) % 2 ? blue : QColor(255, 255, 0));
    const QString striped = path("c.png");
    ASSERT_TRUE(fixtures::writeImage(striped, stripes, "png"));
    // The sizes cover three cases of the page scale: 2880 x 1800 is halved to 1440 x 900, 900 x
    // 1600 is upright and shrinks by 0.9 to 810 x 1440, and 1000 x 500 is below the limit and
    // keeps its size.
    const QStringList files{solidFile("a.png", {2880, 1800}, red), solidFile("b.png", {900, 1600}, green),
                            striped};
    const ShotResult<QByteArray> bytes = ShotExport::data(files, ExportKind::pdf);
    ASSERT_TRUE(bytes.ok());
    const QString pdf = path("export.pdf");
    ASSERT_TRUE(fixtures::writeBytes(pdf, bytes.value()));

    // With a page range pdfinfo prints a numbered size line for each page, which the loop below
    // relies on.
    const ToolRun info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                             QStringLiteral("-l"), QStringLiteral("3"), pdf});
    ASSERT_EQ(info.exitCode, 0) << info.output.toStdString();
    // The line end after the 3 keeps a count such as 30 from matching.
    EXPECT_TRUE(info.output.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))))
        << info.output.toStdString();
    const QStringList pageSizes{QStringLiteral("1440 x 900 pts"), QStringLiteral("810 x 1440 pts"),
                                QStringLiteral("1000 x 500 pts")};
    for (int page = 1; page <= 3; ++page) {
        // The lazy capture stops at a line end or an opening bracket, because pdfinfo may add a
        // paper name in brackets after the size.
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
    // pdfimages numbers its files in page order, so sorting by name makes embedded[i] the
    // counterpart of files[i]. A separate transparency mask would be extracted as a further file
    // and break the count of three.
    const QStringList embedded =
        QDir(m_dir.path()).entryList({QStringLiteral("embedded*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(embedded.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // QImage's comparison also looks at the pixel format, so both sides are brought to the
        // same one first.
        const QImage original = QImage(files[i]).convertToFormat(QImage::Format_RGB32);
        const QImage extracted = QImage(m_dir.filePath(embedded[i])).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(extracted, original) << "image of page " << i + 1;
    }

    // Rendered pages: the image fills each page, without margin.
    const ToolRun render = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("9"),
                                                                QStringLiteral("-png"), pdf, path("page")});
    ASSERT_EQ(render.exitCode, 0);
    // The inputs and the embedded images lie in the same folder, but none of their names begins
    // with "page".
    const QStringList pages =
        QDir(m_dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 3);
    constexpr int resamplingTolerance = 2; // summed over the channels
    const QList<QColor> colors{red, green};
    // Expected widths are 1440 / 8 = 180, 810 / 8 = 101.25 and 1000 / 8 = 125 pixels; the
    // tolerance of one allows for rounding up or down.
    for (int i = 0; i < 3; ++i) {
        QImage page(m_dir.filePath(pages[i]));
        ASSERT_FALSE(page.isNull());
        // 9 dpi: 1/8 of a point per pixel.
        EXPECT_NEAR(page.width(), ShotExport::pdfPageSize(QImage(files[i]).size()).width() / 8, 1) << i;
        // The centre and two opposite corners. On the red and green pages a white margin at a
        // corner would be off by 255 in two channels, 510 in sum, far above the tolerance.
        for (const QPoint at : {QPoint(page.width() / 2, page.height() / 2), QPoint(0, 0),
                                QPoint(page.width() - 1, page.height() - 1)}) {
            const QColor c = page.pixelColor(at);
            if (i < 2) {
                EXPECT_LE(std::abs(c.red() - colors[i].red()) + std::abs(c.green() - colors[i].green()) +
                              std::abs(c.blue() - colors[i].blue()),
                          resamplingTolerance)
                    << "page " << i + 1 << " at " << at.x() << "," << at.y();
            } else { // the stripes blend when shrunk
                // Equal parts of yellow and blue average to about 128 in each channel. Either
                // colour alone would have 0 in blue or in red.
                EXPECT_GT(c.blue(), 60) << "page 3 at " << at.x() << "," << at.y();
                EXPECT_GT(c.red(), 60) << "page 3 at " << at.x() << "," << at.y();
            }
        }
    }
}

// Guards the bottom edge: an image drawn 480.48 points high on a page of 481 would let white show
// through in the last pixel row.
TEST_F(ShotExportFiles, PdfPageOfAFractionalSizeIsFilled) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm is missing: install poppler-utils to check the PDF export";
    // 3000 x 1001 pixels scale to 1440 x 480.48 points; the page holds whole points.
    const ShotResult<QByteArray> bytes =
        ShotExport::data(QStringList{solidFile("a.png", {3000, 1001}, blue)}, ExportKind::pdf);
    ASSERT_TRUE(bytes.ok());
    const QString pdf = path("fraction.pdf");
    ASSERT_TRUE(fixtures::writeBytes(pdf, bytes.value()));
    // At 72 dpi one pixel is one point. The -singlefile option leaves the page number out of the
    // name, so the result is exactly fraction-page.png.
    const ToolRun render = runTool(QStringLiteral("pdftoppm"),
                                   {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                    QStringLiteral("-singlefile"), pdf, path("fraction-page")});
    ASSERT_EQ(render.exitCode, 0);
    const QImage page(path("fraction-page.png"));
    ASSERT_EQ(page.width(), 1440);
    EXPECT_NEAR(page.height(), 480, 1);
    // Left end, middle and right end of the bottom row; the width asserted above makes 1439 the
    // last column.
    for (int x : {0, 720, 1439}) {
        const QColor edge = page.pixelColor(x, page.height() - 1);
        EXPECT_GE(edge.blue(), 250) << x; // resampling may take a step off pure blue
        EXPECT_LE(edge.red() + edge.green(), 4) << x;
    }
}

// Orientation 6 asks for a quarter turn clockwise, so the stored top half, red, ends up on the
// right and the blue half on the left. The 400 x 300 pixels become an upright 300 x 400 page,
// which is small enough not to be shrunk.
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
    // The colours meet at x = 75, so 140 and 10 lie well inside their halves. JPEG is lossy, hence
    // a threshold instead of an exact colour.
    EXPECT_GT(page.pixelColor(140, 100).red(), 200);
    EXPECT_GT(page.pixelColor(10, 100).blue(), 200);
}

// ---------------------------------------------------------------------------------------------------------------
// Off the main thread

TEST_F(ShotExportFiles, AsyncExportComesBackOnTheMainThread) {
    const QStringList files{solidFile("a.png", {1000, 600}, red), solidFile("b.png", {800, 400}, blue)};
    // Lives on the test's thread, which is where the callback is expected to run.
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
    // Even a request that has nothing to export reports its failure through the callback, so the
    // caller has one path for both outcomes.
    ShotExport::dataAsync(QStringList(), ExportKind::pdf, &context,
                          [&](ShotResult<QByteArray> bytes) { failed = bytes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.has_value(); }, asyncTimeoutMs));
    ASSERT_FALSE(failed->ok());
    EXPECT_EQ(failed->error(), ShotError::unreadable);
}

// Three exports in a row: the second aims at the file that the first one wrote, so their order
// matters.
TEST_F(ShotExportFiles, AsyncExportToFileWritesAtomically) {
    const QStringList files{solidFile("a.png", {30, 20}, red), solidFile("b.png", {10, 10}, blue)};
    const QString target = path("Screenshots.png");
    QObject context;
    std::optional<WriteStatus> status;
    ShotExport::exportToFileAsync(files, ExportKind::vertical, target, &context,
                                  [&](WriteStatus s) { status = std::move(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, asyncTimeoutMs));
    ASSERT_TRUE(status->ok()) << status->description().toStdString();
    // Stacked: the wider image gives the width of 30, and the heights add up to 20 + 10.
    EXPECT_EQ(QImage(target).size(), QSize(30, 30));

    // A failed export leaves the earlier file as it was.
    const QByteArray before = fixtures::readBytes(target);
    // Without the reset the next wait would end at once on the old status, and the checks would
    // see the earlier export.
    status.reset();
    ShotExport::exportToFileAsync(QStringList{path("missing.png")}, ExportKind::vertical, target, &context,
                                  [&](WriteStatus s) { status = std::move(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, asyncTimeoutMs));
    ASSERT_TRUE(status->shotError().has_value());
    EXPECT_EQ(*status->shotError(), ShotError::unreadable);
    EXPECT_EQ(status->description(), QStringLiteral("A screenshot could not be read"));
    // Comparing bytes also catches a rewrite that still decodes to the same size.
    EXPECT_EQ(fixtures::readBytes(target), before);

    // A destination that cannot be written is the file system's failure.
    status.reset();
    // The inputs are the good ones from above, so the missing folder is the only thing that can
    // make this fail.
    ShotExport::exportToFileAsync(files, ExportKind::pdf, path("no-such-folder/x.pdf"), &context,
                                  [&](WriteStatus s) { status = std::move(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, asyncTimeoutMs));
    ASSERT_FALSE(status->ok());
    EXPECT_NE(status->fileFailure(), nullptr);
}
