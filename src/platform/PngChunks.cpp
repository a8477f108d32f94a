#include "PngChunks.h"

#include <QtEndian>

#include <cstring>

namespace PngChunks {

namespace {

constexpr uchar signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr quint32 maxLength = 0x7fffffff;
// A file with more chunks than this is refused: a walk of it would cost more than the image is worth.
constexpr int maxChunks = 100'000;

QString printable(const uchar *type) {
    QString name;
    for (int i = 0; i < 4; ++i)
        name += type[i] >= 0x20 && type[i] < 0x7f ? QChar(type[i]) : QChar(u'?');
    return name;
}

} // namespace

bool hasSignature(const QByteArray &head) {
    return head.size() >= 8 && std::memcmp(head.constData(), signature, 8) == 0;
}

std::optional<Failure> check(const ReadAt &read, qint64 size, Until until) {
    qint64 at = 8;
    for (int chunks = 0;; ++chunks) {
        if (chunks == maxChunks)
            return fail(oversizedStep, QStringLiteral("The PNG data has more than %1 chunks").arg(maxChunks));
        uchar header[8];
        if (size - at < qint64(sizeof header) || !read(at, header, sizeof header))
            return fail(incompleteStep, QStringLiteral("The PNG data ends before its IEND chunk"));
        const quint32 length = qFromBigEndian<quint32>(header);
        const uchar *type = header + 4;
        const bool imageData = std::memcmp(type, "IDAT", 4) == 0;
        if (length > maxLength)
            return fail(
                incompleteStep,
                QStringLiteral("The %1 chunk has an invalid length (%2)").arg(printable(type)).arg(length));
        if (!imageData && qint64(length) > maxChunkBytes)
            return fail(oversizedStep, QStringLiteral("The %1 chunk declares %2 bytes, over the limit of %3")
                                           .arg(printable(type))
                                           .arg(length)
                                           .arg(maxChunkBytes));
        if (size - at - 12 < qint64(length)) // also when not even the CRC of an empty chunk is there
            return fail(incompleteStep,
                        QStringLiteral("The PNG data ends inside its %1 chunk").arg(printable(type)));
        if (imageData && until == Until::firstImageData)
            return std::nullopt;
        if (std::memcmp(type, "IEND", 4) == 0)
            return std::nullopt;
        at += 12 + qint64(length);
    }
}

std::optional<Failure> check(const QByteArray &data, Until until) {
    const auto read = [&data](qint64 offset, uchar *out, qint64 length) {
        std::memcpy(out, data.constData() + offset, size_t(length));
        return true;
    };
    return check(read, data.size(), until);
}

} // namespace PngChunks
