/*
 * Tests the window listing screenshots taken down from the shelf: its cards, footer, menu, drag
 * data and undo. A test fills the shelf and the recent list first, then open() shows the view on
 * that `line` and waits until it is active, so that shortcuts work. Actions go through the cards'
 * buttons or straight to `line`, and the checks read both the widgets and the shelf. Cards come
 * and go as the list changes, so the helpers look them up afresh on each call.
 */
#include "RecentView.h"
#include "RecentCard.h"

#include "WorkflowFixture.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>

#include <memory>

namespace {
class RecentViewTest : public WorkflowFixture {
protected:
    // Without a builder the view receives an empty function and has to fill its menus from the
    // shelf's own operations. The two numbers are the smallest card width and the gap between
    // columns.
    RecentView &open(ShotMenuBuilder builder = {}) {
        view = std::make_unique<RecentView>(*line, RecentColumns{175, 16}, std::move(builder));
        view->resize(660, 470);
        view->show();
        view->activateWindow(); // its shortcut acts in the active window, as for a user
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return *view;
    }
    QString body() const {
        return child<QStackedWidget>(view.get(), "recentBody")->currentWidget()->objectName();
    }
    QString footer() const { return child<QLabel>(view.get(), "footer")->text(); }
    QList<RecentCard *> cards() const {
        return view->findChild<RecentGrid *>(QStringLiteral("recentGrid"))->cards();
    }
    // Names are taken from the tooltips, because the visible text of a long name is shortened.
    QStringList names() const {
        QStringList result;
        for (RecentCard *card : cards())
            result << card->findChild<QLabel *>(QStringLiteral("recentName"))->toolTip();
        return result;
    }
    RecentCard *card(int i) const { return cards().at(i); }
    // The index is the card's present place in the grid: after card 0 is removed, index 0 means
    // the card that followed it.
    QAbstractButton *cardButton(int i, const char *name) const {
        return child<QAbstractButton>(card(i), name);
    }
    std::unique_ptr<RecentView> view;
};
} // namespace

TEST_F(RecentViewTest, AnEmptyListShowsTheEmptyStateAndTheDefaultFooter) {
    // One live card and no recent entries: cards still on the shelf must not appear in this
    // window.
    makeShelf({"a.png"});
    open();
    EXPECT_EQ(body(), QStringLiteral("emptyState"));
    EXPECT_EQ(child<QLabel>(view.get(), "emptyState")->text(), QStringLiteral("Nothing taken down yet"));
    EXPECT_FALSE(child<QAbstractButton>(view.get(), "undoButton")->isEnabled());
    EXPECT_EQ(footer(), QStringLiteral("Pinned screenshots stay on the line."));
    EXPECT_EQ(child<QLabel>(view.get(), "subtitle")->text(),
              QStringLiteral("Up to 50 screenshots · 7 days. Drag out to keep a copy."));
}

TEST_F(RecentViewTest, EntriesFollowTheRecentListNewestFirst) {
    makeShelf({"a.png", "b.png"}, {"r1.png", "r2.png"});
    open();
    EXPECT_EQ(body(), QStringLiteral("recentScroll"));
    EXPECT_EQ(names(), (QStringList{"r1.png", "r2.png"}));
    line->archive(line->liveItems()[1].id, false);
    // The card just taken down goes in front of the older entries.
    EXPECT_EQ(names(), (QStringList{"b.png", "r1.png", "r2.png"}));
}

TEST_F(RecentViewTest, RemovingTheLastEntryShowsTheNoticeAndUndoPutsItBack) {
    makeShelf({"a.png"}, {"r1.png", "r2.png"});
    open();
    // Copied before the removal, because afterwards the first place in the list belongs to another
    // entry.
    const QUrl first = line->recent()[0].url;
    cardButton(0, "removeButton")->click();
    EXPECT_EQ(names(), QStringList{"r2.png"});
    EXPECT_FALSE(QFileInfo::exists(first.toLocalFile())) << "an inbox file goes to the Trash";
    cardButton(0, "removeButton")->click();
    EXPECT_EQ(body(), QStringLiteral("emptyState"));
    EXPECT_EQ(footer(), QStringLiteral("Removed — Undo available for 10 seconds"));
    EXPECT_TRUE(child<QAbstractButton>(view.get(), "undoButton")->isEnabled());
    QTest::keyClick(view->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    // A single undo brings back both removals, in their former order, along with the file.
    EXPECT_EQ(names(), (QStringList{"r1.png", "r2.png"}));
    EXPECT_TRUE(QFileInfo::exists(first.toLocalFile()));
    EXPECT_EQ(footer(), QStringLiteral("Restored"));
}

TEST_F(RecentViewTest, RemovingAnEntryOutsideTheInboxLeavesItsFile) {
    const QString watched = folder.path() + QStringLiteral("/watched");
    // Placed in a folder apart from the inbox, so the entry can be removed from the list while its
    // file has to stay.
    const QUrl outside = makeImage("w.png", QSize(8, 8), watched);
    storeLibrary({}, {shot(outside)});
    makeLine();
    open();
    cardButton(0, "removeButton")->click();
    EXPECT_TRUE(line->recent().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside.toLocalFile()));
}

TEST_F(RecentViewTest, HangAgainRestoresOrShowsTheRefusalInTheFooter) {
    makeShelf({"a.png"}, {"r1.png", "r2.png"});
    open();
    const QUuid r1 = line->recent()[0].id;
    cardButton(0, "hangAgainButton")->click();
    EXPECT_EQ(names(), QStringList{"r2.png"});
    ASSERT_EQ(line->liveItems().size(), 2);
    // The restored card joins the shelf at the end, not at its old place.
    EXPECT_EQ(line->liveItems().last().id, r1);

    // Two live cards now fill the limit of two, and both get pinned, so there is none that could
    // give way to a third.
    line->setMaxItems(2);
    line->togglePin(ids(line->liveItems()));
    cardButton(0, "hangAgainButton")->click();
    EXPECT_EQ(names(), QStringList{"r2.png"});
    EXPECT_EQ(footer(), QStringLiteral("Unpin a screenshot to make room"));
}

TEST_F(RecentViewTest, ColumnsAdaptToTheWidth) {
    const RecentColumns columns{175, 16};
    const struct {
        int width;
        int count;
    } cases[] = {{0, 1}, {175, 1}, {365, 1}, {366, 2}, {557, 3}, {1000, 5}};
    // A count of n needs n × 175 + (n − 1) × 16: two columns need 366, so 365 still gives one;
    // three need 557; five need 939 and six 1130, so 1000 gives five. The count never drops below
    // one, even at width 0.
    for (const auto &c : cases)
        EXPECT_EQ(columns.count(c.width), c.count) << c.width;

    makeShelf({"a.png"}, {"r1.png", "r2.png", "r3.png", "r4.png"});
    open();
    RecentGrid *grid = view->findChild<RecentGrid *>(QStringLiteral("recentGrid"));
    // Width 557 holds exactly three columns, so the fourth card starts the second row and can be
    // compared with the first.
    const QList<QRect> rects = grid->cardRects(557);
    ASSERT_EQ(rects.size(), 4);
    // QRect's right() is the last pixel inside, hence the extra 1: with the first card at 0 to 174
    // and the next at 191, 191 − 174 − 1 is 16.
    EXPECT_EQ(rects[1].left() - rects[0].right() - 1, 16) << "16 between columns";
    EXPECT_EQ(rects[3].top() - rects[0].bottom() - 1, 18) << "18 between rows";
    EXPECT_EQ(rects[3].left(), rects[0].left());
    EXPECT_GE(rects[0].width(), 175);
}

TEST_F(RecentViewTest, DoubleClickPreviewsTheEntryAloneAndASingleClickDoesNothing) {
    makeShelf({"a.png"}, {"r1.png", "r2.png"});
    QList<QList<Pegged>> previews;
    line->onPreview = [&](const QList<Pegged> &cards) { previews << cards; };
    open();
    QWidget *thumbnail = child<QWidget>(card(1), "recentThumbnail");
    // The single click comes first, so that the list of previews is known to be empty before the
    // double click.
    QTest::mouseClick(thumbnail, Qt::LeftButton);
    EXPECT_TRUE(previews.isEmpty());
    QTest::mouseDClick(thumbnail, Qt::LeftButton);
    ASSERT_EQ(previews.size(), 1);
    ASSERT_EQ(previews[0].size(), 1);
    EXPECT_EQ(previews[0][0].id, line->recent()[1].id);
    // Previewing leaves the entries where they are.
    EXPECT_EQ(line->recent().size(), 2);
    EXPECT_EQ(thumbnail->accessibleName(), QStringLiteral("r2.png"));
}

TEST_F(RecentViewTest, ADragCarriesTheFileOrNothingWhenItIsGone) {
    makeShelf({}, {"r1.png"});
    const Pegged entry = line->recent()[0];
    // Asks for the drag's data directly, without a real drag; the test owns the returned object.
    std::unique_ptr<QMimeData> data(RecentView::dragData(entry));
    EXPECT_EQ(data->urls(), QList<QUrl>{entry.url});
    // Deleted behind the shelf's back, so the entry still names a file that no longer exists.
    QFile::remove(entry.url.toLocalFile());
    std::unique_ptr<QMimeData> empty(RecentView::dragData(entry));
    EXPECT_TRUE(empty->urls().isEmpty());
    EXPECT_EQ(line->recent().size(), 1);
}

TEST_F(RecentViewTest, LongNamesAreCutToOneLineWithTheWholeNameAsTooltip) {
    const QString name = QString(120, u'x') + QStringLiteral(".png");
    makeShelf({}, {name});
    open();
    QLabel *label = child<QLabel>(card(0), "recentName");
    EXPECT_EQ(label->toolTip(), name);
    EXPECT_NE(label->text(), name);
    // Measured in the label's own font, so the check holds whatever font the platform picks.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
}

TEST_F(RecentViewTest, TheMenuComesFromTheBuilderOrFromShelfOperations) {
    makeShelf({"a.png"}, {"r1.png"});
    const QUuid id = line->recent()[0].id;
    QList<std::pair<QUuid, WorkflowMenuScope>> asked;
    open([&](QMenu &menu, Line &, const QUuid &shot, WorkflowMenuScope scope) {
        asked << std::pair(shot, scope);
        menu.addAction(QStringLiteral("From the table"));
    });
    QMenu menu;
    // Fills a menu of the test's own, so no popup has to open.
    view->fillMenu(menu, id);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, id);
    EXPECT_EQ(asked[0].second, WorkflowMenuScope::recent);

    // Replaces the view by one without a builder, to reach the fallback menu.
    open();
    QMenu fallback;
    view->fillMenu(fallback, id);
    QStringList titles;
    for (QAction *action : fallback.actions())
        if (!action->isSeparator())
            titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Hang again")));
    for (QAction *action : fallback.actions())
        if (action->text() == QStringLiteral("Hang again"))
            action->trigger();
    EXPECT_TRUE(line->recent().isEmpty());
    // Triggering the action hung r1.png next to a.png, which shows that the fallback entry works
    // and is not just listed.
    EXPECT_EQ(line->liveItems().size(), 2);
}

namespace {
TEST_F(RecentViewTest, UndoKeyWorksAfterTheFocusedTrashButtonWentAwayWithItsCard) {
    makeShelf({"a.png"}, {"r1.png", "r2.png"});
    open();
    QAbstractButton *remove = cardButton(0, "removeButton");
    remove->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(remove, Qt::LeftButton);
    // Carries out pending deletions now, so the button that had the focus is really gone before
    // the key is pressed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(names(), QStringList{"r2.png"});
    // Sent to the window and not to a widget, since the widget that had the focus no longer
    // exists.
    QTest::keyClick(view->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(names(), (QStringList{"r1.png", "r2.png"}));
}
} // namespace
