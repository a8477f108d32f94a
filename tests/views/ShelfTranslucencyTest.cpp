#include "ViewFixture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// The shelf as a compositor shows it: the panel is see-through wherever the shelf paints nothing, so what the
// shelf paints meets the desktop directly. The quiet cue at an end of an overflowing strip ends softly, and
// the message capsule's text can be read whatever the desktop shows behind it.
namespace {
// WCAG's relative luminance of an opaque colour, and the contrast ratio of two.
double luminance(QRgb colour) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The shelf's picture laid over a desktop of one colour.
QImage over(const QImage &shelf, const QColor &desktop) {
    QImage composed(shelf.size(), QImage::Format_RGB32);
    composed.setDevicePixelRatio(shelf.devicePixelRatio());
    composed.fill(desktop);
    QPainter painter(&composed);
    painter.drawImage(0, 0, shelf);
    return composed;
}

class ShelfTranslucencyTest : public ViewFixture {};
} // namespace

TEST_F(ShelfTranslucencyTest, TheOverflowCueFadesOutBeforeTheFootOfTheStrip) {
    // Five cards on a narrow panel, scrolled so that its right edge falls in the gap after the third card:
    // there the cue is all that is painted.
    makeShelf({Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta});
    LineView &v = makeView(500);
    v.setTranslucent(true);
    const double thirdCard = Layout::slotX(2, 5, v.contentWidth());
    v.scrollTo(thirdCard + Layout::spacing / 2 + 12 - v.width());
    v.advance();
    ASSERT_TRUE(v.overflow().right);
    const QImage shot = grabView();
    const double ratio = v.devicePixelRatioF();
    const int stripFoot = int(std::round(LineView::stripHeight * ratio));
    for (int column = shot.width() - int(4 * ratio); column < shot.width(); ++column) {
        const auto alpha = [&](int row) { return qAlpha(shot.pixel(column, row)); };
        EXPECT_GT(alpha(int(60 * ratio)), 100) << "the cue shows at the edge, column " << column;
        int steepest = 0, steepestRow = 0;
        for (int row = int(60 * ratio); row < std::min(shot.height(), stripFoot + int(8 * ratio)); ++row)
            if (const int step = std::abs(alpha(row + 1) - alpha(row)); step > steepest)
                steepest = step, steepestRow = row;
        // A soft end: no step between two rows of more than a tenth of the cue's strength.
        EXPECT_LE(steepest, 24) << "column " << column << ", between rows " << steepestRow << " and "
                                << steepestRow + 1;
        EXPECT_EQ(alpha(stripFoot), 0) << "nothing of the cue below the strip, column " << column;
    }
}

TEST_F(ShelfTranslucencyTest, TheMessageCanBeReadOverAnyDesktop) {
    makeShelf({Qt::red});
    LineView &v = makeView(1000);
    v.setTranslucent(true);
    line->notify(QStringLiteral("Removed 1 screenshot"), 10);
    v.advance();
    const QRectF message = v.messageRect();
    ASSERT_FALSE(message.isEmpty());
    const QImage shot = grabView();
    const double ratio = v.devicePixelRatioF();
    // Inside the capsule, clear of its rounded ends.
    const QRect inside = QRectF(message.left() + message.height() / 2, message.top() + 1,
                                message.width() - message.height(), message.height() - 2)
                             .toAlignedRect();
    const QRect pixels(inside.topLeft() * ratio, inside.size() * ratio);
    const struct {
        const char *name;
        QColor desktop;
    } desktops[] = {{"black", Qt::black},
                    {"white", Qt::white},
                    {"dark blue", QColor(20, 30, 90)},
                    {"mid grey", QColor(128, 128, 128)},
                    {"red", QColor(200, 30, 30)},
                    {"green", QColor(30, 160, 60)}};
    for (const auto &desktop : desktops) {
        const QImage seen = over(shot, desktop.desktop);
        // The capsule's own colour is the commonest in it; the ink is what stands out most from it.
        QHash<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                ++counts[seen.pixel(x, y)];
        const QRgb capsule =
            std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](const auto &a, const auto &b) {
                return a.second < b.second;
            })->first;
        double best = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrast(it.key(), capsule));
        EXPECT_GE(best, 4.5) << "the notice over a " << desktop.name << " desktop";
    }
}
