#pragma once

#include <QString>

// Whether an image file is finished: its header names at least one image and, for the formats that mark
// their end (PNG's IEND chunk, JPEG's end-of-image marker, GIF's trailer, WebP's RIFF length), the end is
// there. Reads headers and markers only; decodes nothing. A file still being written is not complete. A PNG
// whose chunk headers declare a chunk over the size limit (PngChunks.h) is never complete; it is logged once.
bool isCompleteImageFile(const QString &path);

// The extended attribute that screen-capture tools put on their screenshots.
inline constexpr char screenCaptureAttribute[] = "user.com.apple.metadata:kMDItemIsScreenCapture";

// Whether the file carries the screen-capture attribute (any value; symbolic links followed).
bool hasScreenCaptureTag(const QString &path);
