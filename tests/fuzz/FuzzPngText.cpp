// The reader of PNG text chunks (thumbnail keys): any data is read without fault, and what it reads
// survives being written into another PNG and read back.
#include "PngText.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace {
const QByteArray minimalPng = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010800000000"
                                                  "3a7e9b550000000a49444154789c6360000000020001e221bc330000"
                                                  "000049454e44ae426082");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<PngText::Entries> entries = PngText::read(input);
    if (!entries)
        return 0;
    const QByteArray written = PngText::withEntries(minimalPng, *entries);
    if (PngText::read(written) != entries) {
        std::fprintf(stderr, "text chunks read back differently\n");
        std::abort();
    }
    return 0;
}
