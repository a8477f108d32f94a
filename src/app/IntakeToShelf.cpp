#include "AppDelegate.h"

#include "BackgroundThread.h"
#include "CaptureFlight.h"
#include "CaptureRect.h"
#include "IncomingSettings.h"
#include "Layout.h"
#include "Line.h"
#include "LinePanel.h"
#include "MainThread.h"
#include "Motion.h"
#include "PeggedView.h"
#include "ScreenshotIntake.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

static_assert(AppDelegate::flightMaximumPixels <= ReceivedPixels::imagePixels,
              "a flight never asks for more pixels than the intake keeps");

namespace {
QString standardized(const QUrl &url) {
    return QDir::cleanPath(url.toLocalFile());
}
} // namespace

void AppDelegate::peek() {
    m_wanted = true;
    refresh();
    if (m_settings->autoReveal() && !interactionActive())
        reveal(false, arrivalPeek);
}

void AppDelegate::hangCapture(const QUrl &url, const ReceivedPixels &pixels) {
    for (const Pegged &card : m_line->liveItems()) {
        if (standardized(card.url) == standardized(url)) {
            // The same file arrived again (a re-capture): show its new pixels.
            m_line->reloadThumbnail(card.url, pixels.thumb);
            peek();
            return;
        }
    }
    const std::optional<QRectF> rect = captureRect(url);
    if (rect)
        m_pendingScreen = QGuiApplication::screenAt(rect->center().toPoint());
    const bool reduceMotion = Motion::reduced();
    const bool flying = rect && m_settings->autoReveal() && !interactionActive() && !reduceMotion;
    const std::optional<QUuid> id = m_line->hang(url, false, flying, pixels.thumb);
    if (!id) {
        m_pendingScreen = nullptr;
        for (const Pegged &entry : m_line->recent())
            if (entry.url == url) {
                peek();
                break;
            }
        return;
    }
    if (rect && !reduceMotion) {
        const QUuid card = *id;
        const QRectF from = *rect;
        const QImage image = pixels.image.isNull() ? pixels.thumb : pixels.image;
        m_scheduler.after(flightDelay, this, [this, card, from, image] { fly(card, from, image); });
    }
}

void AppDelegate::fly(const QUuid &id, const QRectF &from, const QImage &image) {
    const auto landNow = [this, id] { m_line->land(id); };
    if (!m_isPresent || !m_isRevealed || !m_panel || !m_panel->screen())
        return landNow();
    const std::optional<QRectF> target = cardFrame(id);
    const Pegged *card = nullptr;
    for (const Pegged &item : m_line->items())
        if (item.id == id)
            card = &item;
    if (!target || !card)
        return landNow();
    const double scale = m_panel->screen()->devicePixelRatio();
    const int pixels = std::clamp(int(std::max(from.width(), from.height()) * scale), flightMinimumPixels,
                                  flightMaximumPixels);
    if (image.isNull())
        return landNow();
    // The decoded screenshot is scaled for the flight on a worker thread; the flight starts when it is ready.
    const double tilt = card->tilt;
    const QRectF to = *target;
    BackgroundThread::run(
        this,
        [image, pixels] {
            if (std::max(image.width(), image.height()) <= pixels)
                return image;
            return image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        },
        [id, from, to, tilt](AppDelegate &d, const QImage &flown) {
            if (!d.m_isPresent || !d.m_isRevealed || !d.m_panel)
                return d.m_line->land(id);
            CaptureFlight::fly(flown, from, to, tilt,
                               MainThread::guarded(&d, [id](AppDelegate &alive) { alive.m_line->land(id); }));
        });
}

void AppDelegate::fall(const Pegged &card) {
    if (!m_isPresent || !m_isRevealed || card.flying || !m_panel || !m_panel->screen() || Motion::reduced())
        return;
    const std::optional<QRectF> frame = cardFrame(card.id);
    if (!frame || card.thumb.isNull())
        return;
    CaptureFlight::fall(card.thumb, *frame, card.tilt);
}

std::optional<QRectF> AppDelegate::cardFrame(const QUuid &id) const {
    if (!m_panel)
        return std::nullopt;
    const QRectF panel = QRectF(m_panel->geometry());
    const auto rect = m_line->hitRects().constFind(id);
    if (rect != m_line->hitRects().cend())
        return rect->translated(panel.topLeft());
    const QList<Pegged> &items = m_line->items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id != id)
            continue;
        const double width = panel.width();
        const double n = double(items.size());
        const double centre =
            width / 2 - std::max(n - 1, 0.0) * Layout::spacing / 2 + double(i) * Layout::spacing;
        const double top = Layout::ropeY(centre, width) - 9.5 + PeggedView::cardOffsetBelowTop;
        const QSizeF size = PeggedView::cardSize(QSizeF(items[i].thumb.size()));
        return QRectF(panel.left() + centre - size.width() / 2, panel.top() + top, size.width(),
                      size.height());
    }
    return std::nullopt;
}
