// Writes pictures of the shelf for a person to look at: one per language, into the folder named by
// VORMELIC_SHELF_SCREENSHOTS (nothing is written when it is not set).
#include "ViewFixture.h"

#include "Languages.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

namespace {
class ShelfScreenshot : public ViewFixture {
protected:
    ~ShelfScreenshot() override { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }

    // A made-up screenshot: a window with a title bar and a few lines of "text".
    QUrl makeScreenshot(const QString &name, QSize size, const QColor &accent) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(246, 246, 248));
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, size.width(), size.height() / 9), accent);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            painter.setBrush(QColor(120, 120, 130));
            painter.drawRoundedRect(QRectF(size.width() * 0.08, size.height() * (0.22 + i * 0.11),
                                           size.width() * (0.5 + 0.07 * (i % 3)), size.height() * 0.04),
                                    3, 3);
        }
        painter.setBrush(accent.lighter(150));
        painter.drawEllipse(QPointF(size.width() * 0.8, size.height() * 0.6), size.height() * 0.15,
                            size.height() * 0.15);
        painter.end();
        const QString path = inboxPath() + u'/' + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return QUrl::fromLocalFile(path);
    }

    QImage renderOnDesktop(LineView &v) {
        QImage canvas(v.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        QLinearGradient desktop(0, 0, canvas.width(), canvas.height());
        desktop.setColorAt(0, QColor(58, 96, 140));
        desktop.setColorAt(1, QColor(120, 80, 130));
        painter.fillRect(canvas.rect(), desktop);
        v.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        return canvas;
    }
};
} // namespace

TEST_F(ShelfScreenshot, WritesTheShelfInEachLanguage) {
    const QString folder = qEnvironmentVariable("VORMELIC_SHELF_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set VORMELIC_SHELF_SCREENSHOTS to a folder to write the pictures";
    ASSERT_TRUE(QDir().mkpath(folder));

    const QList<std::pair<QSize, QColor>> shots = {{{1600, 1000}, QColor(52, 120, 246)},
                                                   {{900, 1400}, QColor(230, 120, 40)},
                                                   {{1920, 1080}, QColor(60, 170, 90)},
                                                   {{800, 600}, QColor(200, 60, 90)},
                                                   {{1280, 720}, QColor(130, 90, 200)}};
    QList<StoredShot> stored;
    for (int i = 0; i < shots.size(); ++i)
        stored << shot(
            makeScreenshot(QStringLiteral("Screenshot %1.png").arg(i + 1), shots[i].first, shots[i].second));
    storeLibrary(stored);
    makeLine();
    line->setRevealed(true);

    for (const QString &language :
         {QStringLiteral("en-US"), QStringLiteral("es-ES"), QStringLiteral("zh-CN")}) {
        setPreferredLanguagesOverride(QStringList{language});
        makeView(1100, false);
        if (language.startsWith(QStringLiteral("en"))) {
            // Two moments of motion: mid-arrival, and the breeze alone with a strong wind.
            time.advance(0.12);
            view->advance();
            EXPECT_TRUE(
                renderOnDesktop(*view).save(folder + QStringLiteral("/shelf-arriving-en.png"), "PNG"));
            line->setWindWeather(WindWeatherSnapshot{20, 28, 10, 3, time.now()});
            time.advance(12.3);
            view->advance();
            EXPECT_TRUE(renderOnDesktop(*view).save(folder + QStringLiteral("/shelf-windy-en.png"), "PNG"));
            line->setWindWeather(std::nullopt);
        }
        time.advance(10); // the arrival swing is over

        line->togglePin({cardID(4)});
        line->setMultiSelectionMode(true);
        line->select(cardID(2), true, false);
        line->select(cardID(1), true, false);
        line->copy(cardID(3));
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->copiedID() == cardID(3); }, 30000));
        time.advance(0.5);
        const QRectF hovered = line->hitRects().value(cardID(0));
        QMouseEvent move(QEvent::MouseMove, hovered.center(), hovered.center(), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
        time.advance(0.5);
        view->advance();

        const QString path = folder + QStringLiteral("/shelf-%1.png").arg(language.left(2));
        EXPECT_TRUE(renderOnDesktop(*view).save(path, "PNG")) << path.toStdString();

        // The empty shelf with its hint, too.
        line->clearSelection();
        line->togglePin({cardID(4)});
        view.reset();
        time.advance(2);
    }

    setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
    storeLibrary({});
    for (const QString &language :
         {QStringLiteral("en-US"), QStringLiteral("es-ES"), QStringLiteral("zh-CN")}) {
        setPreferredLanguagesOverride(QStringList{language});
        makeLine();
        line->setRevealed(true);
        makeView(1100, false);
        const QString path = folder + QStringLiteral("/shelf-empty-%1.png").arg(language.left(2));
        EXPECT_TRUE(renderOnDesktop(*view).save(path, "PNG"));
        view.reset();
    }
}
