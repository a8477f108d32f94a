#pragma once

#include "shelf/LineFixture.h"

#include "LineView.h"
#include "Motion.h"

#include <QImage>
#include <QPixmap>

#include <memory>

// A shelf model with cards whose thumbnails are flat colours, and a shelf view on the manual clock.
class ViewFixture : public LineFixture {
protected:
    ViewFixture() { Motion::setReducedOverride(false); }
    ~ViewFixture() override { Motion::setReducedOverride(std::nullopt); }

    // Writes a PNG of one flat colour into the inbox.
    QUrl makeFlatImage(const QString &name, const QColor &colour, QSize size = QSize(320, 200)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = inboxPath() + u'/' + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return QUrl::fromLocalFile(path);
    }

    // A revealed shelf holding one card per colour, in this order.
    Line &makeShelf(const QList<QColor> &colours, QSize imageSize = QSize(320, 200)) {
        QList<StoredShot> shots;
        for (int i = 0; i < colours.size(); ++i)
            shots << shot(makeFlatImage(QStringLiteral("card%1.png").arg(i), colours[i], imageSize));
        storeLibrary(shots);
        Line &l = makeLine();
        l.setRevealed(true);
        return l;
    }

    LineView &makeView(int width, bool reduced = true) {
        view = std::make_unique<LineView>(*line, &time);
        view->setReduceMotion(reduced);
        view->resize(width, int(Layout::panelHeight));
        view->show(); // offscreen
        return *view;
    }

    QImage grabView() { return view->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    QUuid cardID(int index) const { return line->items().at(index).id; }

    std::unique_ptr<LineView> view;
};

// The bounding box of the pixels close to a colour; empty when there are none.
inline QRect boundingBoxOf(const QImage &image, const QColor &colour, int tolerance = 40) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            if (qAlpha(p) > 200 && std::abs(qRed(p) - colour.red()) < tolerance &&
                std::abs(qGreen(p) - colour.green()) < tolerance &&
                std::abs(qBlue(p) - colour.blue()) < tolerance) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}
