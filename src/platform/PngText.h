#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

// The uncompressed text chunks (tEXt) of PNG data: keyword and Latin-1 text, as thumbnail keys are kept.
namespace PngText {

using Entries = QList<std::pair<QByteArray, QByteArray>>;

// The tEXt chunks that come before the first image data, in file order. Nothing when the data is not PNG,
// a chunk runs past the end of the data, or a tEXt chunk has no keyword, a keyword longer than 79 bytes,
// no separator or a wrong CRC.
std::optional<Entries> read(const QByteArray &data);

// The PNG data with these chunks added right after its header chunk. Keywords must be 1 to 79 bytes without
// a zero byte (others are left out). Empty when the data does not begin with a PNG header chunk.
QByteArray withEntries(const QByteArray &png, const Entries &entries);

} // namespace PngText
