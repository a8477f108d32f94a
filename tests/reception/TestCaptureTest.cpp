#include "TestCapture.h"
#include "ReceptionFixture.h"

#include <QBuffer>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImageReader>
#include <QPalette>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

namespace {
// Every character of the text laid out in the font gets a real glyph: none is the missing-glyph box.
bool hasEveryGlyph(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        for (const quint32 index : run.glyphIndexes()) {
            if (index == 0)
                return false;
            ++glyphs;
        }
        if (!raw.isValid())
            return false;
    }
    return glyphs > 0;
}

// Near-white pixels in a band of rows inside the card: the white text drawn on the accent colour.
int whitePixels(const QImage &image, int top, int bottom, int left = 50, int right = 670) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 245 && c.green() > 245 && c.blue() > 245)
                ++count;
        }
    return count;
}

QImage decode(const QByteArray &png, QByteArray *format = nullptr) {
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    return reader.read();
}

// Rows of each line's band, from the top: the line boxes end 235, 160 and 95 pixels above the bottom.
constexpr int firstLineTop = 420 - 235 - 48, firstLineBottom = 420 - 235 + 2;
constexpr int readyLineTop = 420 - 160 - 32, readyLineBottom = 420 - 160 + 2;
constexpr int idTop = 420 - 95 - 32, idBottom = 420 - 95 + 2;
} // namespace

TEST(TestCaptureTest, PngDecodesAtTheImageSize) {
    const std::optional<QByteArray> png = TestCapture::png();
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
    QByteArray format;
    const QImage image = decode(*png, &format);
    EXPECT_EQ(format, QByteArray("png"));
    EXPECT_EQ(image.size(), QSize(720, 420));

    const QPalette palette = QGuiApplication::palette();
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), palette.color(QPalette::Window).rgb());
    EXPECT_EQ(image.pixelColor(45, 210).rgb(), palette.color(QPalette::Highlight).rgb());
    // The rounded corner of the card leaves the window colour.
    EXPECT_EQ(image.pixelColor(31, 31).rgb(), palette.color(QPalette::Window).rgb());
}

TEST(TestCaptureTest, EachLineIsDrawnInItsPlace) {
    const QImage image = TestCapture::image(QStringLiteral("0123ABCD"));
    EXPECT_GT(whitePixels(image, firstLineTop, firstLineBottom), 200);
    EXPECT_GT(whitePixels(image, readyLineTop, readyLineBottom), 100);
    EXPECT_GT(whitePixels(image, idTop, idBottom), 50);
    // Nothing white between the lines or below the identifier.
    EXPECT_EQ(whitePixels(image, firstLineBottom + 4, readyLineTop - 4), 0);
    EXPECT_EQ(whitePixels(image, idBottom + 4, 380), 0);
}

TEST(TestCaptureTest, FirstLineIsFixedAndEveryTextHasItsGlyphs) {
    EXPECT_EQ(TestCapture::firstLine, QStringLiteral("Hello Vormelic · 截图接收测试"));
    const QFont bold = TestCapture::font(32, QFont::DemiBold);
    const QFont regular = TestCapture::font(20, QFont::Normal);
    EXPECT_TRUE(hasEveryGlyph(TestCapture::firstLine, bold));
    for (const QString language : {"en-US", "es-ES", "zh-Hans-CN"}) {
        SCOPED_TRACE(language.toStdString());
        LanguageScope scope(language);
        EXPECT_TRUE(hasEveryGlyph(TestCapture::readyLine(), regular));
    }
}

TEST(TestCaptureTest, TheFirstLineIsTheSameInEveryLanguage) {
    QImage english;
    {
        LanguageScope scope(QStringLiteral("en-US"));
        english = TestCapture::image(QStringLiteral("0123ABCD"));
    }
    LanguageScope scope(QStringLiteral("zh-Hans-CN"));
    const QImage chinese = TestCapture::image(QStringLiteral("0123ABCD"));
    EXPECT_EQ(english.copy(0, firstLineTop, 720, firstLineBottom - firstLineTop),
              chinese.copy(0, firstLineTop, 720, firstLineBottom - firstLineTop));
    EXPECT_NE(english.copy(0, readyLineTop, 720, readyLineBottom - readyLineTop),
              chinese.copy(0, readyLineTop, 720, readyLineBottom - readyLineTop));
    EXPECT_GT(whitePixels(chinese, readyLineTop, readyLineBottom), 100);
}

TEST(TestCaptureTest, ReadyLineInTheUsersLanguage) {
    const struct {
        const char *language;
        const char *text;
    } table[] = {{"en-US", "Your screenshot shelf is ready"},
                 {"es-MX", "Tu estante está listo"},
                 {"zh-Hans", "看到这张图，说明接收已经生效"}};
    for (const auto &row : table) {
        LanguageScope scope(QString::fromUtf8(row.language));
        EXPECT_EQ(TestCapture::readyLine(), QString::fromUtf8(row.text)) << row.language;
    }
}

TEST(TestCaptureTest, EveryImageCarriesAFreshIdentifier) {
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}$"));
    const QString a = TestCapture::newIdentifier();
    const QString b = TestCapture::newIdentifier();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);

    const QImage first = decode(*TestCapture::png());
    const QImage second = decode(*TestCapture::png());
    EXPECT_EQ(first.copy(0, 0, 720, idTop - 4), second.copy(0, 0, 720, idTop - 4));
    EXPECT_NE(first.copy(0, idTop, 720, idBottom - idTop), second.copy(0, idTop, 720, idBottom - idTop));
}
