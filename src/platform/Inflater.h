#pragma once

#include "Result.h"

#include <QtGlobal>

#include <memory>
#include <vector>

// A zlib stream whose bytes lie in several pieces (the IDAT chunks of a PNG), inflated a part at a time:
// through Intel's ISA-L where the build has it (several times faster than zlib on image data), through zlib
// otherwise. Read to its end, the stream must end where zlib says it ends and its Adler-32 must match the
// inflated data (both backends compute it as they go), as libpng requires of the rows it reads.
class Inflater {
public:
    struct Piece {
        const uchar *data = nullptr;
        size_t size = 0;
    };

    explicit Inflater(std::vector<Piece> pieces);
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    Status start();
    // Whether the stream has ended, its checksum matched (past its end nothing more comes out).
    bool ended() const;
    // Fills `out` with up to `bytes` inflated bytes; `got` says how many. Fewer than asked only where the
    // stream ends, which is a failure unless `allowShort`; running out of pieces first is always one.
    Status read(uchar *out, size_t bytes, size_t &got, bool allowShort);
    // Inflates whatever is left, into nothing, up to the stream's end; a failure when it never ends, its
    // checksum is wrong, or more than maxBytes come out before the end.
    Status finish(quint64 maxBytes);

    static const char *backend(); // "ISA-L" or "zlib"

private:
    struct State;
    std::unique_ptr<State> d;
};
