#pragma once
// The decode floor of a PNG: the fastest one-thread full decode this machine has. libdeflate (the fastest
// inflater packaged for Debian, faster than zlib and on a par with ISA-L) inflates the whole image data in
// one call, then the rows are unfiltered in place: with the program's own SIMD loops for 3 and 4 bytes a
// pixel, plain loops for other pixel sizes (palette, 16 bits). No colour conversion, no premultiplication, no
// threads: what a decoder must at least spend, in processor time of the calling thread.

#include "PngFilters.h"

#include <QByteArray>
#include <QtEndian>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace bench {

// Processor time of the calling thread, in milliseconds.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

namespace floorDetail {

inline int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Any pixel size: the filters as the PNG specification writes them.
inline bool unfilterPlain(uchar filter, const uchar *in, uchar *row, const uchar *above, size_t bytes,
                          int bpp) {
    for (size_t i = 0; i < bytes; ++i) {
        const int a = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0, b = above[i],
                  c = i >= size_t(bpp) ? above[i - size_t(bpp)] : 0;
        int predicted = 0;
        switch (filter) {
        case 0:
            break;
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) / 2;
            break;
        case 4:
            predicted = paeth(a, b, c);
            break;
        default:
            return false;
        }
        row[i] = uchar(in[i] + predicted);
    }
    return true;
}

} // namespace floorDetail

struct DecodeFloor {
    double cpuMs = -1; // processor time of the decode; -1 when the file is not a PNG this floor reads
    double wallMs = -1;
    const char *inflater = "";
};

enum class FloorInflater { libdeflate, isal };

inline bool inflateWhole(FloorInflater inflater, std::vector<uchar> &stream, std::vector<uchar> &rows) {
    if (inflater == FloorInflater::libdeflate) {
        libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
        size_t got = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(
            decompressor, stream.data(), stream.size(), rows.data(), rows.size(), &got);
        libdeflate_free_decompressor(decompressor);
        return result == LIBDEFLATE_SUCCESS && got == rows.size();
    }
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    state.next_in = stream.data();
    state.avail_in = quint32(stream.size());
    state.next_out = rows.data();
    state.avail_out = quint32(rows.size());
    return isal_inflate(&state) == ISAL_DECOMP_OK && state.avail_out == 0;
}

inline DecodeFloor decodeFloorWith(const QByteArray &png, FloorInflater inflater) {
    if (png.size() < 33)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(png.constData());
    const quint32 width = qFromBigEndian<quint32>(data + 16), height = qFromBigEndian<quint32>(data + 20);
    const int depth = data[24], colourType = data[25];
    const int samples = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    const size_t bitsPerPixel = size_t(samples) * size_t(depth);
    const size_t rowBytes = (size_t(width) * bitsPerPixel + 7) / 8;
    const int bpp = int(std::max<size_t>(1, bitsPerPixel / 8));

    timespec wallStart{};
    clock_gettime(CLOCK_MONOTONIC, &wallStart);
    const double cpuStart = threadCpuMs();
    // The image data gathered (as any decoder must walk the chunks), inflated in one call.
    std::vector<uchar> stream;
    stream.reserve(size_t(png.size()));
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(data + at);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            stream.insert(stream.end(), data + at + 8, data + at + 8 + length);
        at += 12 + qsizetype(length);
    }
    std::vector<uchar> rows((rowBytes + 1) * height);
    if (!inflateWhole(inflater, stream, rows))
        return {};
    std::vector<uchar> zeros(rowBytes, 0), out(rowBytes * height);
    const uchar *above = zeros.data();
    for (quint32 y = 0; y < height; ++y) {
        const uchar *in = rows.data() + y * (rowBytes + 1);
        uchar *row = out.data() + y * rowBytes;
        const bool ok = bpp == 3 || bpp == 4
                            ? PngFilters::unfilter(in[0], in + 1, row, above, rowBytes, bpp)
                            : floorDetail::unfilterPlain(in[0], in + 1, row, above, rowBytes, bpp);
        if (!ok)
            return {};
        above = row;
    }
    DecodeFloor floor;
    floor.cpuMs = threadCpuMs() - cpuStart;
    timespec wallEnd{};
    clock_gettime(CLOCK_MONOTONIC, &wallEnd);
    floor.wallMs = (wallEnd.tv_sec - wallStart.tv_sec) * 1e3 + (wallEnd.tv_nsec - wallStart.tv_nsec) / 1e6;
    floor.inflater = inflater == FloorInflater::libdeflate ? "libdeflate" : "ISA-L";
    return floor;
}

// The faster of the two one-thread decodes (each run once).
inline DecodeFloor decodeFloor(const QByteArray &png) {
    const DecodeFloor deflate = decodeFloorWith(png, FloorInflater::libdeflate);
    const DecodeFloor isal = decodeFloorWith(png, FloorInflater::isal);
    if (deflate.cpuMs < 0)
        return isal;
    if (isal.cpuMs < 0)
        return deflate;
    return isal.cpuMs < deflate.cpuMs ? isal : deflate;
}

} // namespace bench
