#include "CaptureRect.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/xattr.h>

namespace {
QByteArray xmlList(const QStringList &elements) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
    for (const QString &element : elements)
        xml += element.toUtf8();
    return xml + "</array></plist>";
}

// A binary property list whose top object is an array of the given doubles (as 8-byte reals) and integers.
QByteArray binaryList(const QList<double> &reals, const QList<qint64> &integers = {}) {
    QByteArray bytes = "bplist00";
    QList<quint64> offsets;
    const int count = int(reals.size() + integers.size());
    offsets << quint64(bytes.size());
    bytes += char(0xA0 | count);
    for (int i = 1; i <= count; ++i)
        bytes += char(i);
    for (const double value : reals) {
        offsets << quint64(bytes.size());
        bytes += char(0x23);
        quint64 raw;
        std::memcpy(&raw, &value, 8);
        const quint64 big = qToBigEndian(raw);
        bytes.append(reinterpret_cast<const char *>(&big), 8);
    }
    for (const qint64 value : integers) {
        offsets << quint64(bytes.size());
        bytes += char(0x13);
        const quint64 big = qToBigEndian(quint64(value));
        bytes.append(reinterpret_cast<const char *>(&big), 8);
    }
    const quint64 table = quint64(bytes.size());
    for (const quint64 offset : offsets)
        bytes += char(offset);
    QByteArray trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    const quint64 objects = qToBigEndian(quint64(offsets.size()));
    const quint64 tableBig = qToBigEndian(table);
    std::memcpy(trailer.data() + 8, &objects, 8);
    std::memcpy(trailer.data() + 24, &tableBig, 8);
    return bytes + trailer;
}
// A binary property list with the given body (after the "bplist00" header) and a trailer whose every field
// the caller chooses, as a hostile writer would.
QByteArray crafted(const QByteArray &body, quint8 offsetSize, quint8 refSize, quint64 objects, quint64 top,
                   quint64 table) {
    QByteArray trailer(32, '\0');
    trailer[6] = char(offsetSize);
    trailer[7] = char(refSize);
    const quint64 fields[] = {qToBigEndian(objects), qToBigEndian(top), qToBigEndian(table)};
    std::memcpy(trailer.data() + 8, fields, sizeof fields);
    return "bplist00" + body + trailer;
}

// An array of four one-byte integers (objects 1...4) at offset 8, then its offset table at 8 + 9.
QByteArray fourIntegers() {
    return QByteArray::fromHex("a4 01 02 03 04 10 0a 10 14 10 64 10 64" // array + 4 x int(1 byte)
                               "08 0d 0f 11 13");                       // offset table, 1 byte each
}

struct Hostile {
    const char *name;
    QByteArray bytes;
};

std::vector<Hostile> hostileLists() {
    const QByteArray good = fourIntegers();
    const quint64 table = 8 + 13;
    QByteArray cycle = good;
    cycle[2] = 0; // the array's second element is the array itself
    QByteArray wideInteger = good;
    wideInteger[5] = char(0x14); // a 16-byte integer, past the end of the body
    QByteArray farReference = good;
    farReference[1] = char(0xFF); // refers to object 255 of 5
    QByteArray tableOutside = good;
    tableOutside[13] = char(8 + good.size() + 2); // the array's offset points into the trailer
    return {
        {"well-formed control (parsed below)", crafted(good, 1, 1, 5, 0, table)},
        // offsetSize 8 x 2^61 + 1 objects wraps to 8: the table seems to fit, then the top object is read
        // 2^63 bytes away.
        {"object count overflowing the table check",
         crafted(good, 8, 1, (quint64(1) << 61) + 1, quint64(1) << 60, 8)},
        {"table offset near 2^64", crafted(good, 1, 1, 5, 0, ~quint64(0) - 2)},
        {"table offset inside the trailer", crafted(good, 1, 1, 5, 0, 8 + quint64(good.size()) + 4)},
        {"table offset before the header's end", crafted(good, 1, 1, 5, 0, 2)},
        {"top object past the object count", crafted(good, 1, 1, 5, 5, table)},
        {"top object at 2^64 - 1", crafted(good, 1, 1, 5, ~quint64(0), table)},
        {"offset size 0", crafted(good, 0, 1, 5, 0, table)},
        {"offset size 9", crafted(good, 9, 1, 5, 0, table)},
        {"reference size 0", crafted(good, 1, 0, 5, 0, table)},
        {"reference size 200", crafted(good, 1, 200, 5, 0, table)},
        {"reference to a missing object", crafted(farReference, 1, 1, 5, 0, table)},
        {"array that holds itself (cycle)", crafted(cycle, 1, 1, 5, 0, table)},
        {"integer wider than the data", crafted(wideInteger, 1, 1, 5, 0, table)},
        {"object offset inside the trailer", crafted(tableOutside, 1, 1, 5, 0, table)},
        {"truncated after the header", QByteArray("bplist00")},
        {"truncated trailer", crafted(good, 1, 1, 5, 0, table).chopped(1)},
        {"truncated body", crafted(good.left(7), 1, 1, 5, 0, table)},
        {"only a trailer", crafted({}, 1, 1, 1, 0, 8)},
        {"57 zero bytes after the magic", "bplist00" + QByteArray(49, '\0')},
        {"57 bytes of 0xFF after the magic", "bplist00" + QByteArray(49, char(0xFF))},
        {"XML with an unclosed array", "<plist><array><real>1</real>"},
        {"XML with nested arrays", "<plist><array><array><real>1</real></array></array></plist>"},
        {"XML with an infinite number",
         xmlList({"<real>1e999</real>", "<real>0</real>", "<real>9</real>", "<real>9</real>"})},
        {"XML with not-a-number",
         xmlList({"<real>nan</real>", "<real>0</real>", "<real>9</real>", "<real>9</real>"})},
        {"XML with a huge coordinate",
         xmlList({"<real>1e300</real>", "<real>0</real>", "<real>9</real>", "<real>9</real>"})},
        {"XML entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"1111111111\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;"
         "&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<plist><array><real>&d;&d;&d;&d;</real></array></plist>"},
    };
}
} // namespace

TEST(CaptureRect, ReadsFourNumbersFromEitherPropertyListForm) {
    const QRectF expected(100, 50, 640, 480);
    EXPECT_EQ(captureRectFromPropertyList(xmlList(
                  {"<real>100</real>", "<integer>50</integer>", "<real>640</real>", "<real>480</real>"})),
              expected);
    EXPECT_EQ(captureRectFromPropertyList(binaryList({100, 50, 640, 480})), expected);
    EXPECT_EQ(captureRectFromPropertyList(binaryList({}, {100, 50, 640, 480})), expected);
}

TEST(CaptureRect, MalformedOrTinyRectanglesAreIgnored) {
    const QByteArray cases[] = {
        xmlList({"<real>1</real>", "<real>2</real>", "<real>3</real>"}),
        xmlList({"<real>1</real>", "<real>2</real>", "<real>3</real>", "<string>4</string>"}),
        xmlList({"<real>0</real>", "<real>0</real>", "<real>2</real>", "<real>300</real>"}),
        binaryList({0, 0, 300, 2}),
        binaryList({0, 0, 300}),
        QByteArray("bplist00garbage"),
        QByteArray("not a list"),
        QByteArray(),
    };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(captureRectFromPropertyList(bytes)) << bytes.toStdString();
}

TEST(CaptureRect, ReadsTheFilesAttribute) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(captureRect(QUrl::fromLocalFile(path)));
    const QByteArray value = binaryList({10, 20, 300, 200});
    if (::setxattr(QFile::encodeName(path).constData(),
                   "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect", value.constData(),
                   size_t(value.size()), 0) != 0)
        GTEST_SKIP() << "this file system does not keep user extended attributes";
    EXPECT_EQ(captureRect(QUrl::fromLocalFile(path)), QRectF(10, 20, 300, 200));
}

// Every crafted list goes through the real reading path (the file's extended attribute); the well-formed
// control gives its rectangle, every other one gives nothing, and none of them crashes or reads out of bounds
// (the sanitizer build runs this too).
TEST(CaptureRect, HostilePropertyListsInTheAttributeGiveNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray name = QFile::encodeName(path);
    for (const Hostile &list : hostileLists()) {
        SCOPED_TRACE(list.name);
        EXPECT_EQ(captureRectFromPropertyList(list.bytes).has_value(), list.name == hostileLists()[0].name);
        if (::setxattr(name.constData(), "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect",
                       list.bytes.constData(), size_t(list.bytes.size()), 0) != 0)
            GTEST_SKIP() << "this file system does not keep user extended attributes";
        const std::optional<QRectF> rect = captureRect(QUrl::fromLocalFile(path));
        if (list.name == hostileLists()[0].name)
            EXPECT_EQ(rect, QRectF(10, 20, 100, 100));
        else
            EXPECT_FALSE(rect.has_value());
    }
}

TEST(CaptureRect, AnOversizedAttributeIsNotRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A valid list padded with whitespace past any rectangle's size.
    const QByteArray value =
        xmlList({"<real>1</real>", "<real>2</real>", "<real>300</real>", "<real>200</real>"}) +
        QByteArray(2500, ' ');
    ASSERT_TRUE(captureRectFromPropertyList(value));
    if (::setxattr(QFile::encodeName(path).constData(),
                   "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect", value.constData(),
                   size_t(value.size()), 0) != 0)
        GTEST_SKIP() << "this file system does not keep user extended attributes or values this large";
    EXPECT_FALSE(captureRect(QUrl::fromLocalFile(path)));
}
