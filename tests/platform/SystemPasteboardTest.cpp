#include "SystemPasteboard.h"
#include "PasteboardCards.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

// Runs on the offscreen platform, whose clipboard lives in this process: what another program would write is
// written here straight through QClipboard.

namespace {

QByteArray encoded(const QString &path) {
    return QUrl::fromLocalFile(path).toEncoded();
}

const QMimeData *clipboardData() {
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

void putOnClipboard(QMimeData *data) {
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

class SystemPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }
    SystemPasteboard board;
};

} // namespace

TEST_F(SystemPasteboardTest, OneCardGoesOnTheClipboardAsPngUrlAndMarkerInThatOrder) {
    const QByteArray png = pngOf(Qt::red);
    const int before = board.changeCount();
    QSignalSpy changed(&board, &Pasteboard::contentsChanged);

    ASSERT_TRUE(board.writeItems({card(png, QStringLiteral("/tmp/shots/Shot one.png"))}));

    EXPECT_EQ(board.changeCount(), before + 1);
    EXPECT_EQ(changed.count(), 1);
    const QMimeData *data = clipboardData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), (QStringList{QStringLiteral("image/png"), QStringLiteral("text/uri-list"),
                                            QStringLiteral("x-special/gnome-copied-files"),
                                            QStringLiteral("app.vormelic.source")}));
    EXPECT_EQ(data->data(QStringLiteral("image/png")), png);
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), "file:///tmp/shots/Shot%20one.png\r\n");
    EXPECT_EQ(data->data(QStringLiteral("app.vormelic.source")), "Vormelic");

    const QList<PasteboardItem> items = board.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].types(),
              (QStringList{PasteboardType::png, PasteboardType::fileUrl, PasteboardType::ownSource}));
    EXPECT_EQ(items[0].data(PasteboardType::png), png);
    EXPECT_EQ(items[0].data(PasteboardType::fileUrl), encoded(QStringLiteral("/tmp/shots/Shot one.png")));
    EXPECT_EQ(items[0].data(PasteboardType::ownSource), "Vormelic");
}

TEST_F(SystemPasteboardTest, SeveralCardsGiveTheFirstPngEveryUrlAndTheGnomeCopiedFilesForm) {
    const QByteArray first = pngOf(Qt::red), second = pngOf(Qt::green), third = pngOf(Qt::blue);
    ASSERT_TRUE(board.writeItems({card(first, QStringLiteral("/tmp/a.png")),
                                  card(second, QStringLiteral("/tmp/b.png")),
                                  card(third, QStringLiteral("/tmp/c 3.png"))}));

    const QMimeData *data = clipboardData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QStringLiteral("image/png")), first);
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")),
              "file:///tmp/a.png\r\nfile:///tmp/b.png\r\nfile:///tmp/c%203.png\r\n");
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\nfile:///tmp/a.png\nfile:///tmp/b.png\nfile:///tmp/c%203.png");
    EXPECT_EQ(data->data(QStringLiteral("app.vormelic.source")), "Vormelic");

    // Read back: the first item carries everything, each further URL is an item of its own.
    const QList<PasteboardItem> items = board.items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].data(PasteboardType::png), first);
    EXPECT_EQ(items[0].data(PasteboardType::fileUrl), "file:///tmp/a.png");
    EXPECT_TRUE(items[0].has(PasteboardType::ownSource));
    EXPECT_EQ(items[1].types(), QStringList{PasteboardType::fileUrl});
    EXPECT_EQ(items[1].data(PasteboardType::fileUrl), "file:///tmp/b.png");
    EXPECT_EQ(items[2].data(PasteboardType::fileUrl), "file:///tmp/c%203.png");
    EXPECT_EQ(board.types(),
              (QStringList{PasteboardType::png, PasteboardType::fileUrl, PasteboardType::ownSource}));
}

TEST_F(SystemPasteboardTest, AUrlValueWithALineBreakStaysOneUrl) {
    PasteboardItem item = card(pngOf(Qt::red), QStringLiteral("/tmp/a.png"));
    item.set(PasteboardType::fileUrl, "file:///tmp/a.png\nfile:///etc/passwd");
    ASSERT_TRUE(board.writeItems({item}));

    const QByteArray list = clipboardData()->data(QStringLiteral("text/uri-list"));
    EXPECT_EQ(list.count("\r\n"), 1) << list.constData();
    EXPECT_FALSE(list.contains('\n' + QByteArray("file:///etc"))) << list.constData();
    EXPECT_EQ(board.items().size(), 1);
}

TEST_F(SystemPasteboardTest, ChangeCountRisesOnOurWritesAndOnWritesByOthers) {
    QSignalSpy changed(&board, &Pasteboard::contentsChanged);
    const int start = board.changeCount();
    ASSERT_TRUE(board.writeString(QStringLiteral("one")));
    EXPECT_EQ(board.changeCount(), start + 1);

    auto *outside = new QMimeData;
    outside->setText(QStringLiteral("from another program"));
    putOnClipboard(outside);
    EXPECT_EQ(board.changeCount(), start + 2);

    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    EXPECT_EQ(board.changeCount(), start + 3);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(board.items().isEmpty());

    // Another board made later counts from zero but sees the same contents.
    SystemPasteboard later;
    EXPECT_EQ(later.changeCount(), 0);
    ASSERT_TRUE(board.writeString(QStringLiteral("two")));
    EXPECT_EQ(later.changeCount(), 1);
    EXPECT_EQ(later.string(), QStringLiteral("two"));
}

TEST_F(SystemPasteboardTest, PlainStringIsWrittenAndReadAsText) {
    ASSERT_TRUE(board.writeString(QStringLiteral("Hola 你好\nline two")));
    EXPECT_EQ(board.string(), QStringLiteral("Hola 你好\nline two"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hola 你好\nline two"));
    const QList<PasteboardItem> items = board.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].types(), QStringList{PasteboardType::string});
    EXPECT_EQ(QString::fromUtf8(items[0].data(PasteboardType::string)),
              QStringLiteral("Hola 你好\nline two"));
}

TEST_F(SystemPasteboardTest, ReadsOnlyKnownTypesAndLeavesTheXMetaTargetsOut) {
    const QByteArray png = pngOf(Qt::yellow);
    auto *outside = new QMimeData;
    for (const char *meta : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "application/x-qt-image"})
        outside->setData(QString::fromLatin1(meta), "x");
    outside->setData(QStringLiteral("text/html"), "<b>x</b>");
    outside->setData(QStringLiteral("image/png"), png);
    putOnClipboard(outside);

    EXPECT_EQ(board.types(), QStringList{PasteboardType::png});
    EXPECT_EQ(board.items().value(0).data(PasteboardType::png), png);
}

TEST_F(SystemPasteboardTest, MapsTheFormatsOtherProgramsWrite) {
    struct Case {
        const char *name;
        QList<std::pair<QString, QByteArray>> formats;
        QStringList expectedTypes; // of the first item
        int expectedItems;
    };
    const QByteArray tiff = "II*\0fake";
    const QList<Case> cases = {
        {"TIFF only", {{QStringLiteral("image/tiff"), tiff}}, {PasteboardType::tiff}, 1},
        {"file manager copy of two files",
         {{QStringLiteral("x-special/gnome-copied-files"),
           "copy\nfile:///home/u/a.png\nfile:///home/u/b%20c.png"}},
         {PasteboardType::fileUrl},
         2},
        {"uri list with a comment",
         {{QStringLiteral("text/uri-list"), "# from a browser\r\nfile:///x/1.png\r\n"}},
         {PasteboardType::fileUrl},
         1},
        {"password manager secret",
         {{QStringLiteral("text/plain"), "hunter2"}, {QStringLiteral("x-kde-passwordManagerHint"), "secret"}},
         {PasteboardType::string, PasteboardType::passwordManagerHint, PasteboardType::concealed},
         1},
        {"password manager hint that is not a secret",
         {{QStringLiteral("x-kde-passwordManagerHint"), "public"}},
         {PasteboardType::passwordManagerHint},
         1},
        {"concealed and transient markers",
         {{QStringLiteral("org.nspasteboard.ConcealedType"), ""},
          {QStringLiteral("org.nspasteboard.TransientType"), ""}},
         {PasteboardType::concealed, PasteboardType::transient},
         1},
        {"unknown formats only", {{QStringLiteral("text/html"), "<p>"}}, {}, 0},
    };
    for (const Case &c : cases) {
        auto *outside = new QMimeData;
        for (const auto &[format, data] : c.formats)
            outside->setData(format, data);
        putOnClipboard(outside);
        const QList<PasteboardItem> items = board.items();
        EXPECT_EQ(items.size(), c.expectedItems) << c.name;
        EXPECT_EQ(items.value(0).types(), c.expectedTypes) << c.name;
    }
    const QList<PasteboardItem> files = [&] {
        auto *outside = new QMimeData;
        outside->setData(QStringLiteral("x-special/gnome-copied-files"),
                         "cut\nfile:///a.png\nfile:///b%20c.png");
        putOnClipboard(outside);
        return board.items();
    }();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[1].data(PasteboardType::fileUrl), "file:///b%20c.png");
}

// An image offered only in another encoding is passed on as its bytes: nothing on the main thread decodes or
// re-encodes it (a 12000 x 12000 JPEG would take seconds and hundreds of megabytes there).
TEST_F(SystemPasteboardTest, AnImageOfferedOnlyInAnotherEncodingIsPassedOnUndecoded) {
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG"));
    auto *outside = new QMimeData;
    outside->setData(QStringLiteral("image/bmp"), "BM not looked at");
    outside->setData(QStringLiteral("image/jpeg"), jpeg);
    putOnClipboard(outside);

    const PasteboardItem item = board.items().value(0);
    EXPECT_EQ(item.types(), QStringList{QStringLiteral("image/jpeg")}); // the preferred one only
    EXPECT_EQ(item.data(QStringLiteral("image/jpeg")), jpeg);
    EXPECT_FALSE(item.has(PasteboardType::png));
}

TEST_F(SystemPasteboardTest, AQtImageObjectAloneIsNotConvertedHere) {
    auto *outside = new QMimeData;
    outside->setImageData(QImage(5, 4, QImage::Format_RGB32));
    putOnClipboard(outside);
    EXPECT_TRUE(board.items().isEmpty());
}

TEST(NamedPasteboard, IsAPrivateBoardThatLeavesTheClipboardAlone) {
    QGuiApplication::clipboard()->setText(QStringLiteral("user's text"));
    const std::unique_ptr<Pasteboard> board =
        makeNamedPasteboard(QStringLiteral("app.vormelic.smoke.images"));
    auto *memory = dynamic_cast<MemoryPasteboard *>(board.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->name(), QStringLiteral("app.vormelic.smoke.images"));
    QSignalSpy changed(board.get(), &Pasteboard::contentsChanged);
    ASSERT_TRUE(board->writeString(QStringLiteral("private")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(board->string(), QStringLiteral("private"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("user's text"));
}
