#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>

#include <vector>
#include <zlib.h>

namespace bench {

// The in-process inflate floor of a PNG: zlib alone on the file's IDAT data, in milliseconds.
inline double inflateMs(const QByteArray &png) {
    QByteArray idat;
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT")
            idat += png.mid(at + 8, length);
        at += 12 + qsizetype(length);
    }
    QElapsedTimer timer;
    timer.start();
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef *>(idat.data());
    stream.avail_in = uInt(idat.size());
    std::vector<unsigned char> out(1 << 20);
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
    }
    inflateEnd(&stream);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace bench
