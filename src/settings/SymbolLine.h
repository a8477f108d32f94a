#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A line of text led by a small drawn symbol, as in the reception summary and the folder states. The text
// wraps; a long word is cut at the visible width instead of widening the window's page. The line's
// accessible name is its text.
class SymbolLine final : public QWidget {
    Q_OBJECT
public:
    enum class Symbol { tray, photo, checkmark, exclamation, hand, wind };

    SymbolLine(Symbol symbol, const QString &text, QWidget *parent = nullptr);

    // The symbol alone, in the widget's text colour.
    static QWidget *glyph(Symbol symbol, QWidget *parent);

    Symbol symbol() const { return m_symbol; }
    QString text() const;
    QLabel *label() const { return m_label; }
    // Colours the text and the symbol.
    void setColor(const QColor &color);

protected:
    void changeEvent(QEvent *event) override;

private:
    Symbol m_symbol;
    QLabel *m_label;
    QWidget *m_glyph;
};

// Draws a symbol into a square (our own drawings).
void paintSymbol(QPainter &painter, SymbolLine::Symbol symbol, const QRectF &square, const QColor &color);
