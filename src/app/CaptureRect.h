#pragma once

#include <QByteArray>
#include <QRectF>
#include <QUrl>

#include <optional>

// The rectangle a screenshot was taken of, recorded by the screenshot tool in the file's extended attribute
// "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect": a property list (XML or binary) holding an array
// of four numbers x, y, width, height in global coordinates, y growing downwards. Nothing when the attribute
// is missing or malformed, or when width or height is 2 or less.
std::optional<QRectF> captureRect(const QUrl &file);

// The same from the attribute's bytes.
std::optional<QRectF> captureRectFromPropertyList(const QByteArray &bytes);
