#include "ReceptionSummary.h"
#include "WindowsFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>

namespace {
using SummaryTest = WindowsFixture;

TEST_F(SummaryTest, FreshStatusShowsOnlyTheFirstImageLine) {
    ReceptionSummary summary(status);
    EXPECT_EQ(summary.shownTexts(), QStringList{"Waiting for your first new image"});
}

TEST_F(SummaryTest, TextsInEachLanguage) {
    struct Case {
        const char *language;
        QString pending;
        QString first;
        QString last;
        QString unavailable;
    };
    const QList<Case> cases{
        {"en-US", "1 new images waiting", "Waiting for your first new image", "Last received",
         "Folder unavailable: Shots"},
        {"es-ES", "1 imágenes nuevas", "Esperando una imagen nueva", "Última recepción",
         "Carpeta no disponible: Shots"},
        {"zh-Hans-CN", "1 张新图片待查看", "等待接收新图片", "最近收到", "文件夹暂不可用：Shots"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        language(c.language);
        ReceptionSummary summary(status);
        status.setPendingCount(1);
        status.setUnavailableFolders({QUrl::fromLocalFile("/tmp/x/Shots/")});
        EXPECT_EQ(summary.shownTexts(), (QStringList{c.pending, c.first, c.unavailable}));

        const QDateTime at(QDate(2026, 3, 1), QTime(9, 41), Qt::UTC);
        status.received(QStringLiteral("Clipboard"), at);
        const QString time = QLocale().toString(at.toLocalTime().time(), QLocale::ShortFormat);
        EXPECT_EQ(summary.shownTexts().value(1), c.last + " " + time + " · Clipboard");

        status.setPendingCount(0);
        status.setUnavailableFolders({});
        status.setLastReceived(std::nullopt);
    }
}

TEST_F(SummaryTest, IssueFollowsTheFirstImageLineAndAnArrivalClearsIt) {
    ReceptionSummary summary(status);
    status.setLastIssue(QStringLiteral("Folder denied"));
    EXPECT_EQ(summary.shownTexts(), (QStringList{"Waiting for your first new image", "Folder denied"}));
    status.received(QStringLiteral("Folder"), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    ASSERT_EQ(summary.shownTexts().size(), 1);
    EXPECT_TRUE(summary.shownTexts().first().startsWith("Last received "));
    EXPECT_TRUE(summary.shownTexts().first().endsWith(" · Folder"));
}

TEST_F(SummaryTest, UnavailableFoldersInOrderAndPendingLineGoesAtZero) {
    ReceptionSummary summary(status);
    status.setPendingCount(3);
    status.setUnavailableFolders({QUrl::fromLocalFile("/a/Beta"), QUrl::fromLocalFile("/a/Alpha")});
    EXPECT_EQ(summary.shownTexts(), (QStringList{"3 new images waiting", "Waiting for your first new image",
                                                 "Folder unavailable: Beta", "Folder unavailable: Alpha"}));
    status.setFolderAvailability(QUrl::fromLocalFile("/a/Beta"), true);
    status.setPendingCount(0);
    EXPECT_EQ(summary.shownTexts(),
              (QStringList{"Waiting for your first new image", "Folder unavailable: Alpha"}));
}
} // namespace

namespace {
TEST_F(SummaryTest, EachLineHasItsSymbol) {
    ReceptionSummary summary(status);
    status.setPendingCount(2);
    status.setUnavailableFolders({QUrl::fromLocalFile("/a/Gone")});
    QList<SymbolLine::Symbol> symbols;
    for (SymbolLine *line : summary.findChildren<SymbolLine *>())
        if (!line->isHidden())
            symbols << line->symbol();
    EXPECT_EQ(symbols, (QList<SymbolLine::Symbol>{SymbolLine::Symbol::tray, SymbolLine::Symbol::photo,
                                                  SymbolLine::Symbol::exclamation}));
}

TEST_F(SummaryTest, EverySymbolPaintsInsideItsSquare) {
    for (const SymbolLine::Symbol symbol :
         {SymbolLine::Symbol::tray, SymbolLine::Symbol::photo, SymbolLine::Symbol::checkmark,
          SymbolLine::Symbol::exclamation, SymbolLine::Symbol::hand, SymbolLine::Symbol::wind}) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintSymbol(painter, symbol, QRectF(8, 8, 16, 16), Qt::black);
        painter.end();
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    ++(QRect(7, 7, 18, 18).contains(x, y) ? inside : outside);
        EXPECT_GT(inside, 10) << int(symbol);
        EXPECT_EQ(outside, 0) << int(symbol);
    }
}
} // namespace

namespace {
TEST_F(SummaryTest, AWrappedLineKeepsItsSymbolBesideItsFirstLine) {
    SymbolLine line(SymbolLine::Symbol::exclamation,
                    QStringLiteral("A reception problem described in many words, so many that the line wraps "
                                   "over several rows of the narrow window"));
    QFont callout = line.font();
    callout.setPointSizeF(callout.pointSizeF() * 1.5); // as a caller styles it after construction
    line.setFont(callout);
    line.resize(180, line.heightForWidth(180) > 0 ? line.heightForWidth(180) : 200);
    line.show();
    QCoreApplication::processEvents();
    QLabel *label = line.label();
    const int lineHeight = label->fontMetrics().height();
    ASSERT_GT(label->height(), 2 * lineHeight) << "the text wraps";
    EXPECT_TRUE(label->alignment() & Qt::AlignTop);
    QWidget *glyph = nullptr;
    for (QWidget *child : line.findChildren<QWidget *>())
        if (child != label)
            glyph = child;
    ASSERT_NE(glyph, nullptr);
    const double glyphCentre = glyph->geometry().center().y();
    const double firstLineCentre =
        label->geometry().top() + label->contentsMargins().top() + lineHeight / 2.0;
    EXPECT_NEAR(glyphCentre, firstLineCentre, 2.0);
}
} // namespace
