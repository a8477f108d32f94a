/*
 * Tests the system clipboard against a second process, xclip, in both directions: the board writes
 * and xclip reads, then xclip takes the clipboard and the board has to notice and read it. The
 * fixture skips its tests unless an X display, the xcb platform and the xclip program are present.
 * Reads go through readWithXclip, which relies on waitFor to keep the event loop turning while the
 * child asks this process for data.
 */
#include "PasteboardCards.h"
#include "SystemPasteboard.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "X11Display.h"

#include <gtest/gtest.h>

#include <functional>

// X11 clipboard data lives in the owner process: while xclip reads what we wrote, our event loop must keep
// running to answer it. So every wait here is a QEventLoop, never QProcess::waitForFinished.

namespace {

// Limits one wait, not one test: a read that times out waits a second time for the killed process.
constexpr int xclipTimeoutMs = 10'000;

// Runs until the condition holds or the time is up, serving the clipboard meanwhile.
template <typename Source, typename Signal>
bool waitFor(const std::function<bool()> &condition, Source *source, Signal signal) {
    // Asked before connecting: if the condition already holds, its signal may have passed, and the
    // loop would sit until the timeout.
    if (condition())
        return true;
    QEventLoop loop;
    // The signal only prompts a new look at the condition; a signal that leaves it false keeps the
    // loop running.
    const QMetaObject::Connection connection = QObject::connect(source, signal, &loop, [&] {
        if (condition())
            loop.quit();
    });
    // With the loop as receiver, a timer still pending when the loop is destroyed never fires.
    QTimer::singleShot(xclipTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return condition();
}

// `xclip -selection clipboard <arguments> -o`, with our event loop running; its standard output.
QByteArray readWithXclip(const QStringList &arguments) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")}
                    << arguments << QStringLiteral("-o"));
    const bool finished =
        waitFor([&] { return xclip.state() == QProcess::NotRunning; }, &xclip, &QProcess::finished);
    if (!finished) {
        // The second wait lets the child end before xclip goes out of scope, where the destructor
        // of a running QProcess would block.
        xclip.kill();
        waitFor([&] { return xclip.state() == QProcess::NotRunning; }, &xclip, &QProcess::finished);
        ADD_FAILURE() << "xclip " << arguments.join(u' ').toStdString() << " did not finish";
        return {};
    }
    // An ASSERT cannot be used in a function that returns a value, so a bad exit code is reported
    // and the output still goes to the caller.
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().constData();
    return xclip.readAllStandardOutput();
}

class SystemPasteboardX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (x11DisplayMissing())
            GTEST_SKIP() << "no DISPLAY: the cross-process clipboard tests need an X server (scripts/test "
                            "starts Xvfb)";
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "not on the xcb platform (QT_QPA_PLATFORM=xcb is needed)";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
    SystemPasteboard board;
};

} // namespace

TEST_F(SystemPasteboardX11Test, AnotherProcessReadsTheCopiedCardsByteForByte) {
    const QByteArray first = pngOf(Qt::red, 40), second = pngOf(Qt::blue, 30);
    // The space matters: in the URL it becomes "Shot%201.png", so the lists below also check the
    // encoding.
    const QString firstPath = dir.filePath(QStringLiteral("Shot 1.png"));
    const QString secondPath = dir.filePath(QStringLiteral("Shot 2.png"));
    ASSERT_TRUE(board.writeItems({card(first, firstPath), card(second, secondPath)}));

    const QList<QByteArray> targets =
        readWithXclip({QStringLiteral("-t"), QStringLiteral("TARGETS")}).split('\n');
    for (const char *target :
         {"image/png", "text/uri-list", "x-special/gnome-copied-files", "app.vormelic.source"})
        EXPECT_TRUE(targets.contains(QByteArray(target))) << target;

    // The image target carries the first card alone; both cards appear in the two file lists.
    EXPECT_EQ(readWithXclip({QStringLiteral("-t"), QStringLiteral("image/png")}), first);
    EXPECT_EQ(readWithXclip({QStringLiteral("-t"), QStringLiteral("app.vormelic.source")}), "Vormelic");
    const QByteArray firstUrl = QUrl::fromLocalFile(firstPath).toEncoded();
    const QByteArray secondUrl = QUrl::fromLocalFile(secondPath).toEncoded();
    // Here each URL ends with CR LF, the last one too; the GNOME list uses a bare LF and ends
    // without one.
    EXPECT_EQ(readWithXclip({QStringLiteral("-t"), QStringLiteral("text/uri-list")}),
              firstUrl + "\r\n" + secondUrl + "\r\n");
    EXPECT_EQ(readWithXclip({QStringLiteral("-t"), QStringLiteral("x-special/gnome-copied-files")}),
              "copy\n" + firstUrl + '\n' + secondUrl);
}

TEST_F(SystemPasteboardX11Test, AnImageAnotherProcessCopiesIsSeenAndRead) {
    const QByteArray png = pngOf(Qt::green, 24);
    const QString path = dir.filePath(QStringLiteral("outside.png"));
    {
        // The inner scope closes the file, so its bytes are written out before xclip opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    ASSERT_TRUE(board.writeString(QStringLiteral("ours first")));
    board.setDataWanted(true); // as the clipboard receiver does while it receives
    const int before = board.changeCount();

    // In the foreground (-quiet), xclip serves the clipboard until another program takes it.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), path});
    EXPECT_TRUE(waitFor([&] { return board.changeCount() > before; }, &board, &Pasteboard::contentsChanged))
        << "no clipboard change seen after xclip took the clipboard";

    const QList<PasteboardItem> items = board.items();
    // Stops the test here, since the next lines index the list.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].types(), QStringList{PasteboardType::png});
    EXPECT_EQ(items[0].data(PasteboardType::png), png);

    // Taking the clipboard back ends xclip.
    ASSERT_TRUE(board.writeString(QStringLiteral("ours again")));
    if (!waitFor([&] { return xclip.state() == QProcess::NotRunning; }, &xclip, &QProcess::finished)) {
        xclip.kill();
        waitFor([&] { return xclip.state() == QProcess::NotRunning; }, &xclip, &QProcess::finished);
        ADD_FAILURE() << "xclip kept running after losing the clipboard";
    }
    // Without -t xclip asks for plain text.
    EXPECT_EQ(readWithXclip({}), "ours again");
}
