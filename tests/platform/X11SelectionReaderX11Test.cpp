#include "SystemPasteboard.h"
#include "X11SelectionReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "X11Display.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>

// The clipboard read on its own X connection, against owners that misbehave. The fake owner is a second X
// client run on a thread of the test: it offers one PNG and then stalls or leaves in the middle of the
// transfer, as a crashing or hung program would.

namespace {

constexpr int waitMs = 10'000; // generous for a loaded machine; a good run takes milliseconds

QByteArray noisyPng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

xcb_atom_t intern(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Owns CLIPBOARD with TARGETS and image/png. Asked for the PNG it either never answers, or starts an
// incremental transfer, sends one increment and closes its connection.
class FakeOwner {
public:
    enum class Behaviour { neverAnswers, leavesMidTransfer };

    explicit FakeOwner(Behaviour behaviour)
        : m_behaviour(behaviour) {
        m_thread = std::thread([this] { run(); });
    }
    ~FakeOwner() {
        m_stop = true;
        m_thread.join();
    }
    bool waitUntilOwning() {
        return QTest::qWaitFor([this] { return m_owning.load() || m_failed.load(); }, waitMs) &&
               m_owning.load();
    }
    bool left() const { return m_left.load(); }

private:
    void run() {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            m_failed = true;
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t clipboard = intern(c, "CLIPBOARD"), targets = intern(c, "TARGETS"),
                         png = intern(c, "image/png"), incr = intern(c, "INCR");
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        xcb_flush(c);
        m_owning = true;

        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        int increments = 0;
        while (!m_stop) {
            xcb_generic_event_t *event = xcb_poll_for_event(c);
            if (!event) {
                pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&descriptor, 1, 20);
                continue;
            }
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
                bool answer = true;
                if (request->target == targets) {
                    const xcb_atom_t offered[] = {targets, png};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                        XCB_ATOM_ATOM, 32, 2, offered);
                } else if (request->target == png && m_behaviour == Behaviour::leavesMidTransfer) {
                    requestor = request->requestor;
                    property = request->property;
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
                    const uint32_t size = 8 * 1024 * 1024;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
                } else {
                    answer = false; // hung: the requestor waits in vain
                }
                if (answer) {
                    xcb_selection_notify_event_t notify{};
                    notify.response_type = XCB_SELECTION_NOTIFY;
                    notify.time = request->time;
                    notify.requestor = request->requestor;
                    notify.selection = request->selection;
                    notify.target = request->target;
                    notify.property = request->property;
                    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char *>(&notify));
                    xcb_flush(c);
                }
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (notify->window == requestor && notify->atom == property &&
                    notify->state == XCB_PROPERTY_DELETE) {
                    if (increments++ == 1) { // the first increment was taken: leave now
                        std::free(event);
                        xcb_disconnect(c);
                        m_left = true;
                        return;
                    }
                    const QByteArray chunk(64 * 1024, 'x');
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, png, 8,
                                        uint32_t(chunk.size()), chunk.constData());
                    xcb_flush(c);
                }
            }
            std::free(event);
        }
        xcb_disconnect(c);
    }

    const Behaviour m_behaviour;
    std::atomic<bool> m_stop{false}, m_owning{false}, m_failed{false}, m_left{false};
    std::thread m_thread;
};

class X11SelectionReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (x11DisplayMissing())
            GTEST_SKIP() << "no DISPLAY: the selection tests need an X server (scripts/test starts Xvfb)";
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "not on the xcb platform (QT_QPA_PLATFORM=xcb is needed)";
    }
};

} // namespace

TEST_F(X11SelectionReaderTest, AnOwnerThatLeavesMidTransferEndsTheReadAtOnce) {
    FakeOwner owner(FakeOwner::Behaviour::leavesMidTransfer);
    ASSERT_TRUE(owner.waitUntilOwning());
    X11SelectionReader reader;
    ASSERT_TRUE(reader.failure().isEmpty()) << reader.failure().toStdString();
    // A long step limit: the read must end because the owner left, not because it waited its time out.
    reader.setLimits({std::chrono::milliseconds(30'000), 64 * 1024 * 1024});

    const Result<QStringList> targets = reader.targets();
    ASSERT_TRUE(targets.ok()) << targets.failure().describe().toStdString();
    EXPECT_TRUE(targets.value().contains(QStringLiteral("image/png")));
    QElapsedTimer timer;
    timer.start();
    const Result<QByteArray> data = reader.read(QStringLiteral("image/png"));
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(owner.left());
    EXPECT_TRUE(data.failure().message.contains(QStringLiteral("left")))
        << data.failure().describe().toStdString();
    EXPECT_LT(timer.elapsed(), 15'000);
}

TEST_F(X11SelectionReaderTest, AnOwnerThatNeverAnswersIsGivenUpAfterTheStepLimit) {
    FakeOwner owner(FakeOwner::Behaviour::neverAnswers);
    ASSERT_TRUE(owner.waitUntilOwning());
    X11SelectionReader reader;
    ASSERT_TRUE(reader.failure().isEmpty());
    reader.setLimits({std::chrono::milliseconds(300), 64 * 1024 * 1024});
    ASSERT_TRUE(reader.targets().ok());
    const Result<QByteArray> data = reader.read(QStringLiteral("image/png"));
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(data.failure().message.contains(QStringLiteral("did not answer")))
        << data.failure().describe().toStdString();

    // A cancelled read ends at its next look, whatever the step limit.
    reader.setLimits({std::chrono::milliseconds(120'000), 64 * 1024 * 1024});
    std::atomic<bool> cancel{false};
    reader.setCancelled([&] { return cancel.load(); });
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    const Result<QByteArray> cancelled = reader.read(QStringLiteral("image/png"));
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.failure().message.contains(QStringLiteral("no longer wanted")));
}

// The news that an owner took the clipboard reaches the reader's own connection some time after the owner
// did; a read of that very owner that begins in between must not take it for news of another owner.
TEST_F(X11SelectionReaderTest, LateNewsOfTheOwnerBeingReadDoesNotEndTheRead) {
    X11SelectionReader reader; // hears of every owner from here on
    ASSERT_TRUE(reader.failure().isEmpty()) << reader.failure().toStdString();
    for (int round = 0; round < 10; ++round) {
        FakeOwner owner(FakeOwner::Behaviour::neverAnswers);
        ASSERT_TRUE(owner.waitUntilOwning());
        const Result<QStringList> targets = reader.targets(); // at once, as the board does on a change
        ASSERT_TRUE(targets.ok()) << "round " << round << ": " << targets.failure().describe().toStdString();
        EXPECT_TRUE(targets.value().contains(QStringLiteral("image/png")));
    }
}

TEST_F(X11SelectionReaderTest, NoOwnerMeansNoTargetsAndAnUnofferedTargetIsRefused) {
    {
        FakeOwner owner(FakeOwner::Behaviour::neverAnswers);
        ASSERT_TRUE(owner.waitUntilOwning());
    } // it closed its connection: the clipboard has no owner
    X11SelectionReader reader;
    ASSERT_TRUE(reader.failure().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Result<QStringList> targets = reader.targets();
            return targets.ok() && targets.value().isEmpty();
        },
        waitMs));
    const Result<QByteArray> data = reader.read(QStringLiteral("image/png"));
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(data.failure().message.contains(QStringLiteral("refused")));
}

// The board as the program uses it: an owner that leaves mid-transfer gives a change without an image, the
// failure is logged, and the next owner's image is read as usual.
TEST_F(X11SelectionReaderTest, TheBoardSurvivesAnOwnerThatLeavesAndReadsTheNextOne) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    SystemPasteboard board;
    ASSERT_TRUE(board.readsInBackground());
    board.setDataWanted(true);
    {
        const int before = board.changeCount();
        FakeOwner owner(FakeOwner::Behaviour::leavesMidTransfer);
        ASSERT_TRUE(owner.waitUntilOwning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.left(); }, waitMs)) << "the board never asked";
        ASSERT_TRUE(QTest::qWaitFor([&] { return board.changeCount() > before; }, waitMs));
        for (const PasteboardItem &item : board.items())
            EXPECT_FALSE(item.has(PasteboardType::png));
    }

    const QByteArray png = noisyPng(64, 64);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("next.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    QSignalSpy changed(&board, &Pasteboard::contentsChanged);
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return board.items().value(0).data(PasteboardType::png) == png; }, waitMs));
    xclip.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, waitMs));
}

// Data over the size limit is not taken; the board says so in the log and hands out the rest.
TEST_F(X11SelectionReaderTest, DataOverTheSizeLimitIsNotTaken) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    const QByteArray png = noisyPng(300, 300); // about 270 KB
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    ASSERT_TRUE(xclip.waitForStarted());
    X11SelectionReader reader;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Result<QStringList> targets = reader.targets();
            return targets.ok() && targets.value().contains(QStringLiteral("image/png"));
        },
        waitMs));
    const Result<QByteArray> small = reader.read(QStringLiteral("image/png"), 100 * 1024);
    ASSERT_FALSE(small.ok());
    EXPECT_TRUE(small.failure().message.contains(QStringLiteral("larger than")));
    const Result<QByteArray> whole = reader.read(QStringLiteral("image/png"));
    ASSERT_TRUE(whole.ok()) << whole.failure().describe().toStdString();
    EXPECT_TRUE(whole.value() == png);
    xclip.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, waitMs));
}

// Nobody receiving: another program's image is named, never transferred; once its data is wanted, the board
// reads the same contents again with the image, without counting a change.
TEST_F(X11SelectionReaderTest, ImagesAreTransferredOnlyWhileTheirDataIsWanted) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    SystemPasteboard board;
    ASSERT_TRUE(board.readsInBackground());
    const QByteArray png = noisyPng(64, 64);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("named.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    const int before = board.changeCount();
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.changeCount() > before; }, waitMs));
    ASSERT_EQ(board.items().size(), 1);
    EXPECT_TRUE(board.items()[0].has(PasteboardType::png));
    EXPECT_TRUE(board.items()[0].data(PasteboardType::png).isEmpty()) << "transferred while nobody wanted it";

    const int count = board.changeCount();
    board.setDataWanted(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return board.items().value(0).data(PasteboardType::png) == png; }, waitMs));
    EXPECT_EQ(board.changeCount(), count);
    xclip.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, waitMs));
}
