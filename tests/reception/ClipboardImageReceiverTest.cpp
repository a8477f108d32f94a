#include "ClipboardImageReceiver.h"
#include "Defaults.h"
#include "ManualTime.h"
#include "Pasteboard.h"
#include "ReceptionFixture.h"

using Observation = ClipboardImageReceiver::Observation;
using Payload = ClipboardImageReceiver::Payload;

namespace {

constexpr double aWhile = 0.5; // seconds: time passing with no change signalled

// Builds an item of one type; a test that needs several encodings or a marker on the same item
// adds them with set() afterwards.
PasteboardItem item(const QString &type, const QByteArray &data) {
    PasteboardItem it;
    it.set(type, data);
    return it;
}

// A board whose contents change while they are being read, once.
class ChangingBoard final : public Pasteboard {
public:
    // Passes the inner board's signal on as this board's own. The write made inside items() is
    // therefore heard by the receiver too, while its read is still running.
    ChangingBoard() { connect(&m_board, &Pasteboard::contentsChanged, this, &Pasteboard::contentsChanged); }
    int changeCount() const override { return m_board.changeCount(); }
    QList<PasteboardItem> items() const override {
        // The snapshot comes before the write: the caller gets the old contents although
        // changeCount() has already moved on, and that mismatch is what the receiver has to
        // notice.
        const QList<PasteboardItem> now = m_board.items();
        if (changeWhileReading) {
            // Cleared before the write, because the write signals at once: a listener that read
            // from within the signal would otherwise come back here and write again without end.
            changeWhileReading = false;
            // The cast is needed because items() is const; it is well defined as long as the
            // ChangingBoard object itself is not declared const.
            const_cast<MemoryPasteboard &>(m_board).writeItems({item(PasteboardType::png, "second")});
        }
        return now;
    }
    bool writeItems(const QList<PasteboardItem> &items) override { return m_board.writeItems(items); }
    bool writeString(const QString &text) override { return m_board.writeString(text); }
    QString string() const override { return m_board.string(); }
    // Arms one change for the next items() call, which resets it; mutable because that call is
    // const.
    mutable bool changeWhileReading = false;

private:
    MemoryPasteboard m_board;
};

// The receiver keeps working with the clock and the board it is given, so both are declared before
// it: they are built first and destroyed last.
class ReceiverTest : public ::testing::Test {
protected:
    ReceiverTest() {
        // Set in the constructor body, when observations, declared after the receiver, already
        // exists.
        receiver.onObservation = [this](const Observation &o) { observations << o; };
    }
    // Runs the read that a board write has left due. Any step forward does, even zero; half a
    // second also shows that nothing more happens as time passes.
    void pollOnce() { time.advance(aWhile); }

    ManualTime time;
    MemoryPasteboard board;
    QList<QList<Payload>> received;
    // The check that came with the latest batch. It is empty until a first batch arrives and is
    // replaced by each later one, so a test that needs an older check must copy it.
    ClipboardImageReceiver::Accepting lastCheck;
    ClipboardImageReceiver receiver{board,
                                    [this](const QList<Payload> &payloads, const auto &accepting) {
                                        received << payloads;
                                        lastCheck = accepting;
                                    },
                                    time};
    QList<Observation> observations;
};

} // namespace

TEST_F(ReceiverTest, TakesOnlyWhatIsCopiedAfterTheStart) {
    // Written before start(): the receiver takes the board's state at the start as its baseline
    // and reacts only to what moves the count after it.
    board.writeItems({item(PasteboardType::png, "already there")});
    receiver.start();
    pollOnce();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(observations.isEmpty()) << "an unmoved change count is not even observed";

    board.writeItems({item(PasteboardType::png, "new")});
    EXPECT_TRUE(received.isEmpty()) << "never read from within the board's change signal";
    time.advance(0); // the board said it changed: read as soon as the event loop is free
    ASSERT_EQ(received.size(), 1);
    ASSERT_EQ(received[0].size(), 1);
    EXPECT_EQ(received[0][0].bytes, "new");
    EXPECT_EQ(observations, QList<Observation>{Observation::images(1)});
    // The session that read the batch is still running, so its results may still be accepted.
    EXPECT_TRUE(lastCheck());
    pollOnce();
    EXPECT_EQ(received.size(), 1) << "the same contents are read once";
}

// A marker on one item rules out the whole contents, the image on another item included. The
// password manager's hint goes by its value: "none" lets the image through, "secret" does not.
TEST_F(ReceiverTest, ExcludedContentsGiveNothing) {
    const struct {
        const char *name;
        PasteboardItem marker;
        bool excluded;
    } table[] = {
        {"own copy", item(ClipboardImageReceiver::ownSource, "Vormelic"), true},
        {"concealed", item(PasteboardType::concealed, ""), true},
        {"transient", item(PasteboardType::transient, ""), true},
        {"password manager", item(PasteboardType::passwordManagerHint, "secret"), true},
        {"password hint of no secret", item(PasteboardType::passwordManagerHint, "none"), false},
    };
    receiver.start();
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        // One receiver session runs through the whole table, so what the previous row left must go
        // before the next write.
        received.clear();
        observations.clear();
        PasteboardItem image = item(PasteboardType::png, "pixels");
        // The image comes first and the marker second: a receiver that took items as it met them,
        // without looking at all of them for markers, would fail here.
        board.writeItems({image, row.marker});
        pollOnce();
        EXPECT_EQ(observations,
                  QList<Observation>{row.excluded ? Observation::excluded() : Observation::images(1)});
        // Excluded contents make no call of the receiving function at all, not a call with an
        // empty batch.
        EXPECT_EQ(received.size(), row.excluded ? 0 : 1);
        // The static inspect() must reach the same verdict as the running receiver, since both
        // judge the same contents.
        EXPECT_EQ(ClipboardImageReceiver::inspect(board),
                  row.excluded ? Observation::excluded() : Observation::images(1));
    }
}

// Items are numbered from 0, so with 21 or 25 on the board the last one taken is "19", the
// twentieth. The rest are dropped, not kept for a later poll.
TEST_F(ReceiverTest, FirstTwentyItemsOnly) {
    receiver.start();
    for (const int count : {21, 25}) {
        QList<PasteboardItem> items;
        for (int i = 0; i < count; ++i)
            items << item(PasteboardType::png, QByteArray::number(i));
        board.writeItems(items);
        // Clearing after the write loses nothing: the read waits for the clock to move.
        received.clear();
        pollOnce();
        ASSERT_EQ(received.size(), 1);
        ASSERT_EQ(received[0].size(), ClipboardImageReceiver::maxItems);
        EXPECT_EQ(received[0].last().bytes, "19");
        EXPECT_EQ(ClipboardImageReceiver::inspect(board), Observation::images(count)) << "inspect counts all";
    }
}

// The byte budget is shared by all items of a poll and includes its limit. Two images of
// 60,000,000 bytes make 120,000,000, so the second is left out and one is reported; an image of
// exactly maxPollBytes is taken, one byte more is not.
TEST_F(ReceiverTest, SizeBudgetOfOnePoll) {
    const QByteArray sixty(60'000'000, 'p');
    const QByteArray over(ClipboardImageReceiver::maxPollBytes + 1, 'q');
    const QByteArray exact(ClipboardImageReceiver::maxPollBytes, 'e');
    // Neither encoding fits and there is no file to fall back on, so the outcome is tooLarge() and
    // no batch.
    PasteboardItem bothOver;
    bothOver.set(PasteboardType::png, over);
    bothOver.set(PasteboardType::tiff, over);
    // A file URL stands in for the oversized bytes: the payload names the file and its kind
    // changes from data to file.
    PasteboardItem bigWithFile;
    bigWithFile.set(PasteboardType::png, over);
    bigWithFile.set(PasteboardType::fileUrl, "file:///tmp/shot.png\r\n");
    // An encoding that is too large does not end the search within the item; the next one, TIFF,
    // is tried against the same budget.
    PasteboardItem bigPngSmallTiff;
    bigPngSmallTiff.set(PasteboardType::png, over);
    bigPngSmallTiff.set(PasteboardType::tiff, "tiff");
    const struct {
        const char *name;
        QList<PasteboardItem> items;
        Observation observation;
        QList<Payload::Kind> kinds;
    } table[] = {
        {"two of 60 MB",
         {item(PasteboardType::png, sixty), item(PasteboardType::png, sixty)},
         Observation::images(1),
         {Payload::Kind::data}},
        {"exactly the budget",
         {item(PasteboardType::png, exact)},
         Observation::images(1),
         {Payload::Kind::data}},
        {"PNG and TIFF over", {bothOver}, Observation::tooLarge(), {}},
        {"over, with a file URL", {bigWithFile}, Observation::images(1), {Payload::Kind::file}},
        {"PNG over, TIFF fits", {bigPngSmallTiff}, Observation::images(1), {Payload::Kind::data}},
    };
    receiver.start();
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        received.clear();
        observations.clear();
        board.writeItems(row.items);
        pollOnce();
        EXPECT_EQ(observations, QList<Observation>{row.observation});
        // Flattened over all batches, so that a row without any batch compares as an empty list.
        QList<Payload::Kind> kinds;
        for (const auto &payloads : received)
            for (const Payload &payload : payloads)
                kinds << payload.kind;
        EXPECT_EQ(kinds, row.kinds);
    }
}

// The test creates none of these files, so the verdict comes from the URL alone: a local path with
// an image extension in either case. Comment lines of a URI list are skipped, percent escapes are
// allowed, and another host, a web address, a folder or a PDF gives no image.
TEST_F(ReceiverTest, ImageFileUrls) {
    const struct {
        const char *uri;
        bool taken;
    } table[] = {
        {"file:///home/me/Shot.PNG", true},
        {"file://localhost/home/me/a.webp", true},
        {"# comment\nfile:///home/me/b%20c.jpeg", true},
        {"file:///home/me/doc.pdf", false},
        {"file://otherhost/home/me/a.png", false},
        {"https://example.org/a.png", false},
        {"file:///home/me/folder/", false},
        {"not a url at all", false},
    };
    receiver.start();
    for (const auto &row : table) {
        SCOPED_TRACE(row.uri);
        received.clear();
        observations.clear();
        board.writeItems({item(PasteboardType::fileUrl, row.uri)});
        pollOnce();
        EXPECT_EQ(observations,
                  QList<Observation>{row.taken ? Observation::images(1) : Observation::noImage()});
        if (row.taken) {
            // An ASSERT, because the lines below index the first batch and would read past the end
            // of an empty list.
            ASSERT_EQ(received.size(), 1);
            EXPECT_EQ(received[0][0].kind, Payload::Kind::file);
            EXPECT_TRUE(received[0][0].url.isLocalFile());
            // "localhost" names this computer: the path is the same file's, never a network path.
            EXPECT_TRUE(received[0][0].url.toLocalFile().startsWith(QStringLiteral("/home/me/")))
                << received[0][0].url.toLocalFile().toStdString();
        }
    }
}

// Images offered only in another encoding are taken as their bytes, within the same budget, and decoded by
// the intake away from the main thread; PNG and TIFF still come first.
TEST_F(ReceiverTest, OtherEncodingsAreTakenUndecoded) {
    receiver.start();
    PasteboardItem jpegOnly = item(QStringLiteral("image/jpeg"), "jpeg bytes");
    // JPEG is set first and PNG second: the choice of PNG must come from the receiver's own order
    // of preference, not from the order on the item.
    PasteboardItem both = item(QStringLiteral("image/jpeg"), "jpeg bytes");
    both.set(PasteboardType::png, "png bytes");
    board.writeItems({jpegOnly, both, item(QStringLiteral("image/svg+xml"), "<svg/>")});
    pollOnce();
    ASSERT_EQ(received.size(), 1);
    ASSERT_EQ(received[0].size(), 2) << "SVG is not an image type the receiver takes";
    EXPECT_EQ(received[0][0].bytes, "jpeg bytes");
    EXPECT_EQ(received[0][1].bytes, "png bytes");
    EXPECT_EQ(ClipboardImageReceiver::inspect(board), Observation::images(2));

    received.clear();
    observations.clear();
    // The other encodings count against the same budget: one byte over it gives tooLarge(), not
    // noImage().
    board.writeItems(
        {item(QStringLiteral("image/bmp"), QByteArray(ClipboardImageReceiver::maxPollBytes + 1, 'B'))});
    pollOnce();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(observations, QList<Observation>{Observation::tooLarge()});
}

// The first read gets "first" while items() writes "second". The count has moved by the end of
// that read, so its images are discarded and changed() is reported. The write's signal has left
// another read due at the same moment; it finds "second" and delivers it.
TEST(ReceiverChangeTest, ContentsChangedWhileReadingAreReadAgainNextPoll) {
    ManualTime time;
    ChangingBoard board;
    QList<QList<Payload>> received;
    QList<Observation> observations;
    ClipboardImageReceiver receiver(
        board, [&](const QList<Payload> &payloads, const auto &) { received << payloads; }, time);
    receiver.onObservation = [&](const Observation &o) { observations << o; };
    receiver.start();
    board.writeItems({item(PasteboardType::png, "first")});
    // Armed after the write and before the clock moves, so that the change falls into the
    // receiver's first read.
    board.changeWhileReading = true;
    // Both reads run within this one step of zero seconds.
    time.advance(0); // the change signalled during the read makes the next poll, as soon as the loop is free
    EXPECT_EQ(observations, (QList<Observation>{Observation::changed(), Observation::images(1)}));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].bytes, "second");
}

TEST_F(ReceiverTest, StopEndsPollingAndRefusesEarlierResults) {
    receiver.start();
    board.writeItems({item(PasteboardType::png, "one")});
    pollOnce();
    ASSERT_TRUE(lastCheck && lastCheck());
    // A copy, so that the check of the first session is the one asked after stop() and after the
    // restart.
    const auto check = lastCheck;
    receiver.stop();
    EXPECT_FALSE(check());
    board.writeItems({item(PasteboardType::png, "two")});
    // Even a direct poll takes nothing while stopped, although the board holds a new image.
    receiver.poll();
    pollOnce();
    EXPECT_EQ(received.size(), 1);
    receiver.start();
    // The check belongs to the session that made it; a mere "is running" flag would turn true
    // again here and let old results in.
    EXPECT_FALSE(check()) << "a restart is a new session too";
    EXPECT_EQ(time.pendingCount(), 0) << "receiving times nothing while the clipboard stays as it is";
}

// Called without any receiver. All 30 images are counted, beyond the number a poll would take, and
// the text item is not.
TEST(ReceiverInspectTest, CountsEveryImageItemWithoutSideEffects) {
    MemoryPasteboard board;
    QList<PasteboardItem> items;
    for (int i = 0; i < 30; ++i)
        items << item(PasteboardType::png, "x");
    items << item(PasteboardType::string, "text");
    board.writeItems(items);
    EXPECT_EQ(ClipboardImageReceiver::inspect(board), Observation::images(30));
    board.writeString(QStringLiteral("only text"));
    EXPECT_EQ(ClipboardImageReceiver::inspect(board), Observation::noImage());
}

// A board that counts its reads and says it changed only when the test says so.
class CountingBoard final : public Pasteboard {
public:
    // The inner board's signal is deliberately not passed on here: a write moves the count
    // silently until signalChange() is called.
    int changeCount() const override { return board.changeCount(); }
    // Counts calls, not items: a receiver that fetched the contents once for the markers and again
    // for the images would show two reads.
    QList<PasteboardItem> items() const override {
        ++reads;
        return board.items();
    }
    bool writeItems(const QList<PasteboardItem> &items) override { return board.writeItems(items); }
    bool writeString(const QString &text) override { return board.writeString(text); }
    QString string() const override { return board.string(); }
    void signalChange() { Q_EMIT contentsChanged(); }

    MemoryPasteboard board;
    mutable int reads = 0;
};

// Reading another program's clipboard is a round trip per type: each change is read once, whatever it holds
// and however often it is signalled and polled.
TEST(ReceiverReadsTest, EachChangeIsReadOnce) {
    ManualTime time;
    CountingBoard board;
    int batches = 0;
    ClipboardImageReceiver receiver(
        board, [&](const QList<Payload> &, const auto &) { ++batches; }, time);
    QList<Observation> observations;
    receiver.onObservation = [&](const Observation &o) { observations << o; };
    receiver.start();

    const struct {
        const char *name;
        QList<PasteboardItem> items;
        Observation outcome;
    } cases[] = {
        {"image", {item(PasteboardType::png, "png")}, Observation::images(1)},
        {"own copy",
         {[] {
             PasteboardItem it = item(PasteboardType::png, "png");
             it.set(PasteboardType::ownSource, "Vormelic");
             return it;
         }()},
         Observation::excluded()},
        {"text", {item(PasteboardType::string, "words")}, Observation::noImage()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        board.reads = 0;
        observations.clear();
        board.writeItems(c.items);
        board.signalChange();
        // Both signals come before the clock moves, so they must end in one pending read, not two.
        board.signalChange(); // a second signal for the same change
        time.advance(0);
        EXPECT_EQ(board.reads, 1);
        // Time alone must not bring the contents in again, not even those that gave no image.
        for (int i = 0; i < 3; ++i)
            time.advance(aWhile);
        EXPECT_EQ(board.reads, 1) << "a change is read once";
        EXPECT_EQ(observations, QList<Observation>{c.outcome});
    }
    // Of the three rows only the plain image makes a batch; the own copy and the text are read but
    // deliver nothing.
    EXPECT_EQ(batches, 1);

    // Nothing is read, and nothing is timed that would wake the program, until the board signals: a real
    // board's count rises only together with its signal.
    board.reads = 0;
    EXPECT_EQ(time.pendingCount(), 0);
    board.writeItems({item(PasteboardType::png, "unsignalled")});
    // Five seconds go by with the count moved but no signal sent: a receiver that polled by a
    // timer would read here.
    time.advance(10 * aWhile);
    EXPECT_EQ(board.reads, 0);
    board.signalChange();
    time.advance(0);
    EXPECT_EQ(board.reads, 1);
    EXPECT_EQ(batches, 2);

    // Stopped, a change signal reads nothing.
    receiver.stop();
    // Reset after stop(), so that the write and the signal below are measured from zero.
    board.reads = 0;
    board.writeItems({item(PasteboardType::png, "after stop")});
    board.signalChange();
    time.advance(aWhile);
    EXPECT_EQ(board.reads, 0);
    EXPECT_EQ(batches, 2);
}

namespace {

// A clipboard behind a bridge: what is copied, the same contents offered again as a change (XWayland does
// so whenever one of its windows takes the focus), and contents read at start without a change (a board
// that learns what is there only once it watches).
class BridgeBoard final : public Pasteboard {
public:
    explicit BridgeBoard(bool bridged)
        : m_bridged(bridged) {}
    // Tells the receiver that a change may bring nothing new, so that it has to compare contents
    // and cannot rely on the count.
    bool reoffersContents() const override { return m_bridged; }
    int changeCount() const override { return m_changes; }
    QList<PasteboardItem> items() const override { return m_items; }
    // Stands for a real copy: the contents are replaced first and then offered, so a listener
    // finds the new items in place.
    bool writeItems(const QList<PasteboardItem> &items) override {
        m_items = items;
        offerAgain();
        return true;
    }
    bool writeString(const QString &text) override {
        return writeItems({item(PasteboardType::string, text.toUtf8())});
    }
    QString string() const override { return {}; }
    void offerAgain() {
        // The count rises before the signal, so a listener sees a genuine change by number
        // although the items are the same.
        ++m_changes;
        Q_EMIT contentsChanged();
    }
    // Contents that were there before watching began: the count stays as it is and contentsRead
    // goes out in place of contentsChanged. The receiver may note them as seen but must not
    // deliver them.
    void readAtStart(const QList<PasteboardItem> &items) {
        m_items = items;
        Q_EMIT contentsRead();
    }

private:
    const bool m_bridged;
    int m_changes = 0;
    QList<PasteboardItem> m_items;
};

} // namespace

// Each case plays a script against one board and one store while receivers come and go. In "copy
// A; text; copy A; again" the text in between makes the second A a new copy, so A arrives twice,
// and the re-offer at the end adds nothing.
TEST(ReceiverRestartTest, ImagesSeenBeforeAreNeverReceivedAgainAcrossRestarts) {
    struct Case {
        const char *name;
        bool bridged;       // the board re-offers what it holds
        const char *script; // steps separated by "; "
        // The bytes delivered over the whole script, in order, by all of the case's receivers
        // together.
        QList<QByteArray> received;
    };
    const Case cases[] = {
        {"one copy offered again at every focus change and after restarts",
         true,
         "copy A; again; restart; again; restart; again; restart; again",
         {"A"}},
        {"an image already there at the first start, read once watching began",
         true,
         "present A; again; restart; again",
         {}},
        {"an image already there, still there after a restart",
         true,
         "restart; present A; restart; present A; again",
         {}},
        {"a different image after a restart is new",
         true,
         "copy A; restart; copy B; restart; again",
         {"A", "B"}},
        {"the same image copied again after text is new", true, "copy A; text; copy A; again", {"A", "A"}},
        {"the same image copied again after a card of the shelf is new",
         true,
         "copy A; own; restart; copy A",
         {"A", "A"}},
        {"without a bridge: what was there is not new after restarts",
         false,
         "copy A; restart; again; restart; again",
         {"A"}},
        {"without a bridge: copying the same image again within a run is new",
         false,
         "copy A; copy A; restart; again; copy A",
         {"A", "A", "A"}},
    };
    for (const Case &c : cases) {
        ManualTime time;
        // Outlives every receiver of the case; what one session has seen reaches the next through
        // it.
        Defaults store;
        BridgeBoard board(c.bridged);
        QList<QByteArray> received;
        // Declared after the clock, the store and the board, so the last receiver is destroyed
        // before the objects it uses.
        std::unique_ptr<ClipboardImageReceiver> receiver;
        const auto begin = [&] {
            // The new receiver is built before the assignment destroys the old one. The old one is
            // gone by the time the new one starts, so two never listen to the board as started
            // sessions.
            receiver = std::make_unique<ClipboardImageReceiver>(
                board,
                [&](const QList<Payload> &payloads, const auto &) {
                    for (const Payload &payload : payloads)
                        received << payload.bytes;
                },
                time);
            // Given before start(), so the session begins knowing what earlier ones have seen.
            receiver->rememberSeenIn(store);
            receiver->start();
        };
        begin();
        for (const QString &step : QString::fromLatin1(c.script).split(QStringLiteral("; "))) {
            // The part after the first space: "A" for "copy A", nothing for "again".
            const QString argument = step.section(u' ', 1);
            if (step.startsWith(QLatin1String("copy")))
                board.writeItems({item(PasteboardType::png, argument.toLatin1())});
            else if (step == QLatin1String("again"))
                board.offerAgain();
            else if (step.startsWith(QLatin1String("present")))
                board.readAtStart({item(PasteboardType::png, argument.toLatin1())});
            else if (step == QLatin1String("text"))
                board.writeString(QStringLiteral("words"));
            else if (step == QLatin1String("own"))
                board.writeItems({[] {
                    PasteboardItem card = item(PasteboardType::png, "card");
                    card.set(PasteboardType::ownSource, "Vormelic");
                    return card;
                }()});
            else if (step == QLatin1String("restart"))
                begin();
            else
                FAIL() << "unknown step " << step.toStdString();
            // Lets the receiver act on each step before the next. Without it, "copy A; copy A"
            // would end in a single read and one A would be missing.
            time.advance(aWhile);
        }
        EXPECT_EQ(received, c.received) << c.name;
    }
}

// A large image is told apart by its length and its two ends, so that its cost stays small. The
// price is that two images of equal length that differ only in the middle count as the same.
TEST(ReceiverRestartTest, TheFingerprintTellsLargeImagesApartByTheirEnds) {
    QByteArray a(300 * 1024, 'x');
    // Shares the bytes of a until the write below, which gives b a buffer of its own and leaves a
    // unchanged.
    QByteArray b = a;
    b[b.size() - 1] = 'y'; // differs only in its last byte
    QByteArray c = a;
    // Offset 102,400 of 307,200 bytes: the parts read from the front and from the back must both
    // stop short of it.
    c[100 * 1024] = 'z'; // differs only in the middle: read from neither end
    const auto print = [](const QByteArray &bytes) {
        return ClipboardImageReceiver::fingerprint({Payload::fromData(bytes)});
    };
    EXPECT_NE(print(a), print(b));
    // Cut by one byte, the image still has the same ends, all 'x'; only the length can tell the
    // two apart.
    EXPECT_NE(print(a), print(a.left(a.size() - 1)));
    EXPECT_EQ(print(a), print(QByteArray(a)));
    EXPECT_EQ(print(a), print(c)) << "the middle of a large image is not read on the main thread";
    // Payloads that are files are told apart by their URL; neither file has to exist.
    EXPECT_NE(ClipboardImageReceiver::fingerprint({Payload::fromFile(QUrl::fromLocalFile("/a.png"))}),
              ClipboardImageReceiver::fingerprint({Payload::fromFile(QUrl::fromLocalFile("/b.png"))}));
}
