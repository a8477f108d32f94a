#include "ActionFixture.h"
#include "LanguageScope.h"

#include "ScreenshotActions.h"

#include <QMenu>
#include <QStandardPaths>
#include <QTest>

namespace {
using A = ScreenshotAction;
using Scope = ScreenshotActions::Scope;

class ScreenshotActionsTest : public ActionFixture {
protected:
    ScreenshotActions actions(const QStringList &names, Scope scope = Scope::shelf) {
        return ScreenshotActions(*line, idList(names), scope);
    }
    // The actions enabled for these cards, by raw value.
    QStringList enabledFor(const QStringList &names) {
        const ScreenshotActions table = actions(names);
        QStringList on;
        for (A action : allScreenshotActions())
            if (table.enabled(action))
                on << rawValue(action);
        return on;
    }
    // The entries written out: raw values, "Export" and "-".
    QString entriesOf(const ScreenshotActions &table) {
        QStringList words;
        for (const ScreenshotMenuEntry &entry : table.entries()) {
            switch (entry.kind) {
            case ScreenshotMenuEntry::Kind::action:
                words << rawValue(entry.action);
                break;
            case ScreenshotMenuEntry::Kind::exportMenu:
                words << QStringLiteral("Export");
                break;
            case ScreenshotMenuEntry::Kind::separator:
                words << QStringLiteral("-");
                break;
            }
        }
        return words.join(u' ');
    }
};

struct EnablingCase {
    const char *cards; // base names, space separated; "?" names nothing
    const char *enabled;
};

// With no undo available, on a shelf of inbox cards a, b, c, the watched-folder card w and the Recent
// entry r.
const EnablingCase enablingCases[] = {
    {"", ""},
    {"?", ""},
    {"a ?", ""},
    {"a",
     "preview copy copyText markup pin openExternally reveal saveDesktop takeDown remove moveLeft moveRight"},
    {"w", "preview copy copyText markup pin openExternally reveal takeDown remove trash moveLeft moveRight"},
    {"a b", "preview copy copyText pin compare takeDown remove moveLeft moveRight"},
    {"a b c", "preview copy copyText pin takeDown remove moveLeft moveRight"},
    {"r", "preview copy copyText markup openExternally reveal restore remove"},
    {"a r", "preview copy copyText compare remove"},
};
} // namespace

TEST_F(ScreenshotActionsTest, EnablingFollowsTheCardsAndWhereTheyAre) {
    makeActionShelf();
    for (const EnablingCase &c : enablingCases) {
        const QStringList names = QString::fromUtf8(c.cards).split(u' ', Qt::SkipEmptyParts);
        EXPECT_EQ(enabledFor(names).join(u' '), QString::fromUtf8(c.enabled)) << "cards: " << c.cards;
    }
}

TEST_F(ScreenshotActionsTest, UndoIsEnabledByTheModelAloneEvenWithNoCards) {
    Line &l = makeActionShelf();
    EXPECT_FALSE(actions({}).enabled(A::undo));
    l.discardMany({id("b")});
    ASSERT_TRUE(l.canUndo());
    EXPECT_EQ(enabledFor({}), QStringList{"undo"});
    EXPECT_EQ(enabledFor({"?"}), QStringList{"undo"});
}

TEST_F(ScreenshotActionsTest, AFallingCardIsNotFoundSoItsActionsAreOff) {
    Line &l = makeActionShelf();
    const QUuid b = id("b");
    l.discardMany({b});
    ASSERT_TRUE(l.items().size() == 4 && l.items()[1].falling); // still playing its fall
    const ScreenshotActions table(l, {b}, Scope::shelf);
    EXPECT_TRUE(table.shots().isEmpty());
    EXPECT_EQ(enabledFor({"b"}), QStringList{"undo"});
}

TEST_F(ScreenshotActionsTest, RunningTextRecognitionTurnsCopyTextOffForEveryCard) {
    Line &l = makeActionShelf();
    l.copyText({l.liveItems()[0]});
    ASSERT_FALSE(l.recognizing().isEmpty());
    EXPECT_FALSE(actions({"b"}).enabled(A::copyText));
    EXPECT_FALSE(actions({"r"}).enabled(A::copyText));
    recognizer.finish(QStringLiteral("x"));
    EXPECT_TRUE(actions({"b"}).enabled(A::copyText));
}

TEST_F(ScreenshotActionsTest, MovingIsOffWhileTheShelfIsBeingReordered) {
    Line &l = makeActionShelf();
    ASSERT_FALSE(l.beginShelfDrag(id("c")).isEmpty());
    EXPECT_FALSE(actions({"a"}).enabled(A::moveLeft));
    EXPECT_FALSE(actions({"a"}).enabled(A::moveRight));
    l.endShelfDrag(true);
    EXPECT_TRUE(actions({"a"}).enabled(A::moveRight));
}

TEST_F(ScreenshotActionsTest, ShotsFollowTheIdentifiersOrderAndDropUnknownOnes) {
    makeActionShelf();
    EXPECT_EQ(namesOf(actions({"r", "?", "c", "a"}).shots()), (QStringList{"r", "c", "a"}));
}

TEST_F(ScreenshotActionsTest, PinReadsUnpinOnlyWhenEveryCardIsPinned) {
    makeActionShelf(/*pinnedA=*/true);
    EXPECT_EQ(actions({"a"}).title(A::pin), QStringLiteral("Unpin"));
    EXPECT_EQ(actions({"a", "b"}).title(A::pin), QStringLiteral("Pin"));
    EXPECT_EQ(actions({}).title(A::pin), QStringLiteral("Pin"));
    EXPECT_EQ(actions({"a"}).title(A::copy), QStringLiteral("Copy image"));
    LanguageScope chinese(QStringLiteral("zh-Hans"));
    EXPECT_EQ(actions({"a"}).title(A::pin), QStringLiteral("取消固定"));
}

TEST_F(ScreenshotActionsTest, PerformReachesTheShelfModel) {
    Line &l = makeActionShelf();
    QStringList previewed, compared;
    l.onPreview = [&](const QList<Pegged> &cards) { previewed = namesOf(cards); };
    l.onCompare = [&](const QList<Pegged> &cards) { compared = namesOf(cards); };

    actions({"c", "a"}).perform(A::preview);
    EXPECT_EQ(previewed, (QStringList{"c", "a"}));
    actions({"b", "a"}).perform(A::compare);
    EXPECT_EQ(compared, (QStringList{"b", "a"}));
    actions({"a", "b"}).perform(A::copy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.isCopying(); }, 30000));
    EXPECT_EQ(pasteboard.items().size(), 2);
    actions({"b"}).perform(A::copyText);
    ASSERT_EQ(recognizer.requests.size(), 1);
    EXPECT_EQ(recognizer.requests[0], QList<QUrl>{l.liveItems()[1].url});
    recognizer.finish(QStringLiteral("t"));
    actions({"a"}).perform(A::markup);
    EXPECT_EQ(markupEditor.edited, QList<QUrl>{l.liveItems()[0].url});
    actions({"w"}).perform(A::openExternally);
    actions({"r"}).perform(A::reveal);
    EXPECT_EQ(workspace.opened, QList<QUrl>{l.liveItems()[3].url});
    EXPECT_EQ(workspace.revealed, QList<QUrl>{l.recent()[0].url});
    actions({"a", "b"}).perform(A::pin);
    EXPECT_TRUE(l.liveItems()[0].pinned && l.liveItems()[1].pinned);
    actions({"c"}).perform(A::moveLeft);
    EXPECT_EQ(namesOf(l.liveItems()), (QStringList{"a", "c", "b", "w"}));
    actions({"a"}).perform(A::moveRight);
    EXPECT_EQ(namesOf(l.liveItems()), (QStringList{"c", "a", "b", "w"}));
    actions({}).perform(A::undo);
    EXPECT_EQ(namesOf(l.liveItems()), (QStringList{"a", "c", "b", "w"}));
}

TEST_F(ScreenshotActionsTest, TakeDownRestoreAndTrashGoThroughTheModel) {
    Line &l = makeActionShelf();
    actions({"b", "c"}).perform(A::takeDown);
    EXPECT_EQ(namesOf(l.liveItems()), (QStringList{"a", "w"}));
    EXPECT_EQ(namesOf(l.recent()), (QStringList{"c", "b", "r"})); // each to the front, in order
    actions({"r", "b"}).perform(A::restore);
    EXPECT_EQ(namesOf(l.liveItems()), (QStringList{"a", "w", "r", "b"}));
    const QString watched = l.liveItems()[1].url.toLocalFile();
    actions({"w"}).perform(A::trash);
    EXPECT_FALSE(QFile::exists(watched));
    EXPECT_TRUE(QFile::exists(trashFolder() + QStringLiteral("/w.png")));
    EXPECT_TRUE(l.canUndo());
}

TEST_F(ScreenshotActionsTest, RemoveTakesEachCardWithUndoAndTrashesOnlyInboxFiles) {
    Line &l = makeActionShelf();
    const QString recentFile = l.recent()[0].url.toLocalFile();
    const QString watchedFile = l.liveItems()[3].url.toLocalFile();
    actions({"r", "w", "a"}).perform(A::remove);
    EXPECT_EQ(namesOf(l.liveItems()), (QStringList{"b", "c"}));
    EXPECT_TRUE(l.recent().isEmpty());
    EXPECT_FALSE(QFile::exists(recentFile)); // an inbox file goes to the Trash
    EXPECT_TRUE(QFile::exists(watchedFile)); // a watched folder's file stays
    EXPECT_TRUE(l.canUndo());
    l.undo();
    EXPECT_EQ(namesOf(l.recent()), QStringList{"r"});
    EXPECT_TRUE(QFile::exists(recentFile));
}

TEST_F(ScreenshotActionsTest, SaveToDesktopMovesTheInboxFile) {
    Line &l = makeActionShelf();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(desktop);
    QFile::remove(desktop + QStringLiteral("/a.png"));
    actions({"a"}).perform(A::saveDesktop);
    EXPECT_TRUE(QFile::exists(desktop + QStringLiteral("/a.png")));
    EXPECT_EQ(namesOf(l.liveItems()), (QStringList{"b", "c", "w"}));
    QFile::remove(desktop + QStringLiteral("/a.png"));
}

TEST_F(ScreenshotActionsTest, ADisabledActionDoesNothing) {
    Line &l = makeActionShelf();
    int compares = 0, previews = 0;
    l.onCompare = [&](const QList<Pegged> &) { ++compares; };
    l.onPreview = [&](const QList<Pegged> &) { ++previews; };
    actions({"a"}).perform(A::compare);
    actions({"a", "?"}).perform(A::preview);
    actions({"r"}).perform(A::pin);
    actions({"a"}).perform(A::trash); // an inbox card is removed, not trashed, from here
    EXPECT_EQ(compares, 0);
    EXPECT_EQ(previews, 0);
    EXPECT_FALSE(l.recent()[0].pinned);
    EXPECT_EQ(l.liveItems().size(), 4);
    EXPECT_FALSE(l.canUndo());
}

TEST_F(ScreenshotActionsTest, ExportHandsTheCardsOverOnlyWhileTheyResolve) {
    Line &l = makeActionShelf();
    QStringList exported;
    std::optional<ExportKind> kind;
    l.onExport = [&](const QList<Pegged> &cards, ExportKind k) {
        exported = namesOf(cards);
        kind = k;
    };
    actions({"c", "r"}).performExport(ExportKind::pdf);
    EXPECT_EQ(exported, (QStringList{"c", "r"}));
    EXPECT_EQ(kind, ExportKind::pdf);
    kind.reset();
    actions({"c", "?"}).performExport(ExportKind::vertical);
    actions({}).performExport(ExportKind::vertical);
    EXPECT_FALSE(kind.has_value());
}

TEST_F(ScreenshotActionsTest, EntriesPerScope) {
    Line &l = makeActionShelf();
    struct Case {
        QStringList cards;
        Scope scope;
        const char *entries;
    };
    const Case cases[] = {
        {{}, Scope::shelf, "preview copy copyText pin Export - moveLeft moveRight - - takeDown remove"},
        {{"?"},
         Scope::shelf,
         "preview copy copyText markup pin Export - moveLeft moveRight - openExternally reveal - takeDown "
         "remove "
         "trash"},
        {{"a"},
         Scope::shelf,
         "preview copy copyText markup pin Export - moveLeft moveRight - openExternally reveal saveDesktop - "
         "takeDown remove"},
        {{"w"},
         Scope::shelf,
         "preview copy copyText markup pin Export - moveLeft moveRight - openExternally reveal - takeDown "
         "remove "
         "trash"},
        {{"a", "b"},
         Scope::shelf,
         "preview copy copyText pin compare Export - moveLeft moveRight - - takeDown remove"},
        {{"a"}, Scope::preview, "copy copyText markup pin Export - openExternally reveal - takeDown remove"},
        {{"r"}, Scope::preview, "copy copyText markup pin Export - openExternally reveal - restore remove"},
        {{"r"},
         Scope::recent,
         "preview copy copyText markup Export - openExternally reveal - restore remove"},
        {{"a"},
         Scope::recent,
         "preview copy copyText markup Export - openExternally reveal - restore remove"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entriesOf(actions(c.cards, c.scope)), QString::fromUtf8(c.entries))
            << c.cards.join(u' ').toStdString() << " in scope " << int(c.scope);

    // A Recent entry previewed: Hang again in place of Take down, and Pin is listed but off.
    EXPECT_FALSE(actions({"r"}, Scope::preview).enabled(A::pin));
    l.discardMany({id("b")});
    EXPECT_EQ(entriesOf(actions({"a", "c"})),
              "preview copy copyText pin compare Export - moveLeft moveRight - - takeDown remove - undo");
}

TEST_F(ScreenshotActionsTest, TheMenuListsTheEntriesWithTitlesShortcutsAndEnabling) {
    Line &l = makeActionShelf(/*pinnedA=*/true);
    l.discardMany({id("c")}); // undo available
    std::unique_ptr<QMenu> menu(actions({"a"}).makeMenu());
    QStringList rows;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator()) {
            rows << QStringLiteral("-");
            continue;
        }
        QString row = item->text();
        if (!item->shortcut().isEmpty())
            row += QStringLiteral(" [") + item->shortcut().toString(QKeySequence::PortableText) + u']';
        if (!item->isEnabled())
            row += QStringLiteral(" (off)");
        rows << row;
    }
    EXPECT_EQ(rows,
              (QStringList{"Preview", "Copy image [Ctrl+C]", "Copy text [Ctrl+Shift+C]", "Markup [Ctrl+E]",
                           "Unpin [Ctrl+Shift+P]", "Export", "-", "Move left on shelf", "Move right on shelf",
                           "-", "Open in default app [Ctrl+O]", "Show in File Manager", "Save to Desktop",
                           "-", "Take down to Recent", "Remove", "-", "Undo [Ctrl+Z]"}));
    EXPECT_EQ(menu->actions()[1]->data().toString(), QStringLiteral("copy"));
    EXPECT_TRUE(menu->actions()[1]->isShortcutVisibleInContextMenu());
    QMenu *exportMenu = menu->actions()[5]->menu();
    ASSERT_NE(exportMenu, nullptr);
    QStringList kinds;
    for (QAction *item : exportMenu->actions())
        kinds << item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (off)"));
    EXPECT_EQ(kinds, (QStringList{"Horizontal image", "Vertical image", "PDF document"}));
}

TEST_F(ScreenshotActionsTest, TheMenuSpeaksSpanishAndChinese) {
    makeActionShelf();
    const auto titles = [this] {
        std::unique_ptr<QMenu> menu(actions({"w"}).makeMenu());
        QStringList texts;
        for (QAction *item : menu->actions())
            if (!item->isSeparator())
                texts << item->text();
        for (QAction *item : menu->actions()[5]->menu()->actions())
            texts << item->text();
        return texts;
    };
    {
        LanguageScope spanish(QStringLiteral("es-ES"));
        EXPECT_EQ(titles(), (QStringList{"Vista previa", "Copiar imagen", "Copiar texto", "Marcación",
                                         "Fijar", "Exportar", "Mover a la izquierda", "Mover a la derecha",
                                         "Abrir en app predeterminada", "Mostrar en el gestor de archivos",
                                         "Guardar en Recientes", "Quitar", "Mover a la Papelera",
                                         "Imagen horizontal", "Imagen vertical", "Documento PDF"}));
    }
    LanguageScope chinese(QStringLiteral("zh-Hans-CN"));
    EXPECT_EQ(titles(), (QStringList{"预览", "复制图片", "复制文字", "标注", "固定", "导出", "在晾衣绳上左移",
                                     "在晾衣绳上右移", "用默认应用打开", "在文件管理器中显示", "收进最近收下",
                                     "移除", "移到回收站", "横排拼图", "竖排拼图", "PDF 文档"}));
}

TEST_F(ScreenshotActionsTest, AMenuItemChosenAfterTheStateChangedDoesNothing) {
    Line &l = makeActionShelf();
    int previews = 0;
    std::optional<ExportKind> exported;
    l.onPreview = [&](const QList<Pegged> &) { ++previews; };
    l.onExport = [&](const QList<Pegged> &, ExportKind kind) { exported = kind; };
    std::unique_ptr<QMenu> menu(actions({"b"}).makeMenu());
    menu->actions()[0]->trigger();
    EXPECT_EQ(previews, 1);
    menu->actions()[5]->menu()->actions()[1]->trigger();
    EXPECT_EQ(exported, ExportKind::vertical);

    l.discardMany({id("b")}); // the card leaves while the menu is open
    exported.reset();
    menu->actions()[0]->trigger();
    menu->actions()[5]->menu()->actions()[2]->trigger();
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(exported.has_value());
}

TEST_F(ScreenshotActionsTest, EveryMenuIsBuiltAfresh) {
    Line &l = makeActionShelf();
    std::unique_ptr<QMenu> before(actions({"b"}).makeMenu());
    l.togglePin({id("b")});
    std::unique_ptr<QMenu> after(actions({"b"}).makeMenu());
    EXPECT_EQ(before->actions()[4]->text(), QStringLiteral("Pin"));
    EXPECT_EQ(after->actions()[4]->text(), QStringLiteral("Unpin"));
    after->actions()[4]->trigger();
    EXPECT_FALSE(l.liveItems()[1].pinned);
}

TEST_F(ScreenshotActionsTest, TheEmbeddedMenuCarriesHelpTextsInsteadOfShortcuts) {
    makeActionShelf(/*pinnedA=*/true);
    std::unique_ptr<QMenu> menu(actions({"a"}).makeEmbeddedMenu());
    EXPECT_TRUE(menu->toolTipsVisible());
    QStringList rows;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator() || item->menu())
            continue;
        EXPECT_TRUE(item->shortcut().isEmpty()) << item->text().toStdString();
        rows << item->text() + QStringLiteral(" = ") + item->toolTip();
    }
    EXPECT_EQ(rows.mid(0, 5), (QStringList{"Preview = Preview", "Copy image = Copy image · Ctrl+C",
                                           "Copy text = Copy text · Ctrl+Shift+C", "Markup = Markup · Ctrl+E",
                                           "Unpin = Pin · Ctrl+Shift+P"}));
    EXPECT_EQ(rows.size(), actions({"a"}).entries().size() - 4); // three separators and the Export submenu

    // Previewing, Open in default app answers to Ctrl+O.
    std::unique_ptr<QMenu> previewMenu(actions({"a"}, Scope::preview).makeEmbeddedMenu());
    for (QAction *item : previewMenu->actions()) {
        if (item->data().toString() == QStringLiteral("openExternally")) {
            EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        }
    }
}
