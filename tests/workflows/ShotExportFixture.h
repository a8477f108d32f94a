#pragma once

#include "ImageFixtures.h"
#include "ShotExport.h"
#include "Thumbnail.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

// Files for the export tests, in a temporary folder of their own.
namespace exportfixture {

inline const QColor white(255, 255, 255);
inline const QColor red(255, 0, 0);
inline const QColor green(0, 255, 0);
inline const QColor blue(0, 0, 255);

inline QImage decodePng(const QByteArray &bytes) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes, "png"));
    return image.convertToFormat(QImage::Format_RGB32);
}

class ShotExportFiles : public ::testing::Test {
protected:
    // As the program does at start.
    static void SetUpTestSuite() { raiseImageAllocationLimit(); }

    QString solidFile(const QString &name, QSize size, QColor color) {
        const QString file = m_dir.filePath(name);
        EXPECT_TRUE(fixtures::writeImage(file, fixtures::solid(size, color), "png"));
        return file;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Every pixel wholly inside one of the rectangles has its colour, every pixel touching none is white;
    // pixels that a rectangle's edge crosses (half-pixel offsets) may be either.
    static void expectPlacement(const QImage &canvas, const QList<QRectF> &rects,
                                const QList<QColor> &colors) {
        int mismatches = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                std::optional<QColor> expected = white;
                for (qsizetype i = 0; i < rects.size(); ++i) {
                    const double covered = fixtures::coverage(rects[i], x, y);
                    if (covered >= 1.0)
                        expected = colors[i];
                    else if (covered > 0.0)
                        expected.reset();
                }
                if (expected && canvas.pixelColor(x, y) != *expected && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is "
                                  << canvas.pixelColor(x, y).name().toStdString() << ", expected "
                                  << expected->name().toStdString();
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    QTemporaryDir m_dir;
};

} // namespace exportfixture
