#pragma once

#include "WorkflowGlyphs.h"

#include <QLabel>

// An empty or failed state: a large glyph above a bold, centred title.
class UnavailableLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int glyphSize = 40;
    static constexpr int glyphSpacing = 12;

    explicit UnavailableLabel(WorkflowGlyph glyph, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WorkflowGlyph m_glyph;
};
