// The defaults stores' JSON decoder: whatever the bytes, decoding never crashes, salvage agrees with decode
// on everything decode takes, and what decode takes encodes to JSON that decodes to the same encoding.
#include "FileDefaults.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void failed(const char *what) {
    std::fprintf(stderr, "FileDefaults: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    QStringList dropped;
    const Result<QVariantMap> salvaged = FileDefaults::salvage(data, dropped);
    const Result<QVariantMap> decoded = FileDefaults::decode(data);
    if (!decoded)
        return 0;
    if (!salvaged || !dropped.isEmpty())
        failed("salvage drops values that decode reads");
    // Values are compared through their encoding: a NaN double is not equal to itself.
    const QByteArray encoded = FileDefaults::encode(decoded.value());
    if (FileDefaults::encode(salvaged.value()) != encoded)
        failed("salvage and decode read different values");
    const Result<QVariantMap> again = FileDefaults::decode(encoded);
    if (!again)
        failed("what decode read does not decode once encoded");
    if (FileDefaults::encode(again.value()) != encoded)
        failed("values change over an encode and decode");
    return 0;
}
