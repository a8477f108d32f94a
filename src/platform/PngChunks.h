#pragma once

#include "Result.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>

// The chunk layout of PNG data, walked before any decoder sees it, so that no decoder is asked to allocate
// for a chunk the file cannot hold. Every reader of PNG data (the intake's streaming decoder, the libpng
// path, Qt's reader for thumbnails and the header probes) goes through the same walk and so gives the same
// verdict:
// - a chunk other than IDAT that declares more than maxChunkBytes is refused (libpng would only warn about it
//   and allocate it anyway);
// - data with more than 100,000 chunks is refused likewise;
// - a chunk that runs past the end of the data, a length over 2^31 - 1 or data without IEND is refused as
//   incomplete.
// Only the chunk headers are read; CRCs and contents are the decoders' business.
namespace PngChunks {

inline constexpr qint64 maxChunkBytes = 8'000'000;
// The failure steps, so callers can tell a file refused for its size (final) from one still being written.
inline constexpr char oversizedStep[] = "check PNG chunk sizes";
inline constexpr char incompleteStep[] = "check PNG chunks";

enum class Until {
    firstImageData, // what a header probe reads: the chunks before the first IDAT
    end,            // the whole file up to IEND
};

// Reads `length` bytes at `offset` into `out`; false when they cannot be read.
using ReadAt = std::function<bool(qint64 offset, uchar *out, qint64 length)>;

bool hasSignature(const QByteArray &head);

// std::nullopt when the walk finds nothing wrong, otherwise the failure (with one of the steps above). The
// data must start with the PNG signature.
std::optional<Failure> check(const ReadAt &read, qint64 size, Until until);
std::optional<Failure> check(const QByteArray &data, Until until = Until::end);

} // namespace PngChunks
