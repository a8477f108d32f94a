/*
 * Shows two images either next to each other or stacked with a movable divider between them. The
 * view holds the mode and the fraction and builds the controls; the canvas keeps a reference to
 * the view and reads both when it paints. Slider moves and pointer drags meet in setFraction,
 * segment clicks go to setMode, and both of these repaint the canvas and emit stateChanged. A drag
 * thus travels from the canvas to the view and comes back as a repaint.
 */
#include "ComparisonView.h"

#include "ComparisonGeometry.h"
#include "ElidedLabel.h"
#include "Languages.h"
#include "WorkflowGlyphs.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

namespace {
constexpr int stackSpacing = 12;
constexpr int outerPadding = 16;
constexpr int pickerWidth = 300;
constexpr int segmentCornerRadius = 6;
constexpr double areaCornerRadius = 12;
constexpr double shadowOpacity = 0.33;
constexpr int handleGlyphSize = 13;
constexpr QSize minimumContentSize(480, 340);

// Returns the label it was given, so a label can be created, dimmed and stored in one expression.
QLabel *secondary(QLabel *label) {
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
} // namespace

ComparisonView::ComparisonView(QImage first, QImage second, QStringList names, QWidget *parent)
    : QWidget(parent)
    , m_first(std::move(first))
    , m_second(std::move(second)) {
    setObjectName(QStringLiteral("comparisonView"));
    setMinimumSize(minimumContentSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    column->setSpacing(stackSpacing);

    auto *modeRow = new QHBoxLayout;
    auto *picker = new QWidget;
    picker->setObjectName(QStringLiteral("modePicker"));
    picker->setAccessibleName(localized(QStringLiteral("Comparison mode"),
                                        QStringLiteral("Modo de comparación"), QStringLiteral("比较方式")));
    picker->setFixedWidth(pickerWidth);
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A button group is exclusive by default, so checking one segment unchecks the other; the ids
    // given below reach setMode as the mode.
    auto *group = new QButtonGroup(this);
    const auto segment = [&](const QString &name, const QString &text, int value) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        button->setCheckable(true);
        group->addButton(button, value);
        segments->addWidget(button);
        return button;
    };
    m_sideBySideButton = segment(
        QStringLiteral("sideBySideButton"),
        localized(QStringLiteral("Side by side"), QStringLiteral("En paralelo"), QStringLiteral("并排查看")),
        0);
    m_dividerButton = segment(
        QStringLiteral("dividerButton"),
        localized(QStringLiteral("Divider"), QStringLiteral("Divisor"), QStringLiteral("分界线比较")), 1);
    // Checking from code does not emit idClicked, so setMode does not run here; the slider row is
    // therefore hidden by hand further down.
    m_sideBySideButton->setChecked(true);
    // A segmented control: two joined segments, the chosen one filled with the selection colour.
    picker->setStyleSheet(
        QStringLiteral(
            "QPushButton { border: 1px solid palette(mid); background: palette(button); color: "
            "palette(button-text);"
            " padding: 4px 12px; }"
            "QPushButton:hover:!checked { background: palette(midlight); }"
            "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text);"
            " border-color: palette(highlight); }"
            "QPushButton#sideBySideButton { border-top-left-radius: %1px; border-bottom-left-radius: %1px; }"
            "QPushButton#dividerButton { border-top-right-radius: %1px; border-bottom-right-radius: %1px; }")
            .arg(segmentCornerRadius));
    modeRow->addWidget(picker);
    modeRow->addStretch();
    QLabel *originals =
        secondary(new QLabel(localized(QStringLiteral("Original images"),
                                       QStringLiteral("Imágenes originales"), QStringLiteral("原始截图"))));
    originals->setObjectName(QStringLiteral("originalsCaption"));
    modeRow->addWidget(originals);
    column->addLayout(modeRow);

    auto *namesRow = new QHBoxLayout;
    // value() gives an empty string when the list is too short, so missing names leave blank
    // labels.
    auto *firstName = secondary(new ElidedLabel(names.value(0)));
    firstName->setObjectName(QStringLiteral("firstName"));
    auto *secondName = secondary(new ElidedLabel(names.value(1)));
    secondName->setObjectName(QStringLiteral("secondName"));
    secondName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    namesRow->addWidget(firstName, 1);
    namesRow->addSpacing(stackSpacing);
    namesRow->addWidget(secondName, 1);
    column->addLayout(namesRow);

    m_canvas = new ComparisonCanvas(*this);
    column->addWidget(m_canvas, 1);

    m_sliderRow = new QWidget;
    m_sliderRow->setObjectName(QStringLiteral("sliderRow"));
    auto *sliderLayout = new QHBoxLayout(m_sliderRow);
    sliderLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *dragCaption =
        secondary(new QLabel(localized(QStringLiteral("Drag the divider"),
                                       QStringLiteral("Arrastra el divisor"), QStringLiteral("拖动分界线"))));
    dragCaption->setObjectName(QStringLiteral("sliderCaption"));
    sliderLayout->addWidget(dragCaption);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("dividerSlider"));
    m_slider->setRange(0, sliderSteps);
    // Set before valueChanged is connected, so building the window neither calls setFraction nor
    // emits stateChanged.
    m_slider->setValue(sliderSteps / 2);
    m_slider->setAccessibleName(localized(QStringLiteral("Divider position"),
                                          QStringLiteral("Posición del divisor"),
                                          QStringLiteral("分界线位置")));
    sliderLayout->addWidget(m_slider, 1);
    m_sliderRow->setVisible(false);
    column->addWidget(m_sliderRow);

    connect(group, &QButtonGroup::idClicked, this, &ComparisonView::setMode);
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { setFraction(double(value) / sliderSteps); });
}

// Serves segment clicks and calls from code alike. Any value other than sideBySide gets the
// divider behaviour, and stateChanged is emitted even when the mode stays the same.
void ComparisonView::setMode(int mode) {
    m_mode = mode;
    (mode == sideBySide ? m_sideBySideButton : m_dividerButton)->setChecked(true);
    m_sliderRow->setVisible(mode != sideBySide);
    if (mode == sideBySide) {
        // Side by side has nothing to drag, so the canvas drops the divider's spoken name and
        // value; switching back restores them from the current fraction.
        m_canvas->setAccessibleName({});
        m_canvas->setAccessibleDescription({});
    } else {
        m_canvas->setAccessibleName(localized(QStringLiteral("Comparison divider"),
                                              QStringLiteral("Divisor de comparación"),
                                              QStringLiteral("比较分界线")));
        m_canvas->setAccessibleDescription(ComparisonGeometry::percentText(m_fraction));
    }
    m_canvas->update();
    Q_EMIT stateChanged();
}

// The meeting point of slider and pointer: the fraction is clamped first, so the slider, the
// spoken value and the painting all work from a number within 0 to 1.
void ComparisonView::setFraction(double fraction) {
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    {
        // Without the blocker, the slider's valueChanged would call this method again with the
        // position rounded to a whole step, overwriting the finer fraction from the pointer and
        // emitting stateChanged twice.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(qRound(m_fraction * sliderSteps));
    }
    if (m_mode != sideBySide)
        m_canvas->setAccessibleDescription(ComparisonGeometry::percentText(m_fraction));
    m_canvas->update();
    Q_EMIT stateChanged();
}

ComparisonCanvas::ComparisonCanvas(ComparisonView &view)
    : QWidget(&view)
    , m_view(view) {
    setObjectName(QStringLiteral("comparisonCanvas"));
    // Together with the stretch of 1 in the column, this gives the canvas the height the other
    // rows leave over.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ComparisonCanvas::paintEvent(QPaintEvent *) {
    using namespace ComparisonGeometry;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF area = size();
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), areaCornerRadius, areaCornerRadius);
    painter.fillPath(background, palette().color(QPalette::Window).darker(112));
    if (m_view.mode() == ComparisonView::sideBySide) {
        paintFitted(painter, m_view.first(), leftFrame(area));
        paintFitted(painter, m_view.second(), rightFrame(area));
        return;
    }
    const double fraction = m_view.fraction();
    const QRectF whole(QPointF(0, 0), area);
    // Both images are fitted into the same whole area, not into their visible parts, so moving the
    // divider uncovers more or less of an image without shifting or scaling it. The second goes
    // down first; the first then covers it left of the divider.
    paintFitted(painter, m_view.second(), whole);
    painter.save();
    painter.setClipRect(maskRect(area, fraction));
    paintFitted(painter, m_view.first(), whole);
    // Lifts the clip again; otherwise the half of the handle to the right of the divider would be
    // cut off.
    painter.restore();
    // Nothing is clipped: near the ends the line and the handle reach past the area's edge.
    const QRectF line = lineRect(area, fraction);
    // A soft shadow from two overlapping strips, each with alpha int(255 * 0.33 / 2) = 42. Around
    // the 2-wide line they are 6 and then 4 wide, so the shade is darker next to the line and
    // lighter at the rim.
    for (int spread = 2; spread >= 1; --spread)
        painter.fillRect(line.adjusted(-spread, 0, spread, 0), QColor(0, 0, 0, int(255 * shadowOpacity / 2)));
    painter.fillRect(line, Qt::white);
    const QRectF handle = handleRect(area, fraction);
    painter.setPen(QPen(QColor(0, 0, 0, int(255 * shadowOpacity)), 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawEllipse(handle);
    // Centres the 13-wide glyph in the handle: with an area 900 wide and a fraction of 0.5, the
    // handle starts at 431, its centre is at 450 and the glyph starts at 443.5.
    const QRectF glyph(handle.center() - QPointF(handleGlyphSize / 2.0, handleGlyphSize / 2.0),
                       QSizeF(handleGlyphSize, handleGlyphSize));
    paintWorkflowGlyph(painter, WorkflowGlyph::leftRight, glyph, palette().color(QPalette::WindowText));
}

// Moves the divider to the pointer, in divider mode only. In a canvas 800 wide, x = 200 gives
// 0.25, and a drag past the left edge to x = -30 stays at 0.
void ComparisonCanvas::follow(QMouseEvent *event) {
    if (m_view.mode() == ComparisonView::sideBySide)
        return;
    m_view.setFraction(ComparisonGeometry::fractionAt(event->position().x(), width()));
    event->accept();
}

void ComparisonCanvas::mousePressEvent(QMouseEvent *event) {
    // A press alone already moves the divider to the pointer; the handle need not be hit first.
    if (event->button() == Qt::LeftButton)
        follow(event);
}

void ComparisonCanvas::mouseMoveEvent(QMouseEvent *event) {
    // Move events report no button of their own in button(), so the held buttons are tested
    // instead.
    if (event->buttons() & Qt::LeftButton)
        follow(event);
}
