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
