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
    // A notice in a Latin script rests at its own height too; the toolbar (here the undo bar) makes room.
    line->clearSelection();
    line->notify(QStringLiteral("Copied"), 3);
    v.advance();
    EXPECT_NEAR(v.messageRect().center().y(), LineView::messageCentreY, 1e-9);
}

TEST_F(ShelfFooterLayoutTest, TheFooterStacksUpFromThePanelsEdgeOnlyWhenItMust) {
    // Room for both at their own places.
    LineView::FooterPlacement both = LineView::footerPlacement(20, 12);
    EXPECT_EQ(both.toolbarCentreY, 180);
    EXPECT_EQ(both.messageCentreY, 202);
    // A tall message sits on the panel's edge; the toolbar above it, with the gap.
    both = LineView::footerPlacement(32, 19);
    EXPECT_EQ(both.messageCentreY, Layout::panelHeight - 9.5);
    EXPECT_EQ(both.toolbarCentreY + 16, Layout::panelHeight - 19 - LineView::stackGap);
    // Without a message the toolbar keeps its place, or sits on the edge when taller than its room.
    EXPECT_EQ(LineView::footerPlacement(32, 0).toolbarCentreY, 180);
    EXPECT_EQ(LineView::footerPlacement(70, 0).toolbarCentreY, Layout::panelHeight - 35);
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
