// The capture-rectangle attribute's property list (XML or binary), as any tool may have written it.
#include "CaptureRect.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const std::optional<QRectF> rect = captureRectFromPropertyList(data);
    if (rect && (!std::isfinite(rect->x()) || !std::isfinite(rect->y()) || !(rect->width() > 2) ||
                 !(rect->height() > 2) || std::abs(rect->x()) > 1e6 || std::abs(rect->width()) > 1e6))
        std::abort(); // a rectangle the shell could not place
    return 0;
}
