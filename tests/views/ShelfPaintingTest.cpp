// How the shelf is painted while the breeze runs: cards drawn from their bitmaps through the affine flutter
// look like cards drawn afresh through the exact perspective, the bitmaps follow every change of what a card
// shows, and a breeze frame repaints only the cards that moved, leaving the screen as a full repaint would.
#include "StripedPicture.h"
#include "ViewFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

namespace {

// Diagonal stripes and a few blocks: edges everywhere, so a blurred, shifted or stale card shows.
QImage detailedPicture(QSize size, const QColor &base) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(base);
    return withStripesAndBlocks(std::move(image), base.darker(250), 24);
}

// The picture seen a little out of focus (a 3 x 3 box blur): what stays of it when the sharpness of its
// edges is set aside, but not their place.
QImage softened(const QImage &image) {
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            int sum[4] = {}, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!source.rect().contains(x + dx, y + dy))
                        continue;
                    const QRgb p = source.pixel(x + dx, y + dy);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p), ++n;
                }
            result.setPixel(x, y, qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n));
        }
    return result;
}

// The sharpness of a picture: the mean difference between neighbouring pixels across and down.
double edgeEnergy(const QImage &image) {
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y + 1 < source.height(); ++y)
        for (int x = 0; x + 1 < source.width(); ++x) {
            const QRgb p = source.pixel(x, y), right = source.pixel(x + 1, y), below = source.pixel(x, y + 1);
            for (const QRgb q : {right, below})
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                       std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (double(source.width()) * source.height());
}

// How far two renderings of the same scene are apart: the share of pixels whose largest channel difference
// exceeds `threshold`, and the mean difference; with `soft`, of the pictures seen a little out of focus.
struct Difference {
    double shareOver = 0;
    double mean = 0;
};
Difference compare(const QImage &a, const QImage &b, int threshold = 40, bool soft = true) {
    EXPECT_EQ(a.size(), b.size());
    const QImage x = soft ? softened(a) : a.convertToFormat(QImage::Format_ARGB32),
                 y = soft ? softened(b) : b.convertToFormat(QImage::Format_ARGB32);
    qint64 over = 0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int d = std::max({std::abs(qRed(p[column]) - qRed(q[column])),
                                    std::abs(qGreen(p[column]) - qGreen(q[column])),
                                    std::abs(qBlue(p[column]) - qBlue(q[column])),
                                    std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
            over += d > threshold;
            sum += d;
        }
    }
    const double pixels = double(x.width()) * x.height();
    return {over / pixels, sum / pixels};
}

// Records the regions the shelf view paints.
class PaintLog : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QList<QRegion> regions;
};

class ShelfPainting : public ViewFixture {
protected:
    ~ShelfPainting() override {
        if (view && panel)
            view->setParent(nullptr); // the fixture deletes the view
    }
    // A revealed shelf of detailed cards, its view on the manual clock with the breeze running.
    LineView &makeBreezyShelf(int cards, int width) {
        QList<StoredShot> shots;
        for (int i = 0; i < cards; ++i) {
            const QString path = inboxPath() + QStringLiteral("/card%1.png").arg(i);
            EXPECT_TRUE(detailedPicture(QSize(320, 200), QColor::fromHsv(i * 70 % 360, 160, 230)).save(path));
            shots << shot(QUrl::fromLocalFile(path));
        }
        storeLibrary(shots);
        makeLine().setRevealed(true);
        LineView &v = makeView(width, false);
        time.advance(10); // the arrival swings have rung out
        v.advance();
        return v;
    }

    // The view painted onto an opaque background at a pixel density, through the given painting.
    QImage render(double ratio, PeggedView::Painting painting = PeggedView::Painting::cached) {
        view->setPainting(painting);
        QImage canvas(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(QColor(236, 236, 240));
        QPainter painter(&canvas);
        view->render(&painter);
        painter.end();
        view->setPainting(PeggedView::Painting::cached);
        return canvas;
    }
    QImage reference(double ratio) { return render(ratio, PeggedView::Painting::reference); }

    // The cached picture is the reference one but for the sharpness of edges (its photo is filtered twice,
    // into the bitmap and onto the shelf) and their sub-pixel placement: out of focus, hardly a pixel in a
    // few thousand differ clearly (a card one pixel off makes it several in a hundred).
    static constexpr double sameShare = 0.005, sameMean = 3;
    std::unique_ptr<QWidget> panel; // a window around the view, where one is needed

    static void expectSameLook(const QImage &cached, const QImage &exact, const char *what) {
        const Difference d = compare(cached, exact);
        EXPECT_LT(d.shareOver, sameShare) << what;
        EXPECT_LT(d.mean, sameMean) << what;
    }
};

} // namespace

TEST_F(ShelfPainting, CachedCardsLookLikeCardsDrawnThroughTheExactFlutter) {
    makeBreezyShelf(5, 1000);
    for (const double ratio : {1.0, 2.0}) {
        for (int step = 0; step < 4; ++step) {
            time.advance(0.77); // the breeze poses of a few moments, each card in its own phase
            view->advance();
            for (const Pegged &card : line->items())
                ASSERT_NE(view->cardView(card.id)->pose(time.now()), ClothWindMotion());
            const QImage cached = render(ratio);
            expectSameLook(cached, reference(ratio), "breeze");
            // and a rendering that is off by a single pixel is told apart
            QImage shifted = cached.copy(QRect(QPoint(int(ratio), 0), cached.size()));
            shifted.setDevicePixelRatio(ratio);
            EXPECT_GT(compare(shifted, reference(ratio)).shareOver, sameShare);
        }
    }
}

TEST_F(ShelfPainting, CardBitmapsFollowContentHoverSelectionAndPixelDensity) {
    makeBreezyShelf(3, 700);
    const QUuid middle = cardID(1);
    struct Case {
        const char *change;
        std::function<void()> apply;
        double ratio; // the pixel density the shelf is painted at after the change
    };
    const Case cases[] = {
        {"content",
         [&] {
             line->reloadThumbnail(line->items().at(1).url,
                                   detailedPicture(QSize(320, 200), QColor(250, 200, 40)));
         },
         1},
        {"hover",
         [&] {
             const QPointF centre = line->hitRects().value(middle).center();
             QMouseEvent move(QEvent::MouseMove, centre, view->mapToGlobal(centre), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(view.get(), &move);
             ASSERT_TRUE(view->cardView(middle)->hovering());
         },
         1},
        {"selection", [&] { line->select(middle, false, false); }, 1},
        {"pixel density", [] {}, 2},
    };
    for (const Case &c : cases) {
        const QImage before = render(1);
        c.apply();
        time.advance(1); // the hover and selection feedback settle
        view->advance();
        const QImage after = render(c.ratio);
        if (c.ratio == 1) {
            EXPECT_GT(compare(after, before).shareOver, sameShare)
                << c.change << ": nothing changed on screen";
        }
        expectSameLook(after, reference(c.ratio), c.change);
    }
}

TEST_F(ShelfPainting, BitmapsAreMadeForThePixelDensityTheyAreShownAt) {
    // Stripes two pixels wide in a picture that a card shows pixel for pixel at density 2: a bitmap made for
    // density 1 would lose them to grey.
    QImage stripes(272, 170, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, (x / 2) % 2 ? qRgb(20, 20, 20) : qRgb(240, 240, 240));
    const QString path = inboxPath() + QStringLiteral("/stripes.png");
    ASSERT_TRUE(stripes.save(path));
    storeLibrary({shot(QUrl::fromLocalFile(path))});
    makeLine().setRevealed(true);
    makeView(400, true);
    ASSERT_EQ(PeggedView::photoSize(line->items().at(0).thumb.size()), QSizeF(136, 85));
    for (const double ratio : {1.0, 2.0, 1.0, 2.0}) {
        const double cached = edgeEnergy(render(ratio)), exact = edgeEnergy(reference(ratio));
        EXPECT_GT(cached, 0.8 * exact) << ratio;
        EXPECT_LT(cached, 1.2 * exact) << ratio;
    }
}

TEST_F(ShelfPainting, BreezeFramesRepaintOnlyWhatMovedAndLeaveNothingStale) {
    LineView &v = makeBreezyShelf(4, 900);
    // In an opaque window, as on a desktop without a compositor: each repaint starts from the window's
    // background.
    panel = std::make_unique<QWidget>();
    panel->resize(v.size());
    v.setParent(panel.get());
    v.move(0, 0);
    v.show();
    panel->show();
    v.advance();
    ASSERT_EQ(v.frameInterval(), LineView::windFrameMs);
    PaintLog log;
    v.installEventFilter(&log);
    QScreen *screen = panel->screen();
    const auto onScreen = [&] { return screen->grabWindow(panel->winId()).toImage(); };
    const auto fullRepaint = [&] {
        QImage picture(panel->size(), QImage::Format_RGB32);
        panel->render(&picture);
        return picture;
    };
    // The screen (the window's backing store) holds what a full repaint at the cards' shown poses draws.
    const auto settled = [&] {
        const QImage shown = onScreen(); // nothing before the first paint has reached the screen
        return shown.size() == panel->size() && compare(shown, fullRepaint(), 0, false).shareOver == 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 10'000));

    // A tick whose clock has not moved repaints nothing.
    log.regions.clear();
    v.tick();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 100)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(log.regions.isEmpty());

    // Ticks a frame apart: each repaints a few of the cards, never the whole shelf, and once the last one
    // is painted the screen shows the same picture as a full repaint.
    const auto area = [](const QRegion &region) {
        qint64 pixels = 0;
        for (const QRect &rect : region)
            pixels += qint64(rect.width()) * rect.height();
        return pixels;
    };
    QRegion allCards;
    for (const Pegged &card : line->items())
        allCards += v.cardView(card.id)->paintedRect(*v.pegTop(card.id), time.now()).toAlignedRect();
    int paints = 0, partial = 0;
    for (int frame = 0; frame < 60; ++frame) {
        time.advance(LineView::windFrameMs / 1000.0);
        log.regions.clear();
        v.tick();
        QElapsedTimer pace;
        pace.start();
        while (log.regions.isEmpty() && pace.elapsed() < 50)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        for (const QRegion &region : std::as_const(log.regions)) {
            // only around the cards (which sway a few pixels), and mostly not all of them
            EXPECT_TRUE(allCards.boundingRect().adjusted(-8, -8, 8, 8).contains(region.boundingRect()));
            ++paints;
            partial += area(region) < area(allCards) * 3 / 4;
        }
    }
    EXPECT_GT(paints, 5);
    EXPECT_GT(partial, 5); // most frames repaint only some of the cards
    ASSERT_TRUE(QTest::qWaitFor(settled, 10'000));
    v.removeEventFilter(&log);
}

TEST_F(ShelfPainting, AnimationFramesRepaintOnlyTheCardsThatMoveAndLeaveWhatAFullRepaintShows) {
    struct Case {
        const char *change;
        std::function<void(LineView &)> apply;
        bool othersStay; // whether the cards the change is not about stay where they are
    };
    const Case cases[] = {
        {"arrival",
         [&](LineView &) {
             const QString path = inboxPath() + QStringLiteral("/arrival.png");
             ASSERT_TRUE(detailedPicture(QSize(320, 200), QColor(40, 200, 90)).save(path));
             ASSERT_TRUE(line->hang(QUrl::fromLocalFile(path), true, false));
         },
         false},
        {"removal", [&](LineView &) { line->removeFromLine(cardID(0), true); }, false},
        {"hover",
         [&](LineView &v) {
             const QPointF centre = line->hitRects().value(cardID(1)).center();
             QMouseEvent move(QEvent::MouseMove, centre, v.mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
             QApplication::sendEvent(&v, &move);
             line->updateHover(centre, false); // as the shell does: the breeze stops on every card
             ASSERT_TRUE(v.cardView(cardID(1))->hovering());
             ASSERT_EQ(line->hoveredID(), cardID(1));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        LineView &v = makeBreezyShelf(3, 1200);
        panel = std::make_unique<QWidget>();
        panel->resize(v.size());
        v.setParent(panel.get());
        v.move(0, 0);
        v.show();
        panel->show();
        v.advance();
        PaintLog log;
        v.installEventFilter(&log);
        QScreen *screen = panel->screen();
        const auto sameAsFullRepaint = [&] {
            const QImage shown = screen->grabWindow(panel->winId()).toImage();
            QImage full(panel->size(), QImage::Format_RGB32);
            panel->render(&full);
            // A card's bitmap drawn through a rotation is sampled from where each painted span begins, so a
            // card painted in part differs from one painted whole by a few levels; a card drawn a frame late
            // or a pixel off differs by far more.
            const bool same = shown.size() == panel->size() && compare(shown, full, 16, false).shareOver == 0;
            return same;
        };
        ASSERT_TRUE(QTest::qWaitFor(sameAsFullRepaint, 10'000));

        c.apply(v);
        QTest::qWait(
            20); // the queued parts of the change (focus, rectangles) and the full repaint it asks for
        const QRegion whole(v.rect());
        QRegion others; // the cards the change is not about, as they rest
        for (const QUuid &other : {cardID(0), cardID(2)})
            others += v.cardView(other)->paintedRect(*v.pegTop(other), time.now()).toAlignedRect();
        int frames = 0, partial = 0;
        // A second and a half of frames, two animation frames apart: the arrival's swing and the shifts of
        // the other cards ring out.
        for (int frame = 0; frame < 45; ++frame) {
            time.advance(2 * LineView::animationFrameMs / 1000.0);
            log.regions.clear();
            v.tick();
            QElapsedTimer pace;
            pace.start();
            while (log.regions.isEmpty() && pace.elapsed() < 30)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            for (const QRegion &region : std::as_const(log.regions)) {
                ++frames;
                partial += region != whole;
                // Cards that move together are repainted in a few rectangles, not in a strip for each of
                // their different edges (every strip paints every card it meets once more).
                EXPECT_LE(region.rectCount(), 2) << "frame " << frame;
                if (c.othersStay) // only the hovered card grows: no frame reaches the cards beside it
                    EXPECT_FALSE(region.intersects(others)) << "frame " << frame;
            }
            // After every frame the screen holds exactly what a full repaint draws (a paint that came after
            // the pace above, on a busy machine, is waited for; what a partial repaint left stale stays
            // stale).
            ASSERT_TRUE(QTest::qWaitFor(sameAsFullRepaint, 2'000)) << "frame " << frame;
        }
        EXPECT_GE(frames, 5);
        EXPECT_GT(partial, frames * 3 / 4); // the frames repaint the moving cards, not the whole shelf
        v.removeEventFilter(&log);
        v.setParent(nullptr);
        panel.reset();
        view.reset();
    }
}

// A shelf wider than its view, scrolled: the rope, made in pieces where it shows, lies where the stroked rope
// lies, at whole and fractional densities.
TEST_F(ShelfPainting, AScrolledLongShelfShowsTheSameRopeAsTheStrokedOne) {
    makeBreezyShelf(20, 800);
    for (const double offset : {0.0, 1337.0}) {
        view->scrollTo(offset);
        for (const double ratio : {1.0, 1.5, 2.0})
            expectSameLook(render(ratio), reference(ratio), "scrolled");
    }
}
