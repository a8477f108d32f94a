#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

class QScreen;

// The shelf's window: a frameless strip across the top of one screen's available area, always on top, never
// taking focus (except while keyboard control is on), letting clicks through everywhere but over a card or a
// shelf control.
class LinePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double panelHeight = 210;
    static constexpr double passThroughSlop = 4;

    explicit LinePanel(QWidget *content);

    // Moves the panel into the top strip of the screen (the one under the pointer when none is given).
    void placeOnScreen(QScreen *screen = nullptr);
    // A global point in the content's coordinates (origin top left); nothing outside the content.
    std::optional<QPointF> contentPoint(const QPointF &global) const;
    // Decides whether the panel takes mouse events at the pointer: only over a card or a shown control.
    void updateMousePassThrough(const QPointF &global, const QList<QRectF> &cardRects,
                                const QRectF &actionRect, const QRectF &settingsRect,
                                const QRectF &multiSelectRect, bool revealed);
    // Pure form of the decision above, in content coordinates.
    static bool isOverShelf(const QPointF &point, const QList<QRectF> &cardRects, const QRectF &actionRect,
                            const QRectF &settingsRect, const QRectF &multiSelectRect);

    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignore);
    bool keyboardMode() const { return m_keyboardMode; }
    void setKeyboardMode(bool on);

    static QScreen *screenUnderPointer();
    // The frame the panel takes on a screen: its available area's top strip, panelHeight tall.
    static QRect targetFrame(const QRect &availableGeometry);

    QWidget *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void applyInputShape();

    QWidget *m_content;
    bool m_ignoresMouseEvents = true;
    bool m_keyboardMode = false;
};
