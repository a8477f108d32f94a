#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>

#include <optional>

// The image that the setup and troubleshooting windows put on the clipboard to test reception: a fixed first
// line, a line in the user's language and a fresh random identifier, so that two test images never have the
// same pixels and a repeated test is not skipped as a duplicate.
namespace TestCapture {

constexpr int width = 720;
constexpr int height = 420;
inline const QString firstLine = QStringLiteral("Hello Vormelic · 截图接收测试");

// The PNG of a new test image; nothing when drawing or encoding fails.
std::optional<QByteArray> png();

// The drawing itself, with the identifier given (tests).
QImage image(const QString &identifier);
// The second line in the user's language.
QString readyLine();
// A fresh identifier: the first 8 characters of a new random UUID, upper case.
QString newIdentifier();
// The UI font at a pixel size and weight, falling back to a font with Chinese glyphs.
QFont font(int pixelSize, QFont::Weight weight);

} // namespace TestCapture
