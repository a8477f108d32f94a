#include "SetupView.h"

#include "GuideFonts.h"
#include "GuideSymbol.h"
#include "IncomingSettings.h"
#include "Log.h"
#include "ReceptionStatus.h"
#include "SetupProgress.h"
#include "SetupTexts.h"
#include "ViewStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using GuideFonts::TextStyle;

namespace {
// The step values with a body of their own; every other value shows the live test.
constexpr int sourcesStep = 0;
constexpr int readyStep = 1;

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *label(QWidget *parent, const char *name, TextStyle style, bool secondary = false,
              QFont::Weight weight = QFont::Normal) {
    auto *result = new QLabel(parent);
    result->setObjectName(QLatin1String(name));
    GuideFonts::style(*result, style, secondary, weight);
    return result;
}

QPushButton *button(QWidget *parent, const char *name) {
    auto *result = new QPushButton(parent);
    result->setObjectName(QLatin1String(name));
    result->setFont(GuideFonts::font(TextStyle::body));
    return result;
}

// A symbol followed by its text, as one row.
QWidget *symbolLabel(QWidget *parent, GuideSymbol *symbol, QLabel *text) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    symbol->setParent(row);
    text->setParent(row);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(text, 1);
    return row;
}

// Each step ends with a stretch, so that its items keep their spacing at the top when the window is taller.
QVBoxLayout *stepLayout(QWidget *step) {
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SetupView::spacing);
    return layout;
}
} // namespace

SetupView::SetupView(IncomingSettings &settings, ReceptionStatus &status, SetupProgress &progress,
                     std::function<void(bool)> setSystemCapture, std::function<void()> addFolder,
                     std::function<void()> copyTest, std::function<void()> finish, std::function<void()> help,
                     QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_status(status)
    , m_progress(progress)
    , m_setSystemCapture(std::move(setSystemCapture))
    , m_addFolder(std::move(addFolder))
    , m_copyTest(std::move(copyTest))
    , m_finish(std::move(finish))
    , m_help(std::move(help)) {
    setObjectName(QStringLiteral("setupView"));
    setMinimumSize(minimumWidth, minimumHeight);
    setFont(GuideFonts::font(TextStyle::body));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(padding, padding, padding, padding);
    root->setSpacing(spacing);
    buildHeader(*root);
    root->addWidget(divider(this));
    m_sourcesStep = buildSourcesStep();
    m_readyStep = buildReadyStep();
    m_testStep = buildTestStep();
    for (QWidget *step : {m_sourcesStep, m_readyStep, m_testStep})
        root->addWidget(step);
    root->addSpacerItem(new QSpacerItem(0, footerMinimumGap, QSizePolicy::Minimum, QSizePolicy::Expanding));
    root->addWidget(divider(this));
    buildFooter(*root);

    const auto redraw = [this] { refresh(); };
    connect(&m_progress, &SetupProgress::stepChanged, this, redraw);
    connect(&m_progress, &SetupProgress::wantsClipboardChanged, this, redraw);
    connect(&m_progress, &SetupProgress::wantsSystemCaptureChanged, this, redraw);
    connect(&m_progress, &SetupProgress::testPassedChanged, this, redraw);
    connect(&m_settings, &IncomingSettings::clipboardEnabledChanged, this, redraw);
    connect(&m_settings, &IncomingSettings::foldersChanged, this, redraw);
    connect(&m_status, &ReceptionStatus::systemCaptureEnabledChanged, this, redraw);
    connect(&m_status, &ReceptionStatus::systemCaptureNoteChanged, this, redraw);
    connect(&m_status, &ReceptionStatus::takeoverRouteChanged, this, redraw);
    // The live test: the current count now, then every new count, whatever the image's source.
    connect(&m_status, &ReceptionStatus::receivedCountChanged, this,
            [this](int count) { m_progress.receivedCountChanged(count); });
    m_progress.receivedCountChanged(m_status.receivedCount());
    refresh();
}

SetupView::~SetupView() = default;

void SetupView::buildHeader(QVBoxLayout &root) {
    auto *header = new QHBoxLayout;
    auto *symbol = new GuideSymbol(GuideSymbol::Shape::stackedRectangles, headerSymbolSide, this);
    symbol->setObjectName(QStringLiteral("headerSymbol"));
    symbol->setColour(GuideFonts::accent(*this));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(headerTextSpacing);
    m_title = label(this, "title", TextStyle::title2, false, QFont::DemiBold);
    m_stepLine = label(this, "stepLine", TextStyle::body, true);
    texts->addWidget(m_title);
    texts->addWidget(m_stepLine);
    header->addLayout(texts, 1);
    root.addLayout(header);
}

QWidget *SetupView::buildSourcesStep() {
    auto *step = new QWidget(this);
    step->setObjectName(QStringLiteral("sourcesStep"));
    QVBoxLayout *layout = stepLayout(step);
    m_sourcesHeading = label(step, "sourcesHeading", TextStyle::headline);
    m_clipboardToggle = new QCheckBox(step);
    m_clipboardToggle->setObjectName(QStringLiteral("clipboardToggle"));
    m_takeoverToggle = new QCheckBox(step);
    m_takeoverToggle->setObjectName(QStringLiteral("takeoverToggle"));
    m_sourcesNote = label(step, "sourcesNote", TextStyle::callout, true);
    m_addFolderButton = button(step, "addFolderButton");
    m_folderCount = label(step, "folderCount", TextStyle::caption, true);
    layout->addWidget(m_sourcesHeading);
    layout->addWidget(m_clipboardToggle);
    layout->addWidget(m_takeoverToggle);
    layout->addWidget(m_sourcesNote);
    layout->addWidget(m_addFolderButton, 0, Qt::AlignLeft);
    layout->addWidget(m_folderCount);
    layout->addStretch(1);

    // The toggles edit the wishes only; nothing is applied before "Apply and test".
    connect(m_clipboardToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_progress.setWantsClipboard(on); });
    connect(m_takeoverToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_progress.setWantsSystemCapture(on); });
    connect(m_addFolderButton, &QPushButton::clicked, this, [this] { call("addFolder", m_addFolder); });
    return step;
}

QWidget *SetupView::buildReadyStep() {
    auto *step = new QWidget(this);
    step->setObjectName(QStringLiteral("readyStep"));
    QVBoxLayout *layout = stepLayout(step);
    m_readyHeading = label(step, "readyHeading", TextStyle::headline);
    m_clipboardLine = label(step, "clipboardLine", TextStyle::body);
    m_takeoverLine = label(step, "takeoverLine", TextStyle::body);
    m_readyNote = label(step, "readyNote", TextStyle::callout, true);
    m_takeoverNote = label(step, "takeoverNote", TextStyle::callout, true);
    layout->addWidget(m_readyHeading);
    layout->addWidget(
        symbolLabel(step, new GuideSymbol(GuideSymbol::Shape::clipboard, labelSymbolSide), m_clipboardLine));
    layout->addWidget(
        symbolLabel(step, new GuideSymbol(GuideSymbol::Shape::viewfinder, labelSymbolSide), m_takeoverLine));
    layout->addWidget(m_takeoverNote);
    layout->addWidget(m_readyNote);
    layout->addStretch(1);
    return step;
}

QWidget *SetupView::buildTestStep() {
    auto *step = new QWidget(this);
    step->setObjectName(QStringLiteral("testStep"));
    m_testLayout = stepLayout(step);
    m_statusSymbol = new GuideSymbol(GuideSymbol::Shape::photo, statusSymbolSide);
    m_statusSymbol->setObjectName(QStringLiteral("statusSymbol"));
    m_statusText = label(step, "testStatus", TextStyle::title3, false, QFont::DemiBold);
    m_copyTestButton = button(step, "copyTestButton");
    GuideFonts::makeProminent(*m_copyTestButton);
    m_copyTestNote = label(step, "copyTestNote", TextStyle::callout, true);
    m_clipboardOffNote = label(step, "clipboardOffNote", TextStyle::body);
    m_takeoverOutcome = label(step, "takeoverOutcome", TextStyle::callout, true);
    m_helpButton = button(step, "helpButton");
    m_testLayout->addWidget(symbolLabel(step, m_statusSymbol, m_statusText));
    m_testLayout->addWidget(m_copyTestButton, 0, Qt::AlignLeft);
    m_testLayout->addWidget(m_copyTestNote);
    m_testLayout->addWidget(m_clipboardOffNote);
    m_testLayout->addWidget(m_takeoverOutcome);
    m_testLayout->addWidget(m_helpButton, 0, Qt::AlignLeft);
    m_summarySlot = new QWidget(step);
    auto *slotLayout = new QVBoxLayout(m_summarySlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_summarySlot->hide();
    m_testLayout->addWidget(m_summarySlot);
    m_testLayout->addStretch(1);

    connect(m_copyTestButton, &QPushButton::clicked, this, [this] { call("copyTest", m_copyTest); });
    connect(m_helpButton, &QPushButton::clicked, this, [this] { call("help", m_help); });
    return step;
}

void SetupView::buildFooter(QVBoxLayout &root) {
    auto *footer = new QHBoxLayout;
    m_setUpLater = button(this, "setUpLaterButton");
    m_back = button(this, "backButton");
    m_primary = button(this, "primaryButton");
    GuideFonts::makeProminent(*m_primary);
    footer->addWidget(m_setUpLater);
    footer->addStretch(1);
    footer->addWidget(m_back);
    footer->addWidget(m_primary);
    root.addLayout(footer);

    connect(m_setUpLater, &QPushButton::clicked, this, [this] { call("finish", m_finish); });
    connect(m_back, &QPushButton::clicked, this, [this] { m_progress.setStep(m_progress.step() - 1); });
    connect(m_primary, &QPushButton::clicked, this, [this] { primaryClicked(); });
}

void SetupView::setSummary(QWidget *summary) {
    delete m_summary;
    m_summary = summary;
    if (summary)
        m_summarySlot->layout()->addWidget(summary);
    m_summarySlot->setVisible(summary != nullptr);
}

void SetupView::refresh() {
    const int step = m_progress.step();
    const bool passed = m_progress.testPassed();
    const bool clipboardOn = m_settings.clipboardEnabled();

    m_title->setText(SetupTexts::headerTitle());
    m_stepLine->setText(SetupTexts::stepLine(step));
    m_sourcesStep->setVisible(step == sourcesStep);
    m_readyStep->setVisible(step == readyStep);
    m_testStep->setVisible(step != sourcesStep && step != readyStep);

    m_sourcesHeading->setText(SetupTexts::sourcesHeading());
    m_clipboardToggle->setText(SetupTexts::clipboardToggle());
    m_clipboardToggle->setChecked(m_progress.wantsClipboard());
    m_takeoverToggle->setText(SetupTexts::takeoverToggle());
    m_takeoverToggle->setChecked(m_progress.wantsSystemCapture());
    m_sourcesNote->setText(SetupTexts::sourcesNote(m_status.desktopScreenshotFolder().has_value() &&
                                                   !m_status.redirectsTools()));
    m_addFolderButton->setText(SetupTexts::addFolderButton());
    m_folderCount->setText(SetupTexts::folderCount(int(m_settings.folders().size())));

    // The wishes, not the settings: nothing has been applied yet.
    m_readyHeading->setText(SetupTexts::readyHeading());
    m_clipboardLine->setText(SetupTexts::clipboardLine(m_progress.wantsClipboard()));
    m_takeoverLine->setText(SetupTexts::takeoverLine(m_progress.wantsSystemCapture()));
    m_readyNote->setText(SetupTexts::readyNote());
    // What the takeover will really do here (or why it cannot), so that "on" is never only a wish.
    const std::optional<QString> takeoverNote = m_status.systemCaptureNote();
    const auto showNote = [this, &takeoverNote](QLabel *label, bool shown) {
        label->setText(takeoverNote.value_or(QString()));
        label->setVisible(shown && takeoverNote.has_value());
        QPalette notePalette = palette();
        if (!m_status.systemCaptureEnabled())
            notePalette.setColor(QPalette::WindowText, ViewStyle::warningColor());
        label->setPalette(notePalette);
    };
    showNote(m_takeoverNote, m_progress.wantsSystemCapture());
    showNote(m_takeoverOutcome, m_askedForTakeover);

    m_statusSymbol->setShape(passed ? GuideSymbol::Shape::checkmarkCircle : GuideSymbol::Shape::photo);
    m_statusSymbol->setColour(passed ? GuideFonts::success() : QColor());
    m_statusText->setText(passed ? SetupTexts::testPassed() : SetupTexts::testWaiting());
    QPalette statusPalette = palette();
    if (passed)
        statusPalette.setColor(QPalette::WindowText, GuideFonts::success());
    m_statusText->setPalette(statusPalette);
    // The test button follows the live clipboard switch, since copying a test image does nothing while it is
    // off.
    m_copyTestButton->setText(SetupTexts::copyTestButton());
    m_copyTestButton->setVisible(!passed && clipboardOn);
    m_copyTestNote->setText(SetupTexts::copyTestNote());
    m_copyTestNote->setVisible(!passed && clipboardOn);
    m_clipboardOffNote->setText(SetupTexts::clipboardOffNote());
    m_clipboardOffNote->setVisible(!passed && !clipboardOn);
    m_helpButton->setText(SetupTexts::helpButton());
    m_helpButton->setVisible(!passed);

    m_setUpLater->setText(SetupTexts::setUpLaterButton());
    m_back->setText(SetupTexts::backButton());
    m_back->setVisible(step >= 1);
    if (step == sourcesStep)
        m_primary->setText(SetupTexts::continueButton());
    else if (step == readyStep)
        m_primary->setText(SetupTexts::applyAndTestButton());
    else
        m_primary->setText(SetupTexts::startUsingButton());
    m_primary->setEnabled(step == sourcesStep || step == readyStep || passed);
}

void SetupView::primaryClicked() {
    const int step = m_progress.step();
    if (step == sourcesStep)
        m_progress.setStep(readyStep);
    else if (step == readyStep)
        applyAndTest();
    else if (m_progress.testPassed())
        call("finish", m_finish);
}

void SetupView::applyAndTest() {
    const bool wantsClipboard = m_progress.wantsClipboard();
    const bool wantsSystemCapture = m_progress.wantsSystemCapture();
    m_settings.setClipboardEnabled(wantsClipboard);
    // Always, also when the takeover already has that state.
    if (m_setSystemCapture)
        m_setSystemCapture(wantsSystemCapture);
    else
        qCWarning(lcSettings) << "Setup: apply and test: setSystemCapture is not connected";
    // A takeover that could not happen is no longer wished for: going back shows it off, with the reason.
    m_askedForTakeover = wantsSystemCapture;
    if (wantsSystemCapture && !m_status.systemCaptureEnabled())
        m_progress.setWantsSystemCapture(false);
    // The baseline is the count as it stands after the switches were applied.
    m_progress.beginTest(m_status.receivedCount());
}

void SetupView::call(const char *name, const std::function<void()> &callback) const {
    if (callback)
        callback();
    else
        qCWarning(lcSettings) << "Setup:" << name << "is not connected";
}
