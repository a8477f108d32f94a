#include "ClipboardImageReceiver.h"
#include "SystemPasteboard.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "FakeClipboardOwner.h"
#include "Languages.h"
#include "NoisyPng.h"
#include "ReceptionStatus.h"
#include "X11Display.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// The receiver polling the real X11 clipboard while other programs (xclip) own it. Clipboard data lives in
// the owner process, and when we own it our event loop serves it: every wait here is QTest::qWaitFor, never
// QProcess::waitForFinished.

using Observation = ClipboardImageReceiver::Observation;
using Payload = ClipboardImageReceiver::Payload;

// Readable failures: the kind, and the count of images.
void PrintTo(const Observation &o, std::ostream *out) {
    static const char *const kinds[] = {"images", "noImage", "excluded", "tooLarge", "changed"};
    *out << kinds[int(o.kind)];
    if (o.kind == Observation::Kind::images)
        *out << '(' << o.count << ')';
}

namespace {

// Generous for a loaded machine: a poll runs every half second and an X round trip takes milliseconds.
constexpr int receiveTimeoutMs = 10'000;
constexpr int xclipExitTimeoutMs = 5'000;
constexpr quint32 pngSeed = 42;

// `xclip -selection clipboard -t <type> -quiet -i <file>`: owns the clipboard with one target until another
// program takes it; killed on destruction if still running.
class XclipOwner {
public:
    XclipOwner(const QString &type, const QString &path) {
        m_process.start(QStringLiteral("xclip"),
                        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                         type, QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    }
    ~XclipOwner() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; },
                             xclipExitTimeoutMs))
            ADD_FAILURE() << "xclip did not end after being killed";
    }
    bool started() { return m_process.waitForStarted(); }

private:
    QProcess m_process;
};

class ClipboardX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (x11DisplayMissing())
            GTEST_SKIP() << "no DISPLAY: the clipboard receiver tests need an X server (scripts/test starts "
                            "Xvfb)";
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "not on the xcb platform (QT_QPA_PLATFORM=xcb is needed)";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed (package xclip)";
        ASSERT_TRUE(dir.isValid());
        receiver = std::make_unique<ClipboardImageReceiver>(
            board,
            [this](const QList<Payload> &payloads, const ClipboardImageReceiver::Accepting &accepting) {
                received << payloads;
                lastCheck = accepting;
            });
        receiver->onObservation = [this](const Observation &o) { observations << o; };
        receiver->start();
    }

    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "could not write " << path.toStdString();
        return path;
    }

    // The next observation after those already seen, or nullopt when no poll read the clipboard in time.
    std::optional<Observation> nextObservation() {
        const qsizetype seen = observations.size();
        if (!QTest::qWaitFor([&] { return observations.size() > seen; }, receiveTimeoutMs))
            return std::nullopt;
        return observations.at(seen);
    }

    QTemporaryDir dir;
    SystemPasteboard board;
    std::unique_ptr<ClipboardImageReceiver> receiver;
    QList<QList<Payload>> received;
    ClipboardImageReceiver::Accepting lastCheck;
    QList<Observation> observations;
};

} // namespace

TEST_F(ClipboardX11Test, AnImageAnotherProgramCopiesIsHandedOnByteForByte) {
    const QByteArray png = noisyPng(640, 400, pngSeed);
    ASSERT_GT(png.size(), 512 * 1024);
    XclipOwner xclip(PasteboardType::png, writeFile(QStringLiteral("copied.png"), png));
    ASSERT_TRUE(xclip.started());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, receiveTimeoutMs))
        << "the receiver handed on nothing after xclip took the clipboard";
    ASSERT_EQ(received.size(), 1);
    ASSERT_EQ(received[0].size(), 1);
    EXPECT_EQ(received[0][0].kind, Payload::Kind::data);
    EXPECT_EQ(received[0][0].bytes.size(), png.size());
    EXPECT_TRUE(received[0][0].bytes == png) << "the received bytes differ from the copied PNG";
    EXPECT_EQ(observations.last(), Observation::images(1));
    EXPECT_TRUE(lastCheck());

    // The same contents are not handed on again while they stay on the clipboard.
    receiver->poll();
    EXPECT_EQ(received.size(), 1);
    receiver->stop();
    EXPECT_FALSE(lastCheck());
}

TEST_F(ClipboardX11Test, ConcealedContentsOfAnotherProgramAreNotTaken) {
    // xclip offers one target at a time: the concealed marker alone, then the password-manager hint alone.
    // The receiver reads each change as it is signalled, so the clipboard emptied by an owner that left is
    // observed too.
    {
        XclipOwner concealed(PasteboardType::concealed, writeFile(QStringLiteral("concealed"), "1"));
        ASSERT_TRUE(concealed.started());
        EXPECT_EQ(nextObservation(), std::optional(Observation::excluded()));
    }
    EXPECT_EQ(nextObservation(), std::optional(Observation::noImage()));
    {
        XclipOwner hint(PasteboardType::passwordManagerHint, writeFile(QStringLiteral("hint"), "secret"));
        ASSERT_TRUE(hint.started());
        EXPECT_EQ(nextObservation(), std::optional(Observation::excluded()));
    }
    EXPECT_EQ(nextObservation(), std::optional(Observation::noImage()));
    EXPECT_TRUE(received.isEmpty());

    // Still receiving: an image that follows is taken.
    const QByteArray png = noisyPng(32, 32, pngSeed);
    XclipOwner image(PasteboardType::png, writeFile(QStringLiteral("after.png"), png));
    ASSERT_TRUE(image.started());
    EXPECT_EQ(nextObservation(), std::optional(Observation::images(1)));
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0][0].bytes == png);
}

// Our own copies come from this process, as the shelf makes them; concealed images are written here too,
// because xclip cannot offer an image and a marker together.
TEST_F(ClipboardX11Test, OurOwnCopiesAndConcealedImagesOnTheClipboardAreNotTaken) {
    const QByteArray png = noisyPng(48, 48, pngSeed);
    const QString path = writeFile(QStringLiteral("card.png"), png);

    PasteboardItem card;
    card.set(PasteboardType::png, png);
    card.set(PasteboardType::fileUrl, QUrl::fromLocalFile(path).toEncoded());
    card.set(PasteboardType::ownSource, "Vormelic");
    ASSERT_TRUE(board.writeItems({card}));
    EXPECT_EQ(nextObservation(), std::optional(Observation::excluded()));

    PasteboardItem concealed;
    concealed.set(PasteboardType::png, png);
    concealed.set(PasteboardType::concealed, "1");
    ASSERT_TRUE(board.writeItems({concealed}));
    EXPECT_EQ(nextObservation(), std::optional(Observation::excluded()));
    EXPECT_TRUE(received.isEmpty());

    // The same image without a marker is taken, so the markers alone kept the others out.
    PasteboardItem plain;
    plain.set(PasteboardType::png, png);
    ASSERT_TRUE(board.writeItems({plain}));
    EXPECT_EQ(nextObservation(), std::optional(Observation::images(1)));
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0][0].bytes == png);
}

// xclip sends anything over about a megabyte in increments (INCR): a screenshot-sized PNG arrives whole.
TEST_F(ClipboardX11Test, ALargeImageSentInIncrementsArrivesIntact) {
    const QByteArray png = noisyPng(1400, 1000, pngSeed);
    ASSERT_GT(png.size(), 3 * 1024 * 1024);
    XclipOwner xclip(PasteboardType::png, writeFile(QStringLiteral("large.png"), png));
    ASSERT_TRUE(xclip.started());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, receiveTimeoutMs))
        << "the receiver handed on nothing after xclip took the clipboard";
    ASSERT_EQ(received[0].size(), 1);
    EXPECT_EQ(received[0][0].bytes.size(), png.size());
    EXPECT_TRUE(received[0][0].bytes == png) << "the received bytes differ from the copied PNG";
    EXPECT_EQ(observations.last(), Observation::images(1));
}

// Copied text is no image: observed as nothing to receive, and the text is still there to read.
TEST_F(ClipboardX11Test, TextAnotherProgramCopiesIsNotTaken) {
    const QByteArray text = "just a line of text, 你好";
    XclipOwner xclip(QStringLiteral("UTF8_STRING"), writeFile(QStringLiteral("text.txt"), text));
    ASSERT_TRUE(xclip.started());
    EXPECT_EQ(nextObservation(), std::optional(Observation::noImage()));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(board.string(), QString::fromUtf8(text));
}

// Another program offers an image larger than the receiver takes (120 MiB announced): nothing of it is
// transferred, and the reception status says that the image exceeds the size limit.
TEST_F(ClipboardX11Test, AnImageOverTheLimitIsRefusedEarlyAndTheStatusSaysSo) {
    ReceptionStatus status;
    receiver->onObservation = [&](const Observation &o) {
        observations << o;
        status.observe(o);
    };
    FakeClipboardOwner owner(FakeClipboardOwner::Behaviour::announcesTooMuch);
    ASSERT_TRUE(owner.waitUntilOwning());
    const std::optional<Observation> seen = nextObservation();
    ASSERT_TRUE(seen.has_value()) << "no poll read the clipboard";
    EXPECT_EQ(*seen, Observation::tooLarge());
    EXPECT_EQ(status.clipboardCheck().value_or(QString()).toStdString(),
              ReceptionStatus::observationText(Observation::tooLarge(), preferredLanguages()).toStdString());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_LE(owner.sentBytes(), 64 * 1024) << "the transfer went on after the announcement";
}
