/*
 * Drives the grab areas over a shelf's cards with scripted mouse events and checks what reaches
 * the shelf. A press on the live cross discards the card; otherwise a release selects and, for a
 * plain click, copies, while a move of more than 4 points starts a drag. A drag goes through
 * prepareDragItems, execDrag and finishDrag, which open and close a session on the shelf between
 * them. Copies finish after the click has returned, so tests wait for isCopying to turn false,
 * whereas the view's delays run on a manual clock that a test advances.
 */
#include "MouseScript.h"
#include "ViewFixture.h"

#include "DragOffer.h"
#include "GrabView.h"

#include <QAccessible>
#include <QDrag>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

namespace {
const QColor red(255, 0, 0), green(0, 200, 0), blue(0, 0, 255);

class GrabViewTest : public ViewFixture {
protected:
    // A revealed shelf of three cards in a view on the manual clock.
    void SetUp() override {
        makeShelf({red, green, blue});
        makeView(1000);
        // The view exists only after makeView, so its scheduler is replaced here. From then on its
        // delayed work waits for time.advance.
        view->setScheduler(time);
    }
    GrabView *grab(int index) const { return view->grabView(cardID(index)); }
    // A point on the photo away from the discard cross.
    static QPointF middle(const QWidget *w) { return QRectF(w->rect()).center(); }
    QList<QUuid> selectionOrder() const { return line->selectionOrder(); }
    // Comes from the shelf's hit rectangles, in the view's coordinates, because hovering is sent
    // to the view and not to a grab area.
    QPointF cardCentreInView(int index) const { return line->hitRects().value(cardID(index)).center(); }

    MouseScript mouse;
};
} // namespace

TEST_F(GrabViewTest, EachCardCarriesAGrabAreaOverItsFramedPhoto) {
    for (int i = 0; i < 3; ++i) {
        GrabView *g = grab(i);
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->isVisible());
        // Widget geometry has whole pixels, so the shelf's fractional rectangle is rounded before
        // the comparison.
        EXPECT_EQ(QRectF(g->geometry()), line->hitRects().value(cardID(i)).toRect());
        EXPECT_EQ(g->dragLine, line.get());
        EXPECT_EQ(g->dragImage.size(), line->items()[i].thumb.size());
    }
    EXPECT_EQ(grab(0)->accessibleName(), QStringLiteral("card0.png"));
    EXPECT_EQ(grab(0)->accessibleDescription(),
              QStringLiteral("Click to copy. Double-click to preview. Ctrl-click to select."));
}

TEST_F(GrabViewTest, APlainClickSelectsAndCopiesTheCard) {
    QList<std::optional<QUuid>> pressed;
    // Records each change of the press feedback, because once click has returned only the final
    // state can be read.
    QObject::connect(line.get(), &Line::pressedIDChanged, line.get(), [&] { pressed << line->pressedID(); });
    mouse.click(grab(1), middle(grab(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
    EXPECT_EQ(selectionOrder(), QList<QUuid>{cardID(1)});
    EXPECT_EQ(line->copiedID(), cardID(1));
    EXPECT_EQ(pasteboard.items().size(), 1);
    EXPECT_EQ(pressed, (QList<std::optional<QUuid>>{cardID(1), std::nullopt})); // press feedback on, then off
    EXPECT_EQ(grab(1)->accessibleName(), QStringLiteral("card1.png, selected number 1"));
}

TEST_F(GrabViewTest, InMultipleSelectionModeAClickTogglesWithoutCopying) {
    line->setMultiSelectionMode(true);
    mouse.click(grab(2), middle(grab(2)));
    mouse.click(grab(0), middle(grab(0)));
    // The second click on card 2 takes it out again, which leaves card 0 alone.
    mouse.click(grab(2), middle(grab(2)));
    EXPECT_EQ(selectionOrder(), QList<QUuid>{cardID(0)});
    EXPECT_FALSE(line->copiedID());
    EXPECT_TRUE(pasteboard.items().isEmpty());
}

TEST_F(GrabViewTest, CtrlAndShiftClicksSelectOnlyAndAskForKeyboardControl) {
    int focusRequests = 0;
    line->onKeyboardFocus = [&] { ++focusRequests; };
    mouse.click(grab(0), middle(grab(0)), Qt::ControlModifier);
    mouse.click(grab(2), middle(grab(2)), Qt::ControlModifier);
    EXPECT_EQ(selectionOrder(), (QList<QUuid>{cardID(0), cardID(2)}));
    mouse.click(grab(2), middle(grab(2)), Qt::ControlModifier); // toggles off again, and is the anchor
    EXPECT_EQ(selectionOrder(), QList<QUuid>{cardID(0)});
    // The anchor is card 2 although it is no longer selected. The range replaces the selection and
    // runs from the anchor as 2, 1, 0, so card 0 is announced as number 3.
    mouse.click(grab(0), middle(grab(0)), Qt::ShiftModifier); // the range from the anchor
    EXPECT_EQ(selectionOrder(), (QList<QUuid>{cardID(2), cardID(1), cardID(0)}));
    EXPECT_EQ(focusRequests, 4); // one per Ctrl- or Shift-click
    EXPECT_FALSE(line->copiedID());
    EXPECT_EQ(grab(0)->accessibleName(), QStringLiteral("card0.png, selected number 3"));
}

TEST_F(GrabViewTest, AltAndMetaClicksCountAsPlainClicks) {
    for (Qt::KeyboardModifiers modifiers : {Qt::AltModifier, Qt::MetaModifier}) {
        line->clearSelection();
        mouse.click(grab(1), middle(grab(1)), modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
        EXPECT_EQ(selectionOrder(), QList<QUuid>{cardID(1)});
        EXPECT_EQ(line->copiedID(), cardID(1));
        // Moves past the time of the copied badge before the next modifier is tried, so that each
        // click is judged by its own copy.
        time.advance(Line::copiedBadgeDuration + 0.1);
    }
}

TEST_F(GrabViewTest, DoubleAndTripleClicksPreviewOnceAfterCopyingOnce) {
    QList<QUuid> previewed;
    line->onPreview = [&](const QList<Pegged> &cards) { previewed << ids(cards); };
    struct Case {
        int clicks;
        Qt::KeyboardModifiers modifiers;
        int previews;
        int copies; // writes to the pasteboard
    };
    const Case cases[] = {
        {2, Qt::NoModifier, 1, 1},  {3, Qt::NoModifier, 1, 1},      {4, Qt::NoModifier, 1, 1},
        {2, Qt::AltModifier, 1, 1}, {2, Qt::ControlModifier, 0, 0}, // toggles twice instead
    };
    for (const Case &c : cases) {
        line->clearSelection();
        previewed.clear();
        // The count carries over from case to case, so only the difference belongs to this one.
        const int writesBefore = pasteboard.changeCount();
        mouse.clicks(grab(1), middle(grab(1)), c.clicks, c.modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
        EXPECT_EQ(previewed.size(), c.previews) << c.clicks << " clicks";
        EXPECT_EQ(pasteboard.changeCount() - writesBefore, c.copies) << c.clicks << " clicks";
        EXPECT_FALSE(line->pressedID());
    }
    // This depends on the Ctrl case being the last in the table: the plain clicks of the cases
    // before it leave the card selected.
    EXPECT_TRUE(line->selection().isEmpty()); // the Ctrl-double-click selected and deselected the card
}

TEST_F(GrabViewTest, ThePressOnTheLiveCrossDiscardsTheCardAndNothingElse) {
    // The cross is live while the card is hovered.
    mouse.hover(view.get(), cardCentreInView(1));
    ASSERT_TRUE(grab(1)->canDiscard);
    EXPECT_FALSE(grab(0)->canDiscard);
    QSignalSpy pressed(line.get(), &Line::pressedIDChanged);
    // The point (25.5, 25.5) is just inside the cross's square, whose far edge at 26 no longer
    // belongs to it.
    mouse.click(grab(1), QPointF(25.5, 25.5));
    // A discarded card stays in items while it falls, so index 1 still finds it.
    EXPECT_TRUE(line->items()[1].falling);
    EXPECT_TRUE(line->canUndo());
    EXPECT_EQ(pressed.size(), 0);
    EXPECT_TRUE(line->selection().isEmpty());
    EXPECT_FALSE(line->copiedID());
    EXPECT_FALSE(grab(1)->isVisible()); // a falling card has no grab area
}

TEST_F(GrabViewTest, OutsideTheCrossSquareOrWithTheCrossHiddenAPressIsAClick) {
    mouse.hover(view.get(), cardCentreInView(1));
    // With x = 26 the point has just left the square, so the card is copied instead of discarded
    // even though its cross is live.
    mouse.click(grab(1), QPointF(26, 10)); // the square is half-open
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
    EXPECT_EQ(line->copiedID(), cardID(1));
    EXPECT_EQ(line->liveItems().size(), 3);
    // The point (5, 5) lies within the square, so only the missing hover turns this press into a
    // click. The selection changes at once and is read without waiting for the copy.
    mouse.click(grab(0), QPointF(5, 5)); // not hovered: no live cross
    EXPECT_EQ(selectionOrder(), QList<QUuid>{cardID(0)});
    EXPECT_EQ(line->liveItems().size(), 3);
}

TEST_F(GrabViewTest, RightClickingAnUnselectedCardMakesItTheSelectionBeforeTheMenuOpens) {
    // Two other cards are selected first, which shows that the right click replaces the selection
    // rather than adding to it.
    line->select(cardID(0), false, false);
    line->select(cardID(2), true, false);
    mouse.rightClick(grab(1), middle(grab(1)));
    // The menu does not block: rightClick returns while it is still open, and it is found as the
    // active popup.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(selectionOrder(), QList<QUuid>{cardID(1)});
    QStringList titles;
    for (QAction *item : menu->actions())
        titles << item->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Markup"))); // one card
    EXPECT_FALSE(titles.contains(QStringLiteral("Compare two screenshots")));
    menu->close();
    // Carries out pending deferred deletions now, since the test does not return to an event loop
    // that would do so before the shelf goes away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(line->copiedID()); // a right click copies nothing
}

TEST_F(GrabViewTest, RightClickingASelectedCardKeepsTheSelectionAndItsOrder) {
    line->select(cardID(2), false, false);
    // The order 2, 0 differs from the order on the shelf, so a selection rebuilt from the shelf's
    // order would be noticed here and in the comparison below.
    line->select(cardID(0), true, false);
    mouse.rightClick(grab(0), middle(grab(0)));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(selectionOrder(), (QList<QUuid>{cardID(2), cardID(0)}));
    QList<QUuid> compared;
    line->onCompare = [&](const QList<Pegged> &cards) { compared = ids(cards); };
    for (QAction *item : menu->actions())
        if (item->text() == QStringLiteral("Compare two screenshots"))
            item->trigger();
    EXPECT_EQ(compared, (QList<QUuid>{cardID(2), cardID(0)}));
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GrabViewTest, APressMovedExactlyFourPointsIsStillAClick) {
    GrabView *g = grab(1);
    const QPointF start = middle(g);
    mouse.press(g, start);
    mouse.dragTo(g, start + QPointF(4, 0));
    // Both points are exactly 4 from the press but about 5.7 from each other. The distance is
    // therefore measured from the press point, not added up along the way, and a drag needs more
    // than 4.
    mouse.dragTo(g, start + QPointF(0, -4));
    EXPECT_FALSE(line->dragSessionID());
    EXPECT_FALSE(line->draggingID());
    mouse.release(g, start + QPointF(0, -4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
    EXPECT_EQ(line->copiedID(), cardID(1));
}

TEST_F(GrabViewTest, ACancelledDragEndsTheShelfDragAndRestoresTheSelection) {
    // Offscreen, a drag ends at once without a drop: the cancelled path.
    line->select(cardID(0), false, false);
    GrabView *g = grab(2);
    bool draggingWhenStarted = false;
    std::optional<QUuid> draggingID;
    // Press feedback goes off once the drag has started.
    QObject::connect(line.get(), &Line::pressedIDChanged, line.get(), [&] {
        // The whole drag runs inside dragTo, so the state in the middle of it has to be caught
        // from this handler.
        if (!line->pressedID()) {
            draggingWhenStarted = GrabView::isDragging;
            draggingID = line->draggingID();
        }
    });
    QSignalSpy pressed(line.get(), &Line::pressedIDChanged);
    const QPointF start = middle(g);
    mouse.press(g, start);
    // Just over the limit of 4, so this single move starts the drag, and the drag has ended by the
    // time the call returns.
    mouse.dragTo(g, start + QPointF(4.1, 0));
    EXPECT_TRUE(draggingWhenStarted);
    EXPECT_EQ(draggingID, cardID(2));
    EXPECT_FALSE(GrabView::isDragging);
    EXPECT_FALSE(line->dragSessionID());
    EXPECT_FALSE(line->draggingID());
    EXPECT_TRUE(line->draggedIDs().isEmpty());
    EXPECT_FALSE(g->activeLineSessionID);
    EXPECT_EQ(selectionOrder(), QList<QUuid>{cardID(0)}); // as before the drag
    EXPECT_FALSE(line->pressedID());
    mouse.dragTo(g, start + QPointF(30, 0)); // no second drag from the same press
    mouse.release(g, start + QPointF(30, 0));
    EXPECT_FALSE(line->copiedID()); // a release after a drag never clicks
    EXPECT_EQ(pressed.size(), 2);   // on at the press, off when the drag started
}

TEST_F(GrabViewTest, ADragOutOffersCopyAndLinkNeverMoveAndHandsOutAnOrdinaryFile) {
    // The store writes its files for its user alone; the umask decides what a received copy may have.
    const mode_t umaskNow = ::umask(022);
    ::umask(umaskNow);
    const QString file = line->items()[1].url.toLocalFile();
    // Starts from 0600, so that a wider mode seen during the drag must have been set by the drag
    // itself.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    const QFileInfo inbox(QFileInfo(file).absolutePath());
    const auto inboxMode = inbox.permissions();

    GrabView *g = grab(1);
    std::optional<Qt::DropActions> offered;
    Qt::DropAction preferred = Qt::IgnoreAction;
    QList<QUrl> urls;
    mode_t modeDuringDrag = 0;
    // Takes the place of the drag's own loop. It runs while the drag is under way and so sees the
    // offered actions and the file as a receiving program would.
    g->execDrag = [&](QDrag &drag, Qt::DropActions actions, Qt::DropAction fallback) {
        offered = actions;
        preferred = fallback;
        urls = drag.mimeData()->urls();
        // If stat fails, modeDuringDrag stays 0 and the check below fails. The mask 07777 drops
        // the bits for the file's type.
        struct stat info {};
        if (::stat(QFile::encodeName(file).constData(), &info) == 0)
            modeDuringDrag = info.st_mode & 07777;
        return Qt::CopyAction; // a file manager copied the file
    };
    const QPointF start = middle(g);
    mouse.press(g, start);
    mouse.dragTo(g, start + QPointF(10, 0));

    ASSERT_TRUE(offered) << "the drag started";
    EXPECT_EQ(*offered, Qt::CopyAction | Qt::LinkAction);
    EXPECT_FALSE(offered->testFlag(Qt::MoveAction));
    EXPECT_EQ(preferred, Qt::CopyAction);
    EXPECT_EQ(urls, QList<QUrl>{line->items()[1].url});
    // With a umask of 022 this is 0644.
    EXPECT_EQ(modeDuringDrag, 0666 & ~umaskNow) << "a copy keeps the permissions of the dragged file";
    // A new QFileInfo is needed here, because the existing one may answer from its cache.
    EXPECT_EQ(QFileInfo(inbox.absoluteFilePath()).permissions(), inboxMode)
        << "the store's folder is untouched";
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(line->liveItems().size(), 3) << "a copied card stays";
}

TEST_F(GrabViewTest, TheDragsFilesAreOfferedToOtherProgramsFromItsStartToItsEndOrDrop) {
    struct Case {
        const char *name;
        Qt::DropAction action;
        bool onTheShelf;
        bool dropped; // elsewhere: another program may still read the files
    };
    // In the last case the drag returns a copy action but internalDropCommitted is set, and the
    // flag wins: the offer ends as not dropped, so no other program is expected to read the files.
    const Case cases[] = {
        {"copied by a file manager", Qt::CopyAction, false, true},
        {"linked", Qt::LinkAction, false, true},
        {"cancelled", Qt::IgnoreAction, false, false},
        {"reordered on the shelf", Qt::CopyAction, true, false},
    };
    for (const Case &c : cases) {
        RecordingDragOffer offer;
        GrabView *g = grab(1);
        g->dragOffer = &offer;
        // The value -1 remains if the drag never runs, which sets that apart from a drag that ran
        // without an offer.
        qsizetype startedDuringDrag = -1, endedDuringDrag = -1;
        g->execDrag = [&](QDrag &, Qt::DropActions, Qt::DropAction) {
            startedDuringDrag = offer.started.size();
            endedDuringDrag = offer.ended.size();
            g->internalDropCommitted = c.onTheShelf;
            return c.action;
        };
        const QPointF start = middle(g);
        mouse.press(g, start);
        // Read just before the move, because dragTo gives its event this time and the offer must
        // report the same one.
        const quint64 movedAt = mouse.nextTimestamp();
        mouse.dragTo(g, start + QPointF(10, 0));
        mouse.release(g, start + QPointF(10, 0));
        EXPECT_EQ(startedDuringDrag, 1) << c.name << ": offered before the drag runs";
        EXPECT_EQ(endedDuringDrag, 0) << c.name;
        EXPECT_EQ(offer.started, QList<QList<QUrl>>{{line->items()[1].url}}) << c.name;
        EXPECT_EQ(offer.ended, QList<bool>{c.dropped}) << c.name;
        EXPECT_EQ(offer.startTimes, QList<quint64>{movedAt})
            << c.name << ": the time of the move that started it";
    }
}

TEST_F(GrabViewTest, AFlyingCardStartsNoDragAndItsPressEndsAsAClick) {
    const QUrl url = makeFlatImage(QStringLiteral("flying.png"), Qt::yellow);
    const std::optional<QUuid> flying = line->hang(url, true, true);
    ASSERT_TRUE(flying);
    GrabView *g = view->grabView(*flying);
    ASSERT_NE(g, nullptr);
    const QPointF start = middle(g);
    mouse.press(g, start);
    // Twenty points are well over the limit, so it is the card's flight and not the distance that
    // prevents the drag. The release still counts as a click that far from the press.
    mouse.dragTo(g, start + QPointF(20, 0));
    EXPECT_FALSE(line->draggingID());
    mouse.release(g, start + QPointF(20, 0));
    EXPECT_EQ(selectionOrder(), QList<QUuid>{*flying});
}

TEST_F(GrabViewTest, DraggingOneOfThreeSelectedCardsFansOutAllThreeInSelectionOrder) {
    // Adds the cards to the selection in the order 2, 0, 1. The drag below starts on card 0, yet
    // card 2 comes first in the items.
    for (int i : {2, 0, 1})
        line->select(cardID(i), true, false);
    GrabView *g = grab(0);
    const QList<GrabView::DragItem> items = g->prepareDragItems();
    ASSERT_EQ(items.size(), 3);
    const QRectF first = g->imageFrame(items[0].image);
    for (int i = 0; i < 3; ++i) {
        const int card = QList<int>{2, 0, 1}[i];
        EXPECT_EQ(items[i].url, line->items()[card].url);
        EXPECT_EQ(items[i].image.size(), QSize(320, 200)); // the file's own thumbnail
        // Each further picture is shifted by 8 in both directions, so the third lies 16 right of
        // and 16 below the first.
        EXPECT_EQ(items[i].frame, first.translated(8 * i, 8 * i));
    }
    EXPECT_EQ(g->activeLineSessionID, line->dragSessionID());
    EXPECT_TRUE(line->dragSessionID());
    // prepareDragItems has opened a session on the shelf and finishDrag closes it, so whoever
    // calls the first must also call the second.
    g->finishDrag(Qt::IgnoreAction);
    EXPECT_FALSE(line->dragSessionID());
}

// A file without a picture at hand is dragged with the view's own picture, never decoded when the drag
// starts.
TEST_F(GrabViewTest, ADragOfAFileWithoutAPictureAtHandDecodesNothing) {
    const QUrl url = makeFlatImage(QStringLiteral("unhung.png"), Qt::cyan);
    // This view belongs to no shelf: its files come from dragURLs alone, so there is no card whose
    // thumbnail could be used.
    GrabView g;
    g.resize(100, 60);
    g.dragURLs = [url] { return QList<QUrl>{url}; };
    QList<GrabView::DragItem> items = g.prepareDragItems();
    ASSERT_EQ(items.size(), 1);
    // The file holds a valid image, so a null picture shows that it was not read.
    EXPECT_TRUE(items[0].image.isNull()) << "the file was decoded";
    g.dragImage = QImage(30, 20, QImage::Format_RGB32);
    items = g.prepareDragItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].image.size(), QSize(30, 20));
}

TEST_F(GrabViewTest, TheImageFrameFitsTheImageCentredInTheView) {
    GrabView g;
    g.resize(100, 50);
    // The image is scaled by the smaller of the two ratios and centred: 200 x 200 becomes 50 x 50,
    // which leaves (100 - 50) / 2 = 25 on either side.
    EXPECT_EQ(g.imageFrame(QImage(200, 200, QImage::Format_RGB32)), QRectF(25, 0, 50, 50));
    EXPECT_EQ(g.imageFrame(QImage(400, 100, QImage::Format_RGB32)), QRectF(0, 12.5, 100, 25));
    EXPECT_EQ(g.imageFrame(QImage()), QRectF(0, 0, 100, 50)); // no image of its own, no card image
    g.dragImage = QImage(50, 100, QImage::Format_RGB32);
    // The card image of 50 x 100 is scaled by 0.5 to 25 x 50, hence x = (100 - 25) / 2 = 37.5.
    EXPECT_EQ(g.imageFrame(QImage()), QRectF(37.5, 0, 25, 50)); // the card's thumbnail's shape
}

TEST_F(GrabViewTest, HowADragEndsDecidesWhatHappensToTheCards) {
    struct Case {
        const char *name;
        Qt::DropAction action;
        bool committed;
        bool selectionRestored; // the drag ended as cancelled
        bool prunedLater;
    };
    // A committed drop counts as a reorder whatever the action says. Without one, either move
    // action leads to a later look for the file, a copy leaves the card alone, and no action
    // counts as cancelled.
    const Case cases[] = {
        {"reordered on the shelf", Qt::MoveAction, true, false, false},
        {"copied elsewhere", Qt::CopyAction, false, false, false},
        {"moved elsewhere (also onto the Trash)", Qt::MoveAction, false, false, true},
        {"moved by the target", Qt::TargetMoveAction, false, false, true},
        {"cancelled", Qt::IgnoreAction, false, true, false},
    };
    // One card of its own per case.
    QList<QUuid> dragged;
    for (int i = 0; i < 5; ++i)
        dragged << *line->hang(makeFlatImage(QStringLiteral("extra%1.png").arg(i), Qt::gray), true, false);
    const auto isLive = [this](const QUuid &id) {
        const QList<Pegged> live = line->liveItems();
        return std::any_of(live.cbegin(), live.cend(), [&](const Pegged &card) { return card.id == id; });
    };
    for (int i = 0; i < 5; ++i) {
        const Case &c = cases[i];
        const QUuid id = dragged[i];
        line->clearSelection();
        // Card 0 is selected and the dragged card is not. The drag then makes its own card the
        // selection, and only the cancelled case brings card 0 back.
        line->select(cardID(0), false, false);
        GrabView *g = view->grabView(id);
        const QString file = g->dragImage.isNull() ? QString() : [&] {
            for (const Pegged &card : line->items())
                if (card.id == id)
                    return card.url.toLocalFile();
            return QString();
        }();
        ASSERT_EQ(g->prepareDragItems().size(), 1) << c.name;
        // Must be set before finishDrag, which takes it into account and clears it for the next
        // drag.
        g->internalDropCommitted = c.committed;
        g->finishDrag(c.action);
        EXPECT_FALSE(line->dragSessionID()) << c.name;
        EXPECT_FALSE(g->internalDropCommitted) << c.name;
        EXPECT_EQ(selectionOrder(), c.selectionRestored ? QList<QUuid>{cardID(0)} : QList<QUuid>{id})
            << c.name;
        EXPECT_TRUE(isLive(id)) << c.name; // its file is still there
        // A file manager may finish moving the file a little after the drop.
        ASSERT_TRUE(QFile::remove(file)) << c.name;
        // The file is gone before the delay ends, so the later look finds it missing. The clock
        // first stops 0.01 short of the delay, then goes 0.01 beyond it.
        time.advance(GrabView::filesMovedDelay - 0.01);
        EXPECT_TRUE(isLive(id)) << c.name;
        time.advance(0.02);
        // In the cases that are not pruned the card stays although its file is missing, because a
        // drop that moved nothing leads to no such look.
        EXPECT_EQ(isLive(id), !c.prunedLater) << c.name;
    }
}

TEST_F(GrabViewTest, TheAccessibilityPressCopiesTheCardLikeAClick) {
    QAccessibleInterface *card = QAccessible::queryAccessibleInterface(grab(2));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::Button);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("card2.png"));
    ASSERT_NE(card->actionInterface(), nullptr);
    EXPECT_EQ(card->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // Goes through the accessibility interface without the mouse script, yet must select and copy
    // just as a plain click does.
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isCopying(); }, 30000));
    EXPECT_EQ(selectionOrder(), QList<QUuid>{cardID(2)});
    EXPECT_EQ(line->copiedID(), cardID(2));
}
