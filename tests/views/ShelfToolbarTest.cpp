#include "ActionFixture.h"
#include "LanguageScope.h"

#include "LineView.h"
#include "Motion.h"
#include "ShelfToolbar.h"
#include "ToolbarButton.h"

#include "Glyphs.h"

#include <QEnterEvent>
#include <QMenu>
#include <QTest>

namespace {
class ShelfToolbarTest : public ActionFixture {
protected:
    ShelfToolbarTest() { Motion::setReducedOverride(true); }
    ~ShelfToolbarTest() override { Motion::setReducedOverride(std::nullopt); }

    LineView &makeView(int width = 1000) {
        view = std::make_unique<LineView>(*line, &time);
        view->setReduceMotion(true);
        view->resize(width, int(Layout::panelHeight));
        view->show();
        return *view;
    }
    ShelfToolbar &toolbar() const { return *view->toolbar(); }
    ToolbarButton *button(const char *name) const { return toolbar().button(QString::fromLatin1(name)); }
    void click(const char *name) {
        ToolbarButton *b = button(name);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QStringList buttonNames() const { return toolbar().buttonNames(); }
    void hover(const QString &name) { line->updateHover(line->hitRects().value(id(name)).center(), false); }
    void selectInOrder(const QStringList &names) {
        for (const QString &name : names)
            line->select(id(name), true, false);
    }

    std::unique_ptr<LineView> view;
};
} // namespace

TEST_F(ShelfToolbarTest, TheToolbarFollowsSelectionHoverAndUndo) {
    makeActionShelf();
    LineView &v = makeView();
    EXPECT_EQ(toolbar().kind(), ShelfToolbar::Kind::none);
    EXPECT_FALSE(toolbar().isVisible());
    EXPECT_EQ(line->actionRect(), QRectF());

    hover("b"); // no selection: the hovered card's toolbar, without a clear button
    EXPECT_EQ(toolbar().kind(), ShelfToolbar::Kind::single);
    EXPECT_EQ(buttonNames(), (QStringList{"preview", "markup", "pin", "more"}));
    EXPECT_EQ(v.toolbarRect().center().x(), std::round(v.actionCenter(id("b"))));

    line->select(id("c"), false, false); // one selected card wins over the hovered one
    EXPECT_EQ(toolbar().kind(), ShelfToolbar::Kind::single);
    EXPECT_EQ(buttonNames(), (QStringList{"preview", "markup", "pin", "more", "clear"}));
    EXPECT_NEAR(v.toolbarRect().center().x(), line->hitRects().value(id("c")).center().x(), 0.5);

    line->select(id("a"), true, false); // a second card: the multi-selection toolbar in the middle
    EXPECT_EQ(toolbar().kind(), ShelfToolbar::Kind::multiple);
    EXPECT_NEAR(v.toolbarRect().center().x(), 500, 0.5);
    EXPECT_TRUE(toolbar().isVisible());

    line->clearSelection();
    line->updateHover(std::nullopt, false);
    time.advance(Line::hoverExitDelay + 0.01);
    line->discardMany({id("w")}); // nothing selected or hovered, but an undo is available
    EXPECT_EQ(toolbar().kind(), ShelfToolbar::Kind::undo);
    EXPECT_EQ(toolbar().labelText("undoNote"), QStringLiteral("Undo available"));
    EXPECT_NEAR(v.toolbarRect().center().x(), 500, 0.5);
    click("undo");
    EXPECT_EQ(namesOf(line->liveItems()), (QStringList{"a", "b", "c", "w"}));
    EXPECT_EQ(toolbar().kind(), ShelfToolbar::Kind::none);
    EXPECT_EQ(line->actionRect(), QRectF());
}

TEST_F(ShelfToolbarTest, TheToolbarsRectangleIsReportedWhereItSits) {
    makeActionShelf();
    LineView &v = makeView();
    selectInOrder({"a", "b"});
    const QRectF rect = line->actionRect();
    ASSERT_FALSE(rect.isEmpty());
    EXPECT_EQ(rect, v.toolbarRect());
    EXPECT_EQ(QRectF(toolbar().geometry()), rect);
    EXPECT_EQ(rect.size(), QSizeF(toolbar().sizeHint()));
    EXPECT_NEAR(rect.center().y(), LineView::toolbarCentreY, 0.5);
    line->setRevealed(false); // retracted: everything 222 up
    EXPECT_EQ(line->actionRect(), rect.translated(0, -LineView::slideDistance));
    EXPECT_EQ(QRectF(toolbar().geometry()), line->actionRect());
}

TEST_F(ShelfToolbarTest, ACardsToolbarKeepsItsDistanceFromTheEdges) {
    makeActionShelf();
    LineView &v = makeView(500); // four cards need 796: the shelf scrolls
    line->select(id("a"), false, false);
    EXPECT_EQ(v.actionCenter(id("a")), 137);
    v.scrollTo(v.maximumScroll());
    EXPECT_EQ(v.actionCenter(id("a")), LineView::toolbarEdgeRoom);
    EXPECT_NEAR(line->actionRect().center().x(), 130, 0.5);
    v.scrollTo(0);
    EXPECT_EQ(v.actionCenter(id("w")), 500 - LineView::toolbarEdgeRoom);
    EXPECT_EQ(v.actionCenter(QUuid::createUuid()), 250); // no rectangle: the middle
    v.resize(200, int(Layout::panelHeight));
    EXPECT_EQ(v.actionCenter(id("a")), LineView::toolbarEdgeRoom); // too narrow: 130 wins
}

TEST_F(ShelfToolbarTest, TheMultiSelectionToolbarActsOnTheCardsInClickOrder) {
    Line &l = makeActionShelf();
    makeView();
    selectInOrder({"c", "a", "b"});
    EXPECT_EQ(buttonNames(), (QStringList{"clear", "copy", "text", "preview", "export", "pin", "remove"}));
    EXPECT_EQ(toolbar().labelText("count"), QStringLiteral("3 selected"));
    EXPECT_EQ(button("copy")->text(), QStringLiteral("Copy 3"));
    EXPECT_EQ(button("text")->text(), QStringLiteral("Text 3"));
    EXPECT_EQ(button("export")->text(), QStringLiteral("Export 3"));
    EXPECT_EQ(button("remove")->text(), QStringLiteral("Remove 3"));
    EXPECT_EQ(button("pin")->toolTip(), QStringLiteral("Pin / Unpin"));
    EXPECT_EQ(button("pin")->glyph(), &Glyphs::pin);

    QStringList previewed;
    std::optional<std::pair<QStringList, ExportKind>> exported;
    l.onPreview = [&](const QList<Pegged> &cards) { previewed = namesOf(cards); };
    l.onExport = [&](const QList<Pegged> &cards, ExportKind kind) { exported = {namesOf(cards), kind}; };
    click("preview");
    EXPECT_EQ(previewed, (QStringList{"c", "a", "b"}));
    QMenu *menu = button("export")->openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("PDF document"));
    menu->actions()[0]->trigger();
    menu->close();
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->first, (QStringList{"c", "a", "b"}));
    EXPECT_EQ(exported->second, ExportKind::horizontal);
    click("copy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.isCopying(); }, 30000));
    EXPECT_EQ(pasteboard.items().size(), 3);
    EXPECT_EQ(l.copiedID(), id("c"));
    click("text");
    ASSERT_EQ(recognizer.requests.size(), 1);
    EXPECT_EQ(recognizer.requests[0].first().fileName(), QStringLiteral("c.png"));
    EXPECT_FALSE(button("text")->isEnabled()); // while the recognition runs
    recognizer.finish(QStringLiteral("x"));
    EXPECT_TRUE(button("text")->isEnabled());
    click("pin");
    EXPECT_TRUE(l.liveItems()[0].pinned && l.liveItems()[1].pinned && l.liveItems()[2].pinned);
    EXPECT_FALSE(l.liveItems()[3].pinned);
    click("remove");
    EXPECT_EQ(namesOf(l.liveItems()), QStringList{"w"});
    EXPECT_TRUE(l.canUndo());
}

TEST_F(ShelfToolbarTest, CompareShowsForExactlyTwoCardsAndUndoWhileItIsAvailable) {
    Line &l = makeActionShelf();
    makeView();
    selectInOrder({"b", "a"});
    EXPECT_EQ(buttonNames(),
              (QStringList{"clear", "copy", "text", "preview", "compare", "export", "pin", "remove"}));
    QStringList compared;
    l.onCompare = [&](const QList<Pegged> &cards) { compared = namesOf(cards); };
    click("compare");
    EXPECT_EQ(compared, (QStringList{"b", "a"}));
    l.discardMany({id("w")});
    EXPECT_EQ(buttonNames().last(), QStringLiteral("undo"));
    EXPECT_EQ(button("undo")->toolTip(), QStringLiteral("Undo"));
    click("undo");
    EXPECT_EQ(l.liveItems().size(), 4);
    EXPECT_EQ(button("undo"), nullptr);
    click("clear");
    EXPECT_TRUE(l.selection().isEmpty());
}

TEST_F(ShelfToolbarTest, TheTextButtonIsOffWhileARecognitionStartedElsewhereRuns) {
    Line &l = makeActionShelf();
    makeView();
    l.copyText({l.liveItems()[3]});
    selectInOrder({"a", "b"});
    EXPECT_FALSE(button("text")->isEnabled());
    recognizer.finish(QStringLiteral("x"));
    EXPECT_TRUE(button("text")->isEnabled());
}

TEST_F(ShelfToolbarTest, TheOneCardToolbarForAPinnedCard) {
    Line &l = makeActionShelf(/*pinnedA=*/true);
    makeView();
    l.select(id("a"), false, false);
    ToolbarButton *pin = button("pin");
    EXPECT_EQ(pin->glyph(), &Glyphs::pinSlash);
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Unpin · Ctrl+Shift+P"));
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Unpin"));
    EXPECT_EQ(button("markup")->toolTip(), QStringLiteral("Markup · Ctrl+E"));
    EXPECT_EQ(button("markup")->accessibleName(), QStringLiteral("Markup"));
    EXPECT_EQ(button("preview")->toolTip(), QStringLiteral("Double-click or Space"));
    EXPECT_EQ(button("more")->toolTip(), QStringLiteral("More"));
    EXPECT_EQ(button("clear")->accessibleName(), QStringLiteral("Clear selection"));

    click("pin");
    EXPECT_FALSE(l.liveItems()[0].pinned);
    EXPECT_EQ(button("pin")->glyph(), &Glyphs::pin); // redrawn for the card's new copy
    EXPECT_EQ(button("pin")->toolTip(), QStringLiteral("Pin · Ctrl+Shift+P"));
}

TEST_F(ShelfToolbarTest, TheOneCardToolbarsButtonsAct) {
    Line &l = makeActionShelf();
    makeView();
    hover("b");
    QStringList previewed;
    l.onPreview = [&](const QList<Pegged> &cards) { previewed = namesOf(cards); };
    click("preview");
    EXPECT_EQ(previewed, QStringList{"b"});
    click("markup");
    EXPECT_EQ(markupEditor.edited, QList<QUrl>{l.liveItems()[1].url});
    QMenu *menu = button("more")->openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction *item : menu->actions())
        if (!item->isSeparator())
            titles << item->text();
    EXPECT_EQ(titles.first(), QStringLiteral("Preview"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Save to Desktop")));
    for (QAction *item : menu->actions())
        if (item->text() == QStringLiteral("Take down to Recent"))
            item->trigger();
    menu->close();
    EXPECT_EQ(namesOf(l.recent()).first(), QStringLiteral("b"));
}

TEST_F(ShelfToolbarTest, ThePointerOnTheToolbarIsReportedAndSoIsItsDisappearance) {
    Line &l = makeActionShelf();
    makeView();
    QList<bool> reports;
    l.onToolbarInteraction = [&](bool on) { reports << on; };
    selectInOrder({"a", "b"});
    const QPointF inside = QRectF(toolbar().rect()).center();
    QEnterEvent enter(inside, toolbar().mapToGlobal(inside), toolbar().mapToGlobal(inside));
    QApplication::sendEvent(&toolbar(), &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&toolbar(), &leave);
    EXPECT_EQ(reports, (QList<bool>{true, false}));

    QApplication::sendEvent(&toolbar(), &enter);
    l.select(id("c"), true, false); // still a toolbar: nothing to report
    EXPECT_EQ(reports, (QList<bool>{true, false, true}));
    l.clearSelection(); // cleared from the keyboard while the pointer rests on the toolbar
    EXPECT_EQ(reports, (QList<bool>{true, false, true, false}));
    EXPECT_FALSE(toolbar().isVisible());
}

TEST_F(ShelfToolbarTest, TheToolbarsSpeakSpanishAndChinese) {
    makeActionShelf();
    makeView();
    {
        LanguageScope spanish(QStringLiteral("es-MX"));
        selectInOrder({"a", "b"});
        EXPECT_EQ(toolbar().labelText("count"), QStringLiteral("2 seleccionadas"));
        EXPECT_EQ(toolbar().labelText("orderNote"), QStringLiteral("Orden numérico"));
        EXPECT_EQ(button("copy")->text(), QStringLiteral("Copiar 2"));
        EXPECT_EQ(button("remove")->text(), QStringLiteral("Quitar 2"));
        EXPECT_EQ(button("compare")->text(), QStringLiteral("Comparar"));
        EXPECT_EQ(button("clear")->toolTip(), QStringLiteral("Cancelar selección"));
    }
    line->clearSelection();
    LanguageScope chinese(QStringLiteral("zh-Hans"));
    selectInOrder({"a", "b", "c"});
    EXPECT_EQ(toolbar().labelText("count"), QStringLiteral("已选 3 张"));
    EXPECT_EQ(toolbar().labelText("orderNote"), QStringLiteral("按编号输出"));
    EXPECT_EQ(button("copy")->text(), QStringLiteral("复制 3 张"));
    EXPECT_EQ(button("text")->text(), QStringLiteral("识字 3 张"));
    EXPECT_EQ(button("export")->text(), QStringLiteral("导出 3 张"));
    EXPECT_EQ(button("remove")->text(), QStringLiteral("移除 3 张"));
    EXPECT_EQ(button("preview")->text(), QStringLiteral("预览"));
    EXPECT_EQ(button("pin")->toolTip(), QStringLiteral("固定 / 取消固定"));
    line->clearSelection();
    line->select(id("a"), false, false);
    EXPECT_EQ(button("pin")->toolTip(), QStringLiteral("固定 · Ctrl+Shift+P"));
    EXPECT_EQ(button("more")->accessibleName(), QStringLiteral("更多"));
    EXPECT_EQ(button("markup")->toolTip(), QStringLiteral("标注 · Ctrl+E"));
}
