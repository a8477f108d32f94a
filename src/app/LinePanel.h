#pragma once

#include "WindowShapes.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QScreen;

// The shelf's window: a frameless strip across the top of one screen's available area, always on top, never
// taking focus (except while keyboard control is on), letting clicks through everywhere but over a card or a
// shelf control, and not on screen at all while the shelf is slid up.
class LinePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double panelHeight = 210;
    static constexpr double passThroughSlop = 4;
    // After the shelf starts sliding up, the panel leaves the screen once the slide has played.
    static constexpr double withdrawDelay = 0.3;
    // Under XWayland a window unmapped right after it was mapped can leave the compositor holding a surface
    // that takes clicks; the panel stays mapped at least this long.
    static constexpr double mapSettleDelay = 0.5;

    // The window system's shapes come from `shapes` (the session's backend by default).
    explicit LinePanel(QWidget *content, WindowShapes &shapes = WindowShapes::current());

    // Moves the panel into the top strip of the screen (the one under the pointer when none is given).
    void placeOnScreen(QScreen *screen = nullptr);
    // A global point in the content's coordinates (origin top left); nothing outside the content.
    std::optional<QPointF> contentPoint(const QPointF &global) const;
    // While revealed, the panel takes the pointer only over the cards and the shown controls, through its
    // input shape; while not, nowhere.
    void updateMousePassThrough(const QList<QRectF> &cardRects, const QRectF &actionRect,
                                const QRectF &settingsRect, const QRectF &multiSelectRect, bool revealed);
    // Where the shelf takes the pointer, in content coordinates: every card and shown control, grown by the
    // slop.
    static QRegion shelfRegion(const QList<QRectF> &cardRects, const QRectF &actionRect,
                               const QRectF &settingsRect, const QRectF &multiSelectRect);

    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignore);
    // While a card is dragged, the whole panel takes the pointer, so that a drop between cards finds it.
    void takeWholeAreaForDrag();
    bool keyboardMode() const { return m_keyboardMode; }
    void setKeyboardMode(bool on);
    // Whether the shelf is slid down: while it is not, the panel shows nothing and takes no input.
    void setShelfShown(bool shown);
    bool shelfShown() const { return m_shelfShown; }
    // Whether anything of the panel is on screen (it is visible and not shaped away).
    bool onScreen() const { return isVisible() && !m_shapedAway; }
    // The region that takes the pointer now, in the panel's coordinates (empty while ignoring the mouse).
    QRegion inputRegion() const;
    // Parts of the screen the panel leaves to the windows there (global logical coordinates): the desktop's
    // docks that reserve no space, such as a tray host at the top edge. Nothing of the panel shows there and
    // every click there reaches the dock, whatever of the shelf lies under it.
    void setKeptClear(const QRegion &globalArea);
    QRegion keptClear() const { return m_keptClear; }

    static QScreen *screenUnderPointer();
    // The frame the panel takes on a screen: its available area's top strip, panelHeight tall.
    static QRect targetFrame(const QRect &availableGeometry);

    QWidget *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void applyShapes();
    void withdrawFromScreen();
    // The kept-clear area in the panel's coordinates.
    QRegion localKeptClear() const;

    QWidget *m_content;
    WindowShapes &m_shapes;
    bool m_ignoresMouseEvents = true;
    bool m_keyboardMode = false;
    bool m_shelfShown = false;
    bool m_shapedAway = true;
    QRegion m_shelfRegion; // content coordinates
    QRegion m_keptClear;   // global coordinates
    bool m_wholeAreaForDrag = false;
    QTimer m_withdraw;
    std::uint32_t m_focusBefore = 0; // the X window that had the keys before keyboard control
    // Under XWayland shapes do not reach the compositor: the withdrawn panel is unmapped instead.
    const bool m_unmapWhenWithdrawn;
    bool m_unmapped = false;
    QElapsedTimer m_mappedSince;
    QTimer m_settle; // the unmap that waits for a fresh map to settle
};
