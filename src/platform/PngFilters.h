#pragma once

#include <QtGlobal>

// The row filters of PNG (for rows of 1 to 6 bytes a pixel, and fast ones for 8-bit RGB and RGBA), and the
// conversion of such rows to the premultiplied RGBA that the intake hashes.
namespace PngFilters {

// Undoes `filter` (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) on the filtered bytes `in` into `row`, given the
// row above already undone (all zero above the first row). `bytesPerPixel` is 1, 2, 3, 4 or 6 (1 for samples
// of fewer than 8 bits). False for an unknown filter type.
bool unfilter(uchar filter, const uchar *in, uchar *row, const uchar *above, size_t bytes, int bytesPerPixel);

// One row of `width` pixels of 8-bit RGB (channels 3) or straight RGBA (channels 4) as premultiplied RGBA,
// rounded as Qt premultiplies.
void toPremultipliedRgba(const uchar *in, int channels, int width, uchar *out);

// One row of `width` pixels of 16-bit RGB (big-endian samples, as PNG stores them) as opaque 8-bit RGBA, each
// sample scaled with rounding as libpng's png_set_scale_16 scales it for Qt's reader.
void scaleRgb16ToRgba(const uchar *in, int width, uchar *out);

// unfilter() and toPremultipliedRgba() in one pass for a row of `width` 8-bit RGB pixels: undoes `filter` on
// the filtered bytes `in` and writes the row as opaque RGBA to `out`, given the row above as this function
// wrote it (all zero above the first row). False for an unknown filter type.
bool unfilterRgbToRgba(uchar filter, const uchar *in, uchar *out, const uchar *aboveRgba, int width);

// The same for `rows` rows one after another: each its filter byte and its filtered bytes, `inStride` apart,
// written `outStride` apart, the first below `aboveRgba`. Returns how many rows were undone: all of them, or
// the index of the first row with an unknown filter type.
int unfilterRgbRowsToRgba(const uchar *in, size_t inStride, uchar *out, size_t outStride,
                          const uchar *aboveRgba, int width, int rows);

// Whether the AVX2 loops run where the processor has them (the default); false holds to the SSE2 ones, so
// that tests check both.
void preferWideVectors(bool prefer);

} // namespace PngFilters
