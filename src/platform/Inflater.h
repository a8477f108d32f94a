#pragma once

#include "Result.h"

#include <QtGlobal>

#include <memory>
#include <vector>

// A zlib stream whose bytes lie in several pieces (the IDAT chunks of a PNG), inflated a part at a time:
// through Intel's ISA-L where the build has it (several times faster than zlib on image data), through zlib
// otherwise. The stream's own Adler-32 is not held against the data (the PNG's chunk CRCs guard it), but the
// stream must be complete up to its end, as zlib requires.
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
    // Whether the stream has ended (past its end nothing more comes out).
    bool ended() const;
    // Fills `out` with up to `bytes` inflated bytes; `got` says how many. Fewer than asked only where the
    // stream ends, which is a failure unless `allowShort`; running out of pieces first is always one.
    Status read(uchar *out, size_t bytes, size_t &got, bool allowShort);

    static const char *backend(); // "ISA-L" or "zlib"

private:
    struct State;
    std::unique_ptr<State> d;
};
