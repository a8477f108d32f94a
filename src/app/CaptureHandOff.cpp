/*
 * Takes the file of a new capture onto the line and works out where a card sits on the screen. A
 * file whose card is already live only has its thumbnail reloaded; any other is hung, and if its
 * capture rectangle is known and motion is not reduced, a delayed call lands the card by its id.
 * The rectangle also picks m_pendingScreen, which is reset when hanging yields no id.
 */
#include "AppDelegate.h"

#include "CaptureRect.h"
#include "IncomingSettings.h"
#include "Layout.h"
#include "Line.h"
#include "LinePanel.h"
#include "Motion.h"
#include "PeggedView.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

namespace {
QString standardized(const QUrl &url) {
    // Cleaned as text only, so "/a/./b.png" and "/a/b.png" match, but a symlink and its target do
    // not.
    return QDir::cleanPath(url.toLocalFile());
}
} // namespace

void AppDelegate::peek() {
    m_wanted = true;
    refresh();
    if (m_settings->autoReveal() && !interactionActive())
        reveal(false, arrivalPeek);
}

void AppDelegate::hangCapture(const QUrl &url) {
    for (const Pegged &card : m_line->liveItems()) {
        if (standardized(card.url) == standardized(url)) {
            // The same file arrived again (a re-capture): show its new pixels.
            m_line->reloadThumbnail(card.url);
            peek();
            return;
        }
    }
    const std::optional<QRectF> rect = captureRect(url);
    if (rect)
        m_pendingScreen = QGuiApplication::screenAt(rect->center().toPoint());
    const bool reduceMotion = Motion::reduced();
    const bool flying = rect && m_settings->autoReveal() && !interactionActive() && !reduceMotion;
    const std::optional<QUuid> id = m_line->hang(url, false, flying);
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
        m_scheduler.after(flightDelay, this, [this, card, from] { fly(card, from); });
    }
}

void AppDelegate::fly(const QUuid &id, const QRectF &from) {
    Q_UNUSED(from);
    // The flight is not drawn yet: the card lands at once, as it does whenever a flight cannot play.
    m_line->land(id);
}

std::optional<QRectF> AppDelegate::cardFrame(const QUuid &id) const {
    if (!m_panel)
        return std::nullopt;
    const QRectF panel = QRectF(m_panel->geometry());
    const auto rect = m_line->hitRects().constFind(id);
    // Hit rectangles are relative to the panel, so its top left is added to give global
    // coordinates.
    if (rect != m_line->hitRects().cend())
        return rect->translated(panel.topLeft());
    // No hit rectangle for this card yet: its place is computed from its index instead.
    const QList<Pegged> &items = m_line->items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id != id)
            continue;
        const double width = panel.width();
        const double n = double(items.size());
        // The row is centred on the panel: with three cards the centres fall at width / 2 minus
        // one spacing, width / 2, and width / 2 plus one spacing.
        const double centre =
            width / 2 - std::max(n - 1, 0.0) * Layout::spacing / 2 + double(i) * Layout::spacing;
        const double top = Layout::ropeY(centre, width) - 9.5 + PeggedView::cardOffsetBelowTop;
        const QSizeF size = PeggedView::cardSize(QSizeF(items[i].thumb.size()));
        return QRectF(panel.left() + centre - size.width() / 2, panel.top() + top, size.width(),
                      size.height());
    }
    return std::nullopt;
}
