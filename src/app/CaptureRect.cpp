#include "CaptureRect.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cstring>
#include <sys/xattr.h>

namespace {
constexpr char attributeName[] = "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect";
constexpr double minimumSide = 2;

std::optional<QList<double>> numbersFromXml(const QByteArray &bytes) {
    QXmlStreamReader xml(bytes);
    QList<double> numbers;
    int arrays = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"array") {
            if (++arrays > 1)
                return std::nullopt;
        } else if (name == u"real" || name == u"integer") {
            bool ok = false;
            const double value = xml.readElementText().toDouble(&ok);
            if (!ok)
                return std::nullopt;
            numbers << value;
        } else if (name != u"plist") {
            return std::nullopt;
        }
    }
    if (xml.hasError() || arrays != 1)
        return std::nullopt;
    return numbers;
}

quint64 readBigEndian(const QByteArray &bytes, qsizetype at, int size) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// The small part of the binary property-list format needed here: a top object that is an array of integers
// and reals.
std::optional<QList<double>> numbersFromBinary(const QByteArray &bytes) {
    constexpr int trailerSize = 32;
    if (bytes.size() < 8 + trailerSize || !bytes.startsWith("bplist00"))
        return std::nullopt;
    const qsizetype trailer = bytes.size() - trailerSize;
    const int offsetSize = quint8(bytes[trailer + 6]);
    const int refSize = quint8(bytes[trailer + 7]);
    const quint64 objectCount = readBigEndian(bytes, trailer + 8, 8);
    const quint64 topObject = readBigEndian(bytes, trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || topObject >= objectCount ||
        tableOffset + objectCount * quint64(offsetSize) > quint64(trailer))
        return std::nullopt;
    const auto objectAt = [&](quint64 index) -> std::optional<qsizetype> {
        if (index >= objectCount)
            return std::nullopt;
        const quint64 offset =
            readBigEndian(bytes, qsizetype(tableOffset + index * quint64(offsetSize)), offsetSize);
        if (offset >= quint64(trailer))
            return std::nullopt;
        return qsizetype(offset);
    };
    const std::optional<qsizetype> top = objectAt(topObject);
    if (!top)
        return std::nullopt;
    const quint8 marker = quint8(bytes[*top]);
    if ((marker & 0xF0) != 0xA0 || (marker & 0x0F) == 0x0F)
        return std::nullopt;
    const int count = marker & 0x0F;
    if (*top + 1 + qsizetype(count) * refSize > trailer)
        return std::nullopt;
    QList<double> numbers;
    for (int i = 0; i < count; ++i) {
        const std::optional<qsizetype> at = objectAt(readBigEndian(bytes, *top + 1 + i * refSize, refSize));
        if (!at)
            return std::nullopt;
        const quint8 kind = quint8(bytes[*at]);
        const int size = 1 << (kind & 0x0F);
        if (*at + 1 + size > trailer)
            return std::nullopt;
        if ((kind & 0xF0) == 0x10 && size <= 8) {
            numbers << double(qint64(readBigEndian(bytes, *at + 1, size)));
        } else if (kind == 0x22) {
            const quint32 raw = quint32(readBigEndian(bytes, *at + 1, 4));
            float value;
            std::memcpy(&value, &raw, 4);
            numbers << double(value);
        } else if (kind == 0x23) {
            const quint64 raw = readBigEndian(bytes, *at + 1, 8);
            double value;
            std::memcpy(&value, &raw, 8);
            numbers << value;
        } else {
            return std::nullopt;
        }
    }
    return numbers;
}
} // namespace

std::optional<QRectF> captureRectFromPropertyList(const QByteArray &bytes) {
    const std::optional<QList<double>> numbers =
        bytes.startsWith("bplist") ? numbersFromBinary(bytes) : numbersFromXml(bytes);
    if (!numbers || numbers->size() != 4)
        return std::nullopt;
    const QRectF rect((*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]);
    if (rect.width() <= minimumSide || rect.height() <= minimumSide)
        return std::nullopt;
    return rect;
}

std::optional<QRectF> captureRect(const QUrl &file) {
    const QByteArray path = QFile::encodeName(file.toLocalFile());
    const ssize_t size = ::getxattr(path.constData(), attributeName, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    if (::getxattr(path.constData(), attributeName, bytes.data(), size_t(size)) != size)
        return std::nullopt;
    return captureRectFromPropertyList(bytes);
}
