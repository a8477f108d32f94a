#include "CaptureRect.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <sys/xattr.h>

namespace {
constexpr char attributeName[] = "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect";
constexpr double minimumSide = 2;
// Far beyond any desktop; larger numbers (or infinities) would overflow the integer geometry they end in.
constexpr double maxCoordinate = 1'000'000;
// A rectangle's property list is a few hundred bytes; anything much larger is not one.
constexpr ssize_t maxAttributeBytes = 2048;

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

// The bytes of a binary property list up to its trailer, read with every position and length checked: no
// read ever leaves [0, end), whatever the offsets and counts in the data say.
class BoundedBytes {
public:
    BoundedBytes(const QByteArray &bytes, quint64 end)
        : m_bytes(bytes)
        , m_end(end) {}

    // The unsigned big-endian number of size bytes (1...8) at `at`; nothing when it does not lie within.
    std::optional<quint64> number(quint64 at, quint64 size) const {
        if (size < 1 || size > 8 || at > m_end || size > m_end - at)
            return std::nullopt;
        quint64 value = 0;
        for (quint64 i = 0; i < size; ++i)
            value = (value << 8) | quint8(m_bytes[qsizetype(at + i)]);
        return value;
    }
    std::optional<quint8> byte(quint64 at) const {
        const std::optional<quint64> value = number(at, 1);
        return value ? std::optional<quint8>(quint8(*value)) : std::nullopt;
    }

private:
    const QByteArray &m_bytes;
    const quint64 m_end;
};

// The small part of the binary property-list format needed here: a top object that is an array of integers
// and reals. Objects are never followed recursively, so references that form cycles or point anywhere end in
// nothing, not in a loop or a read out of bounds.
std::optional<QList<double>> numbersFromBinary(const QByteArray &bytes) {
    constexpr quint64 headerSize = 8;
    constexpr quint64 trailerSize = 32;
    if (quint64(bytes.size()) < headerSize + trailerSize || !bytes.startsWith("bplist00"))
        return std::nullopt;
    const quint64 trailer = quint64(bytes.size()) - trailerSize;
    const BoundedBytes whole(bytes, quint64(bytes.size()));
    const quint64 offsetSize = *whole.number(trailer + 6, 1);
    const quint64 refSize = *whole.number(trailer + 7, 1);
    const quint64 objectCount = *whole.number(trailer + 8, 8);
    const quint64 topObject = *whole.number(trailer + 16, 8);
    const quint64 tableOffset = *whole.number(trailer + 24, 8);
    // Written as divisions and differences so that no product or sum of outside numbers can overflow.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || tableOffset < headerSize ||
        tableOffset > trailer || objectCount > (trailer - tableOffset) / offsetSize ||
        topObject >= objectCount)
        return std::nullopt;
    const BoundedBytes body(bytes, trailer);
    const auto objectAt = [&](quint64 index) -> std::optional<quint64> {
        if (index >= objectCount)
            return std::nullopt;
        const std::optional<quint64> offset = body.number(tableOffset + index * offsetSize, offsetSize);
        if (!offset || *offset < headerSize || *offset >= trailer)
            return std::nullopt;
        return offset;
    };
    const std::optional<quint64> top = objectAt(topObject);
    if (!top)
        return std::nullopt;
    const quint8 marker = *body.byte(*top);
    if ((marker & 0xF0) != 0xA0 || (marker & 0x0F) == 0x0F)
        return std::nullopt;
    const quint64 count = marker & 0x0F;
    QList<double> numbers;
    for (quint64 i = 0; i < count; ++i) {
        const std::optional<quint64> ref = body.number(*top + 1 + i * refSize, refSize);
        const std::optional<quint64> at = ref ? objectAt(*ref) : std::nullopt;
        if (!at)
            return std::nullopt;
        const quint8 kind = *body.byte(*at);
        if (kind >= 0x10 && kind <= 0x13) { // integers of 1, 2, 4 or 8 bytes; the 8-byte ones are signed
            const std::optional<quint64> raw = body.number(*at + 1, quint64(1) << (kind & 0x0F));
            if (!raw)
                return std::nullopt;
            numbers << (kind == 0x13 ? double(qint64(*raw)) : double(*raw));
        } else if (kind == 0x22) {
            const std::optional<quint64> raw = body.number(*at + 1, 4);
            if (!raw)
                return std::nullopt;
            const quint32 bits = quint32(*raw);
            float value;
            std::memcpy(&value, &bits, 4);
            numbers << double(value);
        } else if (kind == 0x23) {
            const std::optional<quint64> raw = body.number(*at + 1, 8);
            if (!raw)
                return std::nullopt;
            double value;
            std::memcpy(&value, &*raw, 8);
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
    for (const double value : *numbers)
        if (!std::isfinite(value) || std::abs(value) > maxCoordinate)
            return std::nullopt;
    const QRectF rect((*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]);
    if (rect.width() <= minimumSide || rect.height() <= minimumSide)
        return std::nullopt;
    return rect;
}

std::optional<QRectF> captureRect(const QUrl &file) {
    const QByteArray path = QFile::encodeName(file.toLocalFile());
    const ssize_t size = ::getxattr(path.constData(), attributeName, nullptr, 0);
    if (size <= 0 || size > maxAttributeBytes)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    if (::getxattr(path.constData(), attributeName, bytes.data(), size_t(size)) != size)
        return std::nullopt;
    return captureRectFromPropertyList(bytes);
}
