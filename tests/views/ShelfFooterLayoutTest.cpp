#include "LanguageScope.h"
#include "ShelfToolbar.h"
#include "ViewFixture.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

// The lower part of the shelf, where a copied card's badge, the toolbar and the message capsule meet the
// panel's bottom edge: in every language and for every card shape nothing covers anything else, and all of
// it lies on the panel.
namespace {
const QString chineseFamily = QStringLiteral("Noto Sans CJK SC");

// The application's font as the program sets it: the UI font for Latin text, Noto Sans CJK after it.
class ProgramFont {
public:
    ProgramFont()
        : m_saved(QGuiApplication::font()) {
        QFont font = m_saved;
        font.setFamilies({QFontInfo(m_saved).family(), chineseFamily});
        QGuiApplication::setFont(font);
    }
    ~ProgramFont() { QGuiApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

struct Shape {
    const char *name;
    QSize image;
};
const Shape shapes[] = {{"wide", QSize(800, 200)}, {"tall", QSize(300, 900)}, {"square", QSize(500, 500)}};
const char *const languages[] = {"en-US", "es-ES", "zh-Hans"};

class ShelfFooterLayoutTest : public ViewFixture {
protected:
    // Four cards of one shape; the one at the rope's lowest point is copied; one card was removed, so undo
    // is offered in every toolbar (the widest they get).
    LineView &shelfWithCopiedCard(const Shape &shape, int width) {
        makeShelf({Qt::red, Qt::green, Qt::blue, Qt::yellow}, shape.image);
        line->discardMany({cardID(3)});
        EXPECT_TRUE(line->canUndo());
        LineView &v = makeView(width);
        line->copy(cardID(1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
        EXPECT_EQ(line->copiedID(), cardID(1));
        return v;
    }
};

std::string text(const QRectF &r) {
    return QStringLiteral("(%1, %2 %3x%4)")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

void expectApart(const QRectF &a, const char *aName, const QRectF &b, const char *bName,
                 const std::string &where) {
    EXPECT_FALSE(a.intersects(b)) << aName << " " << text(a) << " overlaps " << bName << " " << text(b)
                                  << " (" << where << ")";
}

void expectOnPanel(const QRectF &rect, const char *name, double width, const std::string &where) {
    const QRectF panel(0, 0, width, Layout::panelHeight);
    EXPECT_TRUE(panel.contains(rect)) << name << " " << text(rect) << " leaves the panel (" << where << ")";
}
} // namespace

TEST_F(ShelfFooterLayoutTest, BadgeToolbarAndMessageNeverOverlapAndStayOnThePanel) {
    ASSERT_TRUE(QFontDatabase::hasFamily(chineseFamily)) << "fonts-noto-cjk is needed (scripts/setup)";
    const ProgramFont font;
    for (const char *language : languages)
        for (const Shape &shape : shapes)
            for (const int width : {1920, 1024})
                for (const bool several : {false, true}) {
                    const LanguageScope scope(QString::fromLatin1(language));
                    const std::string where = std::string(language) + ", " + shape.name + " cards, " +
                                              std::to_string(width) + " wide, " +
                                              (several ? "two selected" : "one selected");
                    view.reset();
                    line.reset();
                    LineView &v = shelfWithCopiedCard(shape, width);
                    line->select(cardID(1), false, false);
                    if (several)
                        line->select(cardID(2), true, false);
                    line->showKeyboardHintBriefly();
                    v.advance();

                    ASSERT_EQ(v.toolbar()->kind(),
                              several ? ShelfToolbar::Kind::multiple : ShelfToolbar::Kind::single)
                        << where;
                    const QRectF badge = v.copiedBadgeRect(cardID(1));
                    const QRectF toolbar = v.toolbarRect();
                    const QRectF message = v.messageRect();
                    ASSERT_FALSE(badge.isEmpty()) << where;
                    ASSERT_FALSE(toolbar.isEmpty()) << where;
                    ASSERT_FALSE(message.isEmpty()) << where;
                    // The widget is where the layout says, at the size its contents need.
                    EXPECT_EQ(QRectF(v.toolbar()->geometry()), toolbar) << where;

                    expectApart(badge, "badge", toolbar, "toolbar", where);
                    expectApart(badge, "badge", message, "message", where);
                    expectApart(toolbar, "toolbar", message, "message", where);
                    expectOnPanel(badge, "badge", width, where);
                    expectOnPanel(toolbar, "toolbar", width, where);
                    expectOnPanel(message, "message", width, where);
                    // Each still shows on its own: the badge keeps most of it below the card's photo or
                    // on it, never hidden behind the toolbar.
                    EXPECT_GE(toolbar.top(), line->hitRects().value(cardID(1)).bottom() - 8) << where;
                }
}

// What the footer holds in each case: the toolbar shown and the capsule's text.
struct Footer {
    const char *name;
    int selected; // cards selected (0: the undo bar shows)
    bool removal; // a card was removed: its notice shows, and undo is offered
};
const Footer footers[] = {
    {"undo bar and the removal notice", 0, true},
    {"one card's toolbar and the keyboard hint", 1, false},
    {"the selection's toolbar and the removal notice", 2, true},
};
// The least a user sees between the toolbar, the capsule and the panel's bottom edge, and between the
// Select button and the gear (logical pixels).
constexpr double footerGap = 4;
constexpr double buttonsGap = 8;

// The rows of a grab (device pixels) in which anything is painted within the columns of `area` (logical).
QList<int> paintedRows(const QImage &image, const QRectF &area, double ratio) {
    QList<int> rows;
    const int left = int(std::ceil(area.left() * ratio)), right = int(std::floor(area.right() * ratio)) - 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, left); x <= std::min(right, image.width() - 1); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                rows << y;
                break;
            }
    return rows;
}

// The longest run of unpainted rows between device rows `from` and `to` (exclusive).
int clearRowsBetween(const QList<int> &painted, int from, int to) {
    int run = 0, best = 0;
    for (int y = from + 1; y < to; ++y) {
        run = painted.contains(y) ? 0 : run + 1;
        best = std::max(best, run);
    }
    return best;
}

// The footer and the two buttons at the top right, in every language, at this test's pixel density (the
// suite runs at scale 1 and again at scale 2): the toolbar, the capsule and the panel's bottom edge keep a
// visible gap between them, and Select keeps clear of the gear.
TEST_F(ShelfFooterLayoutTest, FooterAndButtonsKeepVisibleGapsInEveryLanguage) {
    ASSERT_TRUE(QFontDatabase::hasFamily(chineseFamily)) << "fonts-noto-cjk is needed (scripts/setup)";
    const ProgramFont font;
    for (const char *language : languages)
        for (const Footer &footer : footers)
            for (const int width : {1920, 1024}) {
                const LanguageScope scope(QString::fromLatin1(language));
                view.reset();
                line.reset();
                makeShelf({Qt::red, Qt::green, Qt::blue, Qt::yellow}, shapes[2].image);
                if (footer.removal)
                    line->discardMany({cardID(3)});
                LineView &v = makeView(width);
                const double ratio = v.devicePixelRatioF();
                const std::string where = std::string(language) + ", " + footer.name + ", " +
                                          std::to_string(width) + " wide, scale " + std::to_string(ratio);
                for (int i = 0; i < footer.selected; ++i)
                    line->select(cardID(i), i > 0, false);
                if (!footer.removal) {
                    defaults.remove(QStringLiteral("keyboardHintSeenV2")); // a first time
                    line->showKeyboardHintBriefly();
                }
                v.advance();

                const QRectF toolbar = v.toolbarRect();
                const QRectF message = v.messageRect();
                ASSERT_FALSE(toolbar.isEmpty()) << where;
                ASSERT_FALSE(message.isEmpty()) << where;
                EXPECT_GE(message.top() - toolbar.bottom(), footerGap) << where;
                EXPECT_LE(message.bottom(), Layout::panelHeight - footerGap) << where;
                double cardsBottom = 0;
                for (const QRectF &card : line->hitRects())
                    cardsBottom = std::max(cardsBottom, card.bottom());
                EXPECT_GE(toolbar.top(), cardsBottom - 8) << where;

                const QRectF select = v.selectButtonRect(), gear = v.settingsButtonRect();
                EXPECT_GE(gear.left() - select.right(), buttonsGap) << where;

                // What is painted: between the toolbar and the capsule, and below the capsule, whole rows
                // of nothing (less one for the capsules' soft edges).
                const QImage shot = grabView();
                ASSERT_EQ(shot.height(), qRound(Layout::panelHeight * ratio)) << where;
                const int wanted = int(std::floor((footerGap - 1) * ratio));
                const int messageBottom = int(std::floor(message.bottom() * ratio));
                EXPECT_GE(
                    clearRowsBetween(paintedRows(shot, message, ratio), messageBottom - 1, shot.height()),
                    wanted)
                    << where;
                // Where the toolbar is above the capsule (a card's toolbar may stand beside it).
                const QRectF columns = message.intersected(toolbar.adjusted(0, -1000, 0, 1000));
                if (!columns.isEmpty()) {
                    const int toolbarBottom = int(std::floor(toolbar.bottom() * ratio));
                    const int messageTop = int(std::ceil(message.top() * ratio));
                    EXPECT_GE(clearRowsBetween(paintedRows(shot, columns, ratio), toolbarBottom - 1,
                                               messageTop + 1),
                              wanted)
                        << where;
                }
                // Between the buttons, columns of nothing.
                int clearColumns = 0;
                for (int x = int(select.right() * ratio) - 1; x <= int(gear.left() * ratio) + 1; ++x) {
                    bool painted = false;
                    for (int y = int(select.top() * ratio); y < int(select.bottom() * ratio); ++y)
                        painted = painted || qAlpha(shot.pixel(x, y)) > 0;
                    clearColumns += !painted;
                }
                EXPECT_GE(clearColumns, int((buttonsGap - 2) * ratio)) << where;
            }
}

TEST_F(ShelfFooterLayoutTest, WithRoomToSpareEverythingRestsWhereItBelongs) {
    const ProgramFont font;
    const LanguageScope scope(QStringLiteral("en-US"));
    LineView &v = shelfWithCopiedCard(shapes[0], 1920);
    line->select(cardID(1), false, false);
    // Once the copy's notice is gone, the toolbar is back at its own height.
    time.advance(3.1);
    v.advance();
    ASSERT_TRUE(v.messageRect().isEmpty());
    EXPECT_NEAR(v.toolbarRect().center().y(), LineView::toolbarCentreY, 0.5);
    // A notice in a Latin script rests just above the panel's bottom edge, with room to spare below it; the
    // toolbar (here the undo bar) makes room.
    line->clearSelection();
    line->notify(QStringLiteral("Copied"), 3);
    v.advance();
    EXPECT_NEAR(v.messageRect().bottom(), Layout::panelHeight - LineView::footerEdgeRoom, 1e-9);
    EXPECT_LE(v.messageRect().center().y(), LineView::messageCentreY);
    EXPECT_LE(v.toolbarRect().bottom(), v.messageRect().top() - LineView::stackGap);
}

TEST_F(ShelfFooterLayoutTest, TheFooterStacksUpFromThePanelsEdgeOnlyWhenItMust) {
    const double floor = Layout::panelHeight - LineView::footerEdgeRoom;
    // Room for both at their own places.
    LineView::FooterPlacement both = LineView::footerPlacement(20, 8);
    EXPECT_EQ(both.toolbarCentreY, 180);
    EXPECT_EQ(both.messageCentreY, 202);
    // A taller message rests on the footer's floor, short of the panel's edge; the toolbar above it, with
    // the gap.
    both = LineView::footerPlacement(20, 12);
    EXPECT_EQ(both.messageCentreY, floor - 6);
    EXPECT_EQ(both.toolbarCentreY, 180);
    both = LineView::footerPlacement(32, 19);
    EXPECT_EQ(both.messageCentreY, floor - 9.5);
    EXPECT_EQ(both.toolbarCentreY + 16, floor - 19 - LineView::stackGap);
    // Without a message the toolbar keeps its place, or rests on the floor when taller than its room.
    EXPECT_EQ(LineView::footerPlacement(32, 0).toolbarCentreY, 180);
    EXPECT_EQ(LineView::footerPlacement(70, 0).toolbarCentreY, floor - 35);
}

TEST(ShelfTextHeight, ChineseSetInTheFallbackFontStandsTallerThanTheLatinMetrics) {
    if (!QFontDatabase::hasFamily(chineseFamily))
        GTEST_SKIP() << "no Noto Sans CJK";
    const ProgramFont font;
    const QFont small = ShelfStyle::font(10, QFont::Normal);
    const double latin = ShelfStyle::lineHeight(small, QStringLiteral("Arrows select"));
    const double chinese = ShelfStyle::lineHeight(small, QStringLiteral("方向键选图 · 空格预览"));
    EXPECT_GE(latin, QFontMetricsF(small).height() - 1e-9);
    EXPECT_GT(chinese, latin + 1);
}
