#pragma once

#include "Pegged.h"
#include "ShelfStyle.h"

#include <QWidget>

#include <optional>

class Line;
class QAbstractButton;
class QHBoxLayout;
class ToolbarButton;

// The shelf's one floating toolbar, a capsule of controls that act on the shelf model: the multi-selection
// toolbar, the one-card toolbar, or the undo bar. It tells the shell while the pointer rests on it. The
// shelf view decides which one shows and where.
class ShelfToolbar : public QWidget {
    Q_OBJECT
public:
    enum class Kind { none, multiple, single, undo };

    static constexpr double fontSize = 11;
    static constexpr double noteFontSize = 10;
    static constexpr double paddingX = 12;
    static constexpr double paddingY = 7;
    static constexpr int spacing = 12;
    static constexpr int undoBarSpacing = 8;
    static constexpr int dividerHeight = 14;

    ShelfToolbar(Line &line, QWidget *parent = nullptr);
    ~ShelfToolbar() override;

    // Shows the toolbar of this kind (for `card`, the copy the shelf view chose, with Kind::single) and
    // rebuilds its controls when anything they show has changed; Kind::none hides it.
    void present(Kind kind, const std::optional<Pegged> &card = std::nullopt);
    Kind kind() const { return m_kind; }
    void setShelfStyle(const ShelfStyle &style);

    // A control by its name ("copy", "pin", "more", ...); none when the toolbar does not show it.
    ToolbarButton *button(const QString &name) const;
    QString labelText(const QString &name) const;
    // The names of the buttons shown, left to right.
    QStringList buttonNames() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString signature() const;
    void rebuild();
    void buildMultiple();
    void buildSingle(const Pegged &card);
    void buildUndoBar();
    ToolbarButton *addButton(const QString &name, const QString &text,
                             void (*glyph)(QPainter &, const QRectF &, const QColor &));
    void addLabel(const QString &name, const QString &text, double size);
    void addDivider();
    void setPointerInside(bool inside);

    Line &m_line;
    ShelfStyle m_style;
    Kind m_kind = Kind::none;
    std::optional<Pegged> m_card;
    QString m_signature;
    QHBoxLayout *m_layout;
    bool m_pointerInside = false;
};
