#include "PngText.h"

#include <QtEndian>

#include <zlib.h>

namespace {

const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
constexpr qsizetype maxKeyword = 79;
constexpr qsizetype headerChunkBytes = 8 + 13 + 4; // IHDR: length and type, 13 data bytes, CRC

quint32 crcOf(const char *typeAndData, qsizetype length) {
    return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(typeAndData), uInt(length)));
}

bool validKeyword(const QByteArray &keyword) {
    return !keyword.isEmpty() && keyword.size() <= maxKeyword && !keyword.contains('\0');
}

} // namespace

namespace PngText {

std::optional<Entries> read(const QByteArray &data) {
    if (!data.startsWith(signature))
        return std::nullopt;
    Entries entries;
    qsizetype at = signature.size();
    while (at < data.size()) {
        if (data.size() - at < 12)
            return std::nullopt;
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
        const QByteArray type = data.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return entries;
        if (length > quint32(data.size() - at - 12))
            return std::nullopt;
        if (type == "tEXt") {
            const char *start = data.constData() + at + 4;
            if (crcOf(start, qsizetype(length) + 4) != qFromBigEndian<quint32>(start + 4 + length))
                return std::nullopt;
            const QByteArray body = data.mid(at + 8, qsizetype(length));
            const qsizetype zero = body.indexOf('\0');
            if (zero < 1 || zero > maxKeyword)
                return std::nullopt;
            entries.append({body.left(zero), body.mid(zero + 1)});
        }
        at += 12 + qsizetype(length);
    }
    return entries;
}

QByteArray withEntries(const QByteArray &png, const Entries &entries) {
    if (png.size() < signature.size() + headerChunkBytes || !png.startsWith(signature) ||
        png.mid(signature.size() + 4, 4) != "IHDR" ||
        qFromBigEndian<quint32>(png.constData() + signature.size()) != 13)
        return {};
    const qsizetype afterHeader = signature.size() + headerChunkBytes;
    QByteArray out = png.left(afterHeader);
    for (const auto &[keyword, text] : entries) {
        if (!validKeyword(keyword))
            continue;
        QByteArray chunk("tEXt");
        chunk += keyword;
        chunk += '\0';
        chunk += text;
        uchar number[4];
        qToBigEndian<quint32>(quint32(chunk.size() - 4), number);
        out.append(reinterpret_cast<const char *>(number), 4);
        out += chunk;
        qToBigEndian<quint32>(crcOf(chunk.constData(), chunk.size()), number);
        out.append(reinterpret_cast<const char *>(number), 4);
    }
    out += png.mid(afterHeader);
    return out;
}

} // namespace PngText
