#include "SymbolLine.h"

#include "ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int glyphSize = 14;
constexpr int glyphSpacing = 6;
constexpr double strokeRatio = 0.1;

class Glyph final : public QWidget {
public:
    Glyph(SymbolLine::Symbol symbol, QWidget *parent)
        : QWidget(parent)
        , m_symbol(symbol) {
        setFixedSize(glyphSize, glyphSize);
    }

    // As tall as the first line of the text beside it, with the symbol centred on that line.
    void matchLine(const QFontMetrics &metrics) {
        setFixedSize(glyphSize, std::max(glyphSize, metrics.height()));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QRectF square(0, (height() - glyphSize) / 2.0, glyphSize, glyphSize);
        paintSymbol(painter, m_symbol, square, palette().color(QPalette::WindowText));
    }

private:
    SymbolLine::Symbol m_symbol;
};
} // namespace

void paintSymbol(QPainter &painter, SymbolLine::Symbol symbol, const QRectF &square, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = square.width();
    const QRectF box = square.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1);
    QPen pen(color, std::max(1.0, s * strokeRatio), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto at = [&box](double x, double y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    switch (symbol) {
    case SymbolLine::Symbol::tray: {
        // An open tray with a sheet in it.
        QPainterPath tray;
        tray.moveTo(at(0, 0.55));
        tray.lineTo(at(0, 1));
        tray.lineTo(at(1, 1));
        tray.lineTo(at(1, 0.55));
        tray.moveTo(at(0, 0.55));
        tray.lineTo(at(0.3, 0.55));
        tray.lineTo(at(0.38, 0.72));
        tray.lineTo(at(0.62, 0.72));
        tray.lineTo(at(0.7, 0.55));
        tray.lineTo(at(1, 0.55));
        painter.drawPath(tray);
        painter.drawRect(QRectF(at(0.2, 0.05), at(0.8, 0.45)));
        break;
    }
    case SymbolLine::Symbol::photo: {
        // A frame with a hill and a sun.
        painter.drawRoundedRect(QRectF(at(0, 0.1), at(1, 0.9)), s * 0.1, s * 0.1);
        QPainterPath hill;
        hill.moveTo(at(0.1, 0.8));
        hill.lineTo(at(0.4, 0.45));
        hill.lineTo(at(0.6, 0.65));
        hill.lineTo(at(0.72, 0.55));
        hill.lineTo(at(0.9, 0.8));
        painter.drawPath(hill);
        painter.drawEllipse(at(0.72, 0.3), s * 0.05, s * 0.05);
        break;
    }
    case SymbolLine::Symbol::checkmark: {
        // A filled circle with the check cut out.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box);
        painter.setPen(QPen(Qt::white, pen.widthF(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        QPainterPath check;
        check.moveTo(at(0.28, 0.52));
        check.lineTo(at(0.44, 0.68));
        check.lineTo(at(0.72, 0.36));
        painter.drawPath(check);
        break;
    }
    case SymbolLine::Symbol::exclamation:
        painter.drawEllipse(box);
        painter.drawLine(at(0.5, 0.25), at(0.5, 0.58));
        painter.drawPoint(at(0.5, 0.76));
        break;
    case SymbolLine::Symbol::hand: {
        // A raised palm: four fingers over a rounded palm.
        for (const double x : {0.25, 0.42, 0.59, 0.76})
            painter.drawLine(at(x, 0.1), at(x, 0.55));
        QPainterPath palm;
        palm.moveTo(at(0.18, 0.5));
        palm.lineTo(at(0.18, 0.8));
        palm.quadTo(at(0.5, 1.05), at(0.82, 0.8));
        palm.lineTo(at(0.82, 0.5));
        painter.drawPath(palm);
        break;
    }
    case SymbolLine::Symbol::wind: {
        // Gusts: lines that end in a curl turning back over them, and a short one curling below.
        const auto gust = [&](double y, double length, double radius, bool up) {
            const double turn = up ? -2 * radius : 2 * radius;
            QPainterPath path;
            path.moveTo(at(0, y));
            path.lineTo(at(length, y));
            path.cubicTo(at(length + 1.35 * radius, y), at(length + 1.35 * radius, y + turn),
                         at(length, y + turn));
            path.lineTo(at(length - radius * 0.6, y + turn));
            painter.drawPath(path);
        };
        gust(0.42, 0.6, 0.19, true);
        gust(0.64, 0.74, 0.12, true);
        gust(0.82, 0.42, 0.09, false);
        break;
    }
    }
    painter.restore();
}

SymbolLine::SymbolLine(Symbol symbol, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_label(ViewStyle::wrappingLabel(this))
    , m_glyph(new Glyph(symbol, this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(glyphSpacing);
    m_label->setText(text);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A wrapped text starts at the top, level with the symbol, which stays beside its first line.
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    static_cast<Glyph *>(m_glyph)->matchLine(m_label->fontMetrics());
    layout->addWidget(m_glyph, 0, Qt::AlignTop);
    layout->addWidget(m_label, 1);
    setAccessibleName(text);
}

QWidget *SymbolLine::glyph(Symbol symbol, QWidget *parent) {
    return new Glyph(symbol, parent);
}

QString SymbolLine::text() const {
    return m_label->text();
}

void SymbolLine::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange)
        static_cast<Glyph *>(m_glyph)->matchLine(m_label->fontMetrics());
    QWidget::changeEvent(event);
}

void SymbolLine::setColor(const QColor &color) {
    for (QWidget *widget : {static_cast<QWidget *>(m_label), m_glyph}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        widget->setPalette(palette);
    }
}
