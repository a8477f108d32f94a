/*
 * Checks the export from its arithmetic up to finished images: layout and page sizes first, then
 * loading single files, then whole joined PNGs. The layout tests need no files and pin exact
 * numbers; the later ones write small or header-only images to the fixture's folder, call
 * ShotExport and decode what comes back. Placement is judged over the whole canvas by
 * expectPlacement, with single pixels at the edges added where an error of one would matter.
 * Failures are told apart by their ShotError: tooLarge for a joined canvas beyond the limits,
 * unreadable for an image that cannot be used.
 */
#include "ShotExportFixture.h"

#include <QDir>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace exportfixture;

// ---------------------------------------------------------------------------------------------------------------
// Layout and page maths

TEST(ShotExportLayout, WorkedExamples) {
    // Side by side, the widths add up to 1800, the tallest image sets the height, and the second
    // is centred at (600 - 400) / 2 = 100 from the top. Stacked, the roles swap: the heights add
    // up to 1000 and the second starts at x = (1000 - 800) / 2 = 100.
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

// Origins are kept as fractions and not rounded, so whoever draws from a layout has to cope with
// half pixels.
TEST(ShotExportLayout, OddDifferencesGiveHalfPixelOffsets) {
    const QList<QSize> sizes{{10, 10}, {21, 31}, {6, 4}};
    const auto horizontal = ShotExport::joinLayout(sizes, ExportKind::horizontal);
    ASSERT_TRUE(horizontal.ok());
    EXPECT_EQ(horizontal.value().canvas, QSize(37, 31));
    // Heights 10 and 4 centred in 31 give (31 - 10) / 2 = 10.5 and (31 - 4) / 2 = 13.5. The x
    // values are running sums of the widths: 0, 10, 31.
    EXPECT_EQ(horizontal.value().origins, (QList<QPointF>{{0, 10.5}, {10, 0}, {31, 13.5}}));
    const auto vertical = ShotExport::joinLayout(sizes, ExportKind::vertical);
    ASSERT_TRUE(vertical.ok());
    EXPECT_EQ(vertical.value().canvas, QSize(21, 45));
    // The same across the width of 21: (21 - 10) / 2 = 5.5 and (21 - 6) / 2 = 7.5, with y running
    // 0, 10, 41.
    EXPECT_EQ(vertical.value().origins, (QList<QPointF>{{5.5, 0}, {0, 10}, {7.5, 41}}));
}

// Two limits apply to the joined canvas, both inclusive: 32768 pixels along a side and 80,000,000
// pixels in area. Most cases come in pairs, one on the limit and one just past it. The
// single-image entries show that a list of one is held to the same rules.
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
        // A result carries an error only when it failed, so error() is not touched for the allowed
        // cases.
        if (!layout.ok()) {
            EXPECT_EQ(layout.error(), ShotError::tooLarge);
        }
    }
}

// The factor is 1440 divided by the longer side, but at most 1. So 14400 x 100 shrinks by 0.1 to
// 1440 x 10, 1440 x 1440 sits exactly on the limit, and 1 x 1 stays as it is.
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
        // The sizes are floating point, so a factor such as 0.9 need not give an exact 810.
        EXPECT_NEAR(page.width(), c.points.width(), 1e-9) << c.pixels.width();
        EXPECT_NEAR(page.height(), c.points.height(), 1e-9) << c.pixels.width();
    }
}

// A single image obeys the same side and area limits as a canvas. 32768 x 2441 is the largest area
// at full width, since one more row would make 80,019,456 pixels. A side of zero is refused too.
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
    // The last pixel of the image: the picture reaches its far corner at full size.
    EXPECT_EQ(image.value().pixelColor(299, 199), blue);
}

// Loading applies the orientation stored in the file, so callers see upright pixels and the
// exchanged size of 30 x 40.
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
    // A clockwise turn moves stored (x, y) to (29 - y, x), so (27, 20) comes from row 2, which is
    // red, and (2, 20) from row 27, which is blue. Both lie away from the border between the
    // colours, where JPEG would blend them.
    EXPECT_GT(image.value().pixelColor(27, 20).red(), 200);
    EXPECT_GT(image.value().pixelColor(2, 20).blue(), 200);
}

// Qt counts at least four bytes a pixel against its image allocation limit, here about 320 MB.
// That is more than its default allows, so this test depends on SetUpTestSuite having raised the
// limit.
TEST_F(ShotExportFiles, LoadsAnImageAtTheAreaLimit) {
    const QString file = path("wide.png");
    ASSERT_TRUE(fixtures::writeGreyPng(file, {32768, 2441}, 40));
    const ShotResult<QImage> image = ShotExport::loadImage(file);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.value().size(), QSize(32768, 2441));
}

// Different causes, one error: wrong content, no content, forbidden sizes, missing pixel data, no
// such file, and a folder.
TEST_F(ShotExportFiles, BadFilesAreUnreadable) {
    const QString text = path("text.png");
    ASSERT_TRUE(fixtures::writeBytes(text, "this is not an image"));
    const QString empty = path("empty.png");
    ASSERT_TRUE(fixtures::writeBytes(empty, {}));
    // One pixel over the side limit. When a single image is loaded, even an excessive size counts
    // as unreadable; tooLarge is kept for joined canvases.
    const QString tooWide = path("too-wide.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(tooWide, {32769, 1}));
    // Both sides are allowed here, but the area of 80,010,000 pixels is not.
    const QString tooMuch = path("too-much.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(tooMuch, {10000, 8001}));
    const QString zero = path("zero.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(zero, {0, 10}));
    // The size is acceptable, so this file gets past the limits and fails only when its pixels are
    // decoded.
    const QString noPixels = path("no-pixels.png");
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(noPixels, {10, 10}));
    // The name exists and looks like an image, but it cannot be read as a file.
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
    // The second image covers rows 100 to 499 at its left and right ends; one row further up or
    // down is background.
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
    // The second image covers columns 100 to 899, so the columns next to it, 99 and 900, must be
    // white.
    EXPECT_EQ(canvas.pixelColor(99, 600), white);
    EXPECT_EQ(canvas.pixelColor(100, 600), blue);
    EXPECT_EQ(canvas.pixelColor(899, 999), blue);
    EXPECT_EQ(canvas.pixelColor(900, 999), white);
}

// Three of the four images get half-pixel offsets in either direction: side by side 10.5, 13.5 and
// 9.5 in a height of 31, stacked 5.5, 7.5 and 4.5 in a width of 21.
TEST_F(ShotExportFiles, MixedSizesLandInListOrderCentredWithWhiteBetween) {
    const QList<QSize> sizes{{10, 10}, {21, 31}, {6, 4}, {12, 12}};
    const QList<QColor> colors{red, green, blue, QColor(120, 40, 200)};
    QStringList files;
    // The order of this list decides the placement; the file names play no part in what is
    // expected.
    for (qsizetype i = 0; i < sizes.size(); ++i)
        files << solidFile(QStringLiteral("%1.png").arg(i), sizes[i], colors[i]);
    for (ExportKind kind : {ExportKind::horizontal, ExportKind::vertical}) {
        // The expected rectangles come from joinLayout itself, so this shows that the drawing
        // follows the layout. Whether the layout is right is left to the tests of fixed numbers
        // above.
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
    // The format needs an alpha channel, or the transparency would be lost before the file is
    // written.
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString file = path("clear.png");
    ASSERT_TRUE(fixtures::writeImage(file, clear, "png"));
    const ShotResult<QByteArray> bytes =
        ShotExport::data(QStringList{file, solidFile("b.png", {5, 5}, red)}, ExportKind::vertical);
    ASSERT_TRUE(bytes.ok());
    const QImage canvas = decodePng(bytes.value());
    EXPECT_EQ(canvas.pixelColor(10, 10), white);
    // The 5 x 5 image starts below the transparent one, at y = 20, and spans x from 7.5 to 12.5,
    // so (10, 22) is well inside it.
    EXPECT_EQ(canvas.pixelColor(10, 22), red);
}

// The layout has to use the upright size. Going by the stored 40 x 30 would give a canvas of 50 x
// 30 instead.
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
    // The green square is centred in the height of 40, (40 - 10) / 2 = 15, and fills rows 15 to
    // 24; row 10 above it is background.
    EXPECT_EQ(canvas.pixelColor(35, 20), green);
    EXPECT_EQ(canvas.pixelColor(35, 10), white);
}

// The canvas is exactly 80,000,000 pixels. The lower image is two pixels narrower, which puts it
// at x = (10000 - 9998) / 2 = 1.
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
    // Only canvas row 7999 is in this image, so it is addressed as y = 0. The row belongs to the
    // lower, narrower image.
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
    // Each of a, b and c is within the limits by itself; it is joining them that goes too far. The
    // wide one breaks the side limit alone, and a join reports that as tooLarge as well.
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
    // The cases above only hold the name of this file. It has to exist before the loop, or the
    // second case would fail as unreadable.
    ASSERT_TRUE(fixtures::writeHeaderOnlyPng(path("16384.png"), {16384, 10}));
    for (const auto &item : cases) {
        const ShotResult<QByteArray> bytes = ShotExport::data(item.files, item.kind);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error(), ShotError::tooLarge);
    }
    // The same over-wide image in a PDF is an image that cannot be read.
    const ShotResult<QByteArray> pdf = ShotExport::data(QStringList{wide}, ExportKind::pdf);
    // A PDF gives each image its own page, so there is no common canvas that could be too large.
    ASSERT_FALSE(pdf.ok());
    EXPECT_EQ(pdf.error(), ShotError::unreadable);
}

// No images is an error for joined kinds as well, not an empty canvas, and the URL variant refuses
// an empty list too.
TEST_F(ShotExportFiles, EmptyListIsUnreadableForEveryKind) {
    for (ExportKind kind : allExportKinds) {
        const ShotResult<QByteArray> bytes = ShotExport::data(QStringList(), kind);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error(), ShotError::unreadable);
        EXPECT_FALSE(ShotExport::dataForUrls(QList<QUrl>(), kind).ok());
    }
}

// Every bad file is tried in every kind, both before and after a good one. With the good file
// first, the export must give up what it already has instead of returning a partial result.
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

// A single image joined with nothing gives a canvas of its own size, 8 x 6. An https address does
// not name a local file, and it ends in the same error as a file that cannot be read.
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
