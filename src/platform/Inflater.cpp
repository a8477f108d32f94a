/*
 * Inflates a zlib stream scattered over several buffers, using whichever of two libraries the
 * build selects. The constructor only stores the pieces, so start() has to succeed once before the
 * first read(). Each read() feeds pieces in order until the output is full or the stream ends, and
 * the library state and piece index carry over, so the next call resumes mid-piece. finish()
 * drains the remainder through read() to reach the checksum. Pieces are pointers without
 * ownership: their bytes must outlive the reading.
 */
#include "Inflater.h"

#if defined(VORMELIC_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include <limits>

namespace {

Failure fail(const QString &message) {
    return ::fail(QStringLiteral("inflate PNG data"), message);
}

Failure tooLittle() {
    return fail(QStringLiteral("Not enough image data"));
}

Failure wrongChecksum() {
    return fail(QStringLiteral("incorrect data check (the Adler-32 of the image data does not match)"));
}

// What a read brought out of the bytes asked for, `left` of them not filled; short only where allowed.
Status delivered(size_t bytes, size_t left, size_t &got, bool allowShort) {
    // Set before the check, so a failed read still reports its count: 100 asked with 40 left gives
    // 60.
    got = bytes - left;
    if (got < bytes && !allowShort)
        return tooLittle();
    return {};
}

constexpr size_t finishBytes = 16 * 1024; // inflated at a time past the last row, then dropped

} // namespace

#if defined(VORMELIC_HAVE_ISAL)

// `next` indexes the first piece not yet handed over; the unread rest of the current one is
// tracked by the library's own next_in and avail_in.
struct Inflater::State {
    std::vector<Piece> pieces;
    size_t next = 0;
    inflate_state isal{};
    bool ended = false;
};

Inflater::~Inflater() = default;

const char *Inflater::backend() {
    return "ISA-L";
}

Status Inflater::start() {
    // The two header bytes, checked as zlib checks them (ISA-L takes a window over 32 KB, zlib does not).
    uchar header[2];
    size_t have = 0;
    // The two bytes may fall into different pieces, with empty ones between. They are only peeked
    // at: `next` stays 0, so the decoder sees the header again.
    for (const Piece &piece : d->pieces)
        for (size_t i = 0; i < piece.size && have < 2; ++i)
            header[have++] = piece.data[i];
    if (have < 2)
        return tooLittle();
    // The pair read as a big-endian number must divide by 31: 0x78 0x9C is 30876, or 31 * 996.
    if ((header[0] * 256 + header[1]) % 31 != 0)
        return fail(QStringLiteral("incorrect header check"));
    if ((header[0] & 0x0f) != 8)
        return fail(QStringLiteral("unknown compression method"));
    // The high four bits are the window's log2 minus 8, so 7 means 32 KB.
    if ((header[0] >> 4) > 7)
        return fail(QStringLiteral("invalid window size"));
    isal_inflate_init(&d->isal);
    d->isal.crc_flag = ISAL_ZLIB; // the header is read and checked, and the Adler-32 against the data
    return {};
}

Status Inflater::read(uchar *out, size_t bytes, size_t &got, bool allowShort) {
    got = 0;
    inflate_state &s = d->isal;
    s.next_out = out;
    s.avail_out = quint32(bytes);
    while (s.avail_out > 0 && !d->ended) {
        if (s.avail_in == 0 && d->next < d->pieces.size()) {
            const Piece &piece = d->pieces[d->next++];
            s.next_in = const_cast<uchar *>(piece.data);
            s.avail_in = quint32(piece.size);
            // Back to the loop test, so an empty piece is skipped instead of passing for the end
            // of input.
            continue;
        }
        // With every piece given, ISA-L may still hold input of its own (it reads ahead); only a call that
        // then brings nothing out means the data ran out.
        const bool everythingGiven = s.avail_in == 0;
        const quint32 inBefore = s.avail_in, outBefore = s.avail_out;
        const int status = isal_inflate(&s);
        // Tested ahead of the block state, so a mismatch cannot pass for a normal end.
        if (status == ISAL_INCORRECT_CHECKSUM) {
            return wrongChecksum();
        } else if (s.block_state == ISAL_BLOCK_FINISH) {
            d->ended = true;
        } else if (status == ISAL_NEED_DICT) {
            return fail(QStringLiteral("The stream needs a preset dictionary"));
        } else if (status != ISAL_DECOMP_OK) {
            return fail(QStringLiteral("Damaged compressed data (ISA-L error %1)").arg(status));
        } else if (s.avail_out == outBefore && (everythingGiven || s.avail_in == inBefore)) {
            if (everythingGiven)
                return tooLittle();
            return fail(QStringLiteral("The compressed data does not advance"));
        }
    }
    return delivered(bytes, s.avail_out, got, allowShort);
}

#else

struct Inflater::State {
    std::vector<Piece> pieces;
    size_t next = 0;
    // Zeroed because inflateInit reads the allocator fields, where null selects zlib's defaults.
    z_stream zlib{};
    bool started = false;
    bool ended = false;
};

Inflater::~Inflater() {
    // inflateEnd may only follow a successful inflateInit.
    if (d->started)
        inflateEnd(&d->zlib);
}

const char *Inflater::backend() {
    return "zlib";
}

Status Inflater::start() {
    if (inflateInit(&d->zlib) != Z_OK)
        return fail(QStringLiteral("Out of memory"));
    d->started = true;
    return {};
}

Status Inflater::read(uchar *out, size_t bytes, size_t &got, bool allowShort) {
    got = 0;
    z_stream &z = d->zlib;
    z.next_out = out;
    z.avail_out = uInt(bytes);
    while (z.avail_out > 0 && !d->ended) {
        if (z.avail_in == 0) {
            if (d->next == d->pieces.size())
                return tooLittle();
            const Piece &piece = d->pieces[d->next++];
            z.next_in = const_cast<Bytef *>(piece.data);
            z.avail_in = uInt(piece.size);
            continue;
        }
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            d->ended = true;
        else if (status == Z_DATA_ERROR && z.msg && qstrcmp(z.msg, "incorrect data check") == 0)
            return wrongChecksum();
        else if (status != Z_OK && status != Z_BUF_ERROR)
            return fail(z.msg ? QString::fromLatin1(z.msg) : QStringLiteral("zlib error %1").arg(status));
    }
    return delivered(bytes, z.avail_out, got, allowShort);
}

#endif

Inflater::Inflater(std::vector<Piece> pieces)
    : d(std::make_unique<State>()) {
    d->pieces = std::move(pieces);
}

bool Inflater::ended() const {
    return d->ended;
}

// A read that exactly fills its output can stop before the trailer, leaving ended() false with the
// checksum unverified. Even a maxBytes of 0 permits one read here, which lets that trailer be
// consumed.
Status Inflater::finish(quint64 maxBytes) {
    uchar scratch[finishBytes];
    quint64 total = 0;
    while (!ended()) {
        if (total > maxBytes)
            return fail(
                QStringLiteral("More than %1 bytes of compressed data after the image").arg(maxBytes));
        size_t got = 0;
        if (Status status = read(scratch, sizeof scratch, got, true); !status)
            return status;
        total += got;
    }
    return {};
}
