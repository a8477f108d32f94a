#include "FocusPreview.h"

#include "ShotExport.h"
#include "WorkflowFixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

namespace {
// A decoder that counts its calls and can hold back the decode of one file until released.
struct CountingLoader {
    struct State {
        std::atomic<int> calls{0};
        QString heldPath;
        QSemaphore gate;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    FocusPreview::Loader loader() const {
        return [state = state](const QString &path) {
            ++state->calls;
            if (!state->heldPath.isEmpty() && path.endsWith(state->heldPath))
                state->gate.acquire();
            return ShotExport::loadImage(path);
        };
    }
};

class FocusPreviewTest : public WorkflowFixture {
protected:
    std::unique_ptr<FocusPreview> open(const QList<Pegged> &shots) {
        return std::make_unique<FocusPreview>(*line, shots, decoder.loader());
    }
    bool decoded(const FocusPreview &preview) {
        return waitUntil([&] { return !preview.image().isNull() || preview.issue(); });
    }
    Pegged live(int i) const { return line->liveItems()[i]; }
    CountingLoader decoder;
};
} // namespace

TEST_F(FocusPreviewTest, SessionsOpenOverTheShelfOneEntryOrTheGivenCards) {
    makeShelf({"a.png", "b.png", "c.png", "d.png", "e.png"}, {"r.png"});
    const QList<QUuid> shelf = ids(line->liveItems());
    const Pegged recent = line->recent()[0];
    struct Case {
        const char *what;
        QList<Pegged> shots;
        QList<QUuid> ids;
        std::optional<QUuid> current;
    };
    const Case cases[] = {
        {"one live card", {live(2)}, shelf, shelf[2]},
        {"one Recent entry", {recent}, {recent.id}, recent.id},
        {"three cards in the given order",
         {live(3), recent, live(0)},
         {shelf[3], recent.id, shelf[0]},
         shelf[3]},
        {"no cards", {}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        auto preview = open(c.shots);
        EXPECT_EQ(preview->ids(), c.ids) << c.what;
        EXPECT_EQ(preview->currentID(), c.current) << c.what;
        settle();
        EXPECT_EQ(preview->ids(), c.ids) << c.what << " after the first reconciliation";
    }
}

TEST_F(FocusPreviewTest, DecodesTheShownCardOffTheMainThreadWithItsPixelSize) {
    makeShelf({"a.png", "b.png"});
    auto preview = open({live(1)});
    EXPECT_TRUE(preview->image().isNull()); // loading
    EXPECT_TRUE(preview->dimensions().isEmpty());
    ASSERT_TRUE(decoded(*preview));
    EXPECT_EQ(preview->image().size(), QSize(20, 20));
    EXPECT_EQ(preview->dimensions(), QStringLiteral("20 × 20 px"));
    EXPECT_EQ(FocusPreview::dimensionsText(QSize(640, 480)), QStringLiteral("640 × 480 px"));
}

TEST_F(FocusPreviewTest, NavigationClampsWithoutWrappingOrReloading) {
    makeShelf({"a.png", "b.png", "c.png"});
    auto preview = open({live(0)});
    ASSERT_TRUE(decoded(*preview));
    EXPECT_FALSE(preview->canPrevious());
    EXPECT_TRUE(preview->canNext());
    const int calls = decoder.state->calls;
    preview->move(-1);
    EXPECT_EQ(preview->currentID(), live(0).id);
    EXPECT_EQ(decoder.state->calls, calls) << "a step past the first card starts no decode";
    preview->move(+5);
    EXPECT_EQ(preview->currentID(), live(2).id);
    EXPECT_TRUE(preview->canPrevious());
    EXPECT_FALSE(preview->canNext());
    EXPECT_TRUE(preview->image().isNull()) << "a different card never shows the previous image";
    ASSERT_TRUE(decoded(*preview));
    const int afterLast = decoder.state->calls;
    preview->move(+1);
    EXPECT_EQ(decoder.state->calls, afterLast);
    EXPECT_EQ(preview->image().size(), QSize(30, 20));
}

TEST_F(FocusPreviewTest, AnOlderDecodeFinishingLateIsDropped) {
    makeShelf({"slow.png", "fast.png"});
    decoder.state->heldPath = QStringLiteral("slow.png");
    auto preview = open({live(0)});
    preview->move(+1);
    ASSERT_TRUE(waitUntil([&] { return !preview->image().isNull(); }));
    EXPECT_EQ(preview->image().size(), QSize(20, 20));
    decoder.state->gate.release(); // the first card's decode now finishes
    QTest::qWait(100);
    settle();
    EXPECT_EQ(preview->currentID(), live(1).id);
    EXPECT_EQ(preview->image().size(), QSize(20, 20)) << "the newer card keeps its image";
    EXPECT_EQ(preview->dimensions(), QStringLiteral("20 × 20 px"));
}

// An image larger than the screen comes scaled down to it from the worker, so no paint scales the full size;
// the dimensions stay those of the file.
TEST_F(FocusPreviewTest, AnImageLargerThanTheScreenIsShownAtTheScreensSizeWithTheFilesDimensions) {
    makeShelf({"a.png"});
    const QSize screen = (QSizeF(QGuiApplication::primaryScreen()->size()) *
                          QGuiApplication::primaryScreen()->devicePixelRatio())
                             .toSize();
    const QSize large(screen.width() * 2 + 10, screen.height() * 2);
    QImage big(large, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    ASSERT_TRUE(big.save(live(0).url.toLocalFile(), "PNG"));
    auto preview = open({live(0)});
    ASSERT_TRUE(decoded(*preview));
    EXPECT_LE(preview->image().width(), screen.width());
    EXPECT_LE(preview->image().height(), screen.height());
    EXPECT_GE(preview->image().width(), screen.width() - 1); // fitted, not smaller than it needs to be
    EXPECT_EQ(preview->dimensions(), FocusPreview::dimensionsText(large));
}

TEST_F(FocusPreviewTest, ARebuiltThumbnailDecodesAgainWhileTheOldImageStays) {
    makeShelf({"a.png"});
    auto preview = open({live(0)});
    ASSERT_TRUE(decoded(*preview));
    settle();
    const int calls = decoder.state->calls;
    // Markup saved the file: same name, new pixels, new thumbnail.
    QImage edited(48, 24, QImage::Format_RGB32);
    edited.fill(Qt::red);
    ASSERT_TRUE(edited.save(live(0).url.toLocalFile(), "PNG"));
    decoder.state->heldPath = QStringLiteral("a.png");
    line->reloadThumbnail(live(0).url);
    settle();
    EXPECT_TRUE(waitUntil([&] { return decoder.state->calls == calls + 1; })) << "one new decode";
    EXPECT_EQ(preview->image().size(), QSize(10, 20)) << "the old image stays until the new one arrives";
    EXPECT_EQ(preview->dimensions(), QStringLiteral("10 × 20 px"));
    decoder.state->gate.release();
    ASSERT_TRUE(waitUntil([&] { return preview->image().size() == QSize(48, 24); }));
    EXPECT_EQ(preview->dimensions(), QStringLiteral("48 × 24 px"));
}

TEST_F(FocusPreviewTest, AnUndecodableFileShowsTheLoadersText) {
    makeShelf({"a.png", "b.png"});
    auto preview = open({live(0)});
    ASSERT_TRUE(decoded(*preview));
    QFile broken(live(1).url.toLocalFile());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not an image");
    broken.close();
    preview->move(+1);
    ASSERT_TRUE(decoded(*preview));
    EXPECT_EQ(preview->issue(), QStringLiteral("A screenshot could not be read"));
    EXPECT_TRUE(preview->image().isNull());
    EXPECT_TRUE(preview->dimensions().isEmpty());
    preview->move(-1);
    EXPECT_EQ(preview->issue(), std::nullopt) << "stepping on clears the issue and loads that card";
    ASSERT_TRUE(decoded(*preview));
    EXPECT_FALSE(preview->image().isNull());
}

TEST_F(FocusPreviewTest, RemovingShowsTheNeighbourAndUndoBringsTheCardBack) {
    makeShelf({"a.png", "b.png", "c.png"});
    const QList<QUuid> shelf = ids(line->liveItems());
    auto preview = open({live(1)});
    preview->remove(); // a middle card: the one after it takes its place at once
    EXPECT_EQ(preview->ids(), (QList<QUuid>{shelf[0], shelf[2]}));
    EXPECT_EQ(preview->currentID(), shelf[2]);
    preview->remove(); // the last card: the new last one
    EXPECT_EQ(preview->currentID(), shelf[0]);
    preview->remove(); // the only card: an empty session
    EXPECT_TRUE(preview->ids().isEmpty());
    EXPECT_EQ(preview->currentID(), std::nullopt);
    EXPECT_TRUE(preview->image().isNull());
    EXPECT_TRUE(preview->dimensions().isEmpty());
    EXPECT_EQ(line->message(), QStringLiteral("Removed — Undo available for 10 seconds"));

    time.advance(Line::fallDuration);
    line->undo(); // the three removals form one batch
    settle();
    EXPECT_EQ(preview->ids(), shelf);
    EXPECT_EQ(preview->currentID(), shelf[0]) << "the card at the old position becomes current again";
    ASSERT_TRUE(decoded(*preview));
}

TEST_F(FocusPreviewTest, UndoingAnotherCardsRemovalKeepsTheCurrentCard) {
    makeShelf({"a.png", "b.png", "c.png"});
    const QList<QUuid> shelf = ids(line->liveItems());
    auto preview = open({live(2)});
    line->discardMany({shelf[0]});
    settle();
    EXPECT_EQ(preview->ids(), (QList<QUuid>{shelf[1], shelf[2]}));
    time.advance(Line::fallDuration);
    line->undo();
    settle();
    EXPECT_EQ(preview->ids(), shelf);
    EXPECT_EQ(preview->currentID(), shelf[2]);
}

TEST_F(FocusPreviewTest, ACardLeavingElsewhereShortensTheSessionWithoutAReload) {
    makeShelf({"a.png", "b.png", "c.png"});
    const QList<QUuid> shelf = ids(line->liveItems());
    auto preview = open({live(0)});
    ASSERT_TRUE(decoded(*preview));
    settle();
    const int calls = decoder.state->calls;
    ASSERT_TRUE(QFile::remove(live(1).url.toLocalFile()));
    line->prune();
    settle();
    EXPECT_EQ(preview->ids(), (QList<QUuid>{shelf[0], shelf[2]}));
    EXPECT_EQ(decoder.state->calls, calls);
    EXPECT_FALSE(preview->image().isNull());
}

TEST_F(FocusPreviewTest, CardsHungDuringTheSessionDoNotJoinIt) {
    makeShelf({"a.png", "b.png"});
    auto preview = open({live(0)});
    const QList<QUuid> before = preview->ids();
    ASSERT_TRUE(line->hang(makeImage("new.png"), true, false));
    settle();
    EXPECT_EQ(line->liveItems().size(), 3);
    EXPECT_EQ(preview->ids(), before);
}

TEST_F(FocusPreviewTest, RecentEntriesCannotBePinnedAndAreRemovedFromRecentWithUndo) {
    makeShelf({"a.png"}, {"r.png"});
    const Pegged entry = line->recent()[0];
    auto preview = open({entry});
    EXPECT_FALSE(preview->canPin());
    preview->togglePin();
    EXPECT_FALSE(line->recent()[0].pinned);
    EXPECT_FALSE(line->liveItems()[0].pinned);
    preview->remove();
    EXPECT_TRUE(line->recent().isEmpty());
    EXPECT_FALSE(QFile::exists(entry.url.toLocalFile())) << "an inbox file goes to the Trash";
    EXPECT_TRUE(line->canUndo());
    EXPECT_TRUE(preview->ids().isEmpty());
}

TEST_F(FocusPreviewTest, CommandsActOnTheShownCardThroughTheShelf) {
    makeShelf({"a.png", "b.png"});
    auto preview = open({live(1)});
    EXPECT_TRUE(preview->canPin());
    preview->togglePin();
    EXPECT_TRUE(line->liveItems()[1].pinned);
    EXPECT_TRUE(preview->currentPinned());
    preview->copy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->message() == QStringLiteral("Copied"); }, 30000));
    ASSERT_EQ(pasteboard.items().size(), 1);
    EXPECT_EQ(QUrl(QString::fromUtf8(pasteboard.items()[0].data(PasteboardType::fileUrl))), live(1).url);
}
