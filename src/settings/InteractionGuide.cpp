#include "InteractionGuide.h"

#include "GuideFonts.h"
#include "GuideTexts.h"
#include "IncomingSettings.h"
#include "Log.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using GuideFonts::TextStyle;

namespace {
QString keyName(const QString &rowId) {
    return QStringLiteral("key.") + rowId;
}

QString descriptionName(const QString &rowId) {
    return QStringLiteral("description.") + rowId;
}

QLabel *textLabel(const QString &text, QWidget *parent, TextStyle style, bool secondary = false,
                  QFont::Weight weight = QFont::Normal) {
    auto *label = new QLabel(text, parent);
    GuideFonts::style(*label, style, secondary, weight);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The ascent of a label's first line at a width (none: one line): the largest ascent of the fonts its glyphs
// come from, as the label lays its text out. A key in the monospaced font beside Chinese text (whose
// fallback face rises higher) has a smaller one.
qreal firstLineAscent(const QLabel &label, int width) {
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid() && width > 0)
        line.setLineWidth(width);
    layout.endLayout();
    return line.isValid() ? line.ascent() : QFontMetricsF(label.font()).ascent();
}

// Sets the two labels' text down so that their first lines share one baseline: the label whose first line
// rises less starts lower by the difference.
void levelFirstBaselines(QLabel *key, QLabel *description) {
    const qreal keyAscent = firstLineAscent(*key, InteractionGuide::keyColumnWidth);
    const qreal descriptionAscent = firstLineAscent(*description, 0);
    const int keyDrop = std::max(0, int(std::lround(descriptionAscent - keyAscent)));
    const int descriptionDrop = std::max(0, int(std::lround(keyAscent - descriptionAscent)));
    key->setContentsMargins(0, keyDrop, 0, 0);
    description->setContentsMargins(0, descriptionDrop, 0, 0);
}

// A key text in its fixed-width column and the description beside it, first baselines level.
QWidget *guideRow(const GuideRow &row, QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("row.") + row.id);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InteractionGuide::rowSpacing);
    QLabel *key = textLabel(row.key, line, TextStyle::callout);
    key->setFont(GuideFonts::monospaced(TextStyle::callout, QFont::Medium));
    key->setObjectName(keyName(row.id));
    key->setFixedWidth(InteractionGuide::keyColumnWidth);
    QLabel *description = textLabel(row.description, line, TextStyle::callout);
    description->setObjectName(descriptionName(row.id));
    // No item alignment: an aligned item would be measured at its preferred width, not at the column's width,
    // and wrapped descriptions would get rows too tall. The labels place their text at the top themselves.
    layout->addWidget(key);
    layout->addWidget(description, 1);
    levelFirstBaselines(key, description);
    return line;
}
} // namespace

InteractionGuide::InteractionGuide(IncomingSettings &settings, std::function<void()> showSettings,
                                   std::function<void()> close, bool menuAvailable, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_showSettings(std::move(showSettings))
    , m_close(std::move(close)) {
    setObjectName(QStringLiteral("interactionGuide"));
    setMinimumSize(minimumWidth, minimumHeight);
    setFont(GuideFonts::font(TextStyle::body));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("guideScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    stack->setSpacing(contentSpacing);
    QLabel *title = textLabel(GuideTexts::title(), content, TextStyle::title2, false, QFont::DemiBold);
    title->setObjectName(QStringLiteral("guideTitle"));
    QLabel *note = textLabel(GuideTexts::note(), content, TextStyle::callout, true);
    note->setObjectName(QStringLiteral("guideNote"));
    stack->addWidget(title);
    stack->addWidget(note);
    for (const GuideGroup &group :
         GuideTexts::groups(m_settings.shortcut(), m_settings.copyLatestShortcut(), menuAvailable))
        stack->addWidget(buildGroup(group, content));
    stack->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(footerPadding, footerPadding, footerPadding, footerPadding);
    auto *settingsButton = new QPushButton(GuideTexts::shortcutSettingsButton(), this);
    settingsButton->setObjectName(QStringLiteral("shortcutSettingsButton"));
    auto *closeButton = new QPushButton(GuideTexts::closeButton(), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    footer->addWidget(settingsButton);
    footer->addStretch(1);
    footer->addWidget(closeButton);
    root->addLayout(footer);

    connect(settingsButton, &QPushButton::clicked, this, [this] { call("showSettings", m_showSettings); });
    connect(closeButton, &QPushButton::clicked, this, [this] { call("close", m_close); });
    // Escape is the cancel action: it closes the guide like the Close button.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { call("close", m_close); });

    connect(&m_settings, &IncomingSettings::shortcutChanged, this, [this] { updateShortcutKeys(); });
    connect(&m_settings, &IncomingSettings::copyLatestShortcutChanged, this,
            [this] { updateShortcutKeys(); });
}

InteractionGuide::~InteractionGuide() = default;

QWidget *InteractionGuide::buildGroup(const GuideGroup &group, QWidget *parent) {
    auto *box = new QGroupBox(group.title, parent);
    box->setObjectName(QStringLiteral("group.") + group.id);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(groupPadding, groupPadding, groupPadding, groupPadding);
    layout->setSpacing(groupSpacing);
    for (const GuideRow &row : group.rows)
        layout->addWidget(guideRow(row, box));
    int index = 0;
    for (const QString &caption : group.captions) {
        QLabel *label = textLabel(caption, box, TextStyle::caption, true);
        label->setObjectName(QStringLiteral("caption.%1.%2").arg(group.id).arg(index++));
        layout->addWidget(label);
    }
    return box;
}

QLabel *InteractionGuide::keyLabel(const QString &rowId) const {
    return findChild<QLabel *>(keyName(rowId));
}

QLabel *InteractionGuide::descriptionLabel(const QString &rowId) const {
    return findChild<QLabel *>(descriptionName(rowId));
}

void InteractionGuide::updateShortcutKeys() {
    if (QLabel *shelf = keyLabel(QStringLiteral("shelfShortcut"))) {
        shelf->setText(GuideTexts::shelfShortcutKey(m_settings.shortcut()));
        levelFirstBaselines(shelf, descriptionLabel(QStringLiteral("shelfShortcut")));
    }
    if (QLabel *copyLatest = keyLabel(QStringLiteral("copyLatest"))) {
        copyLatest->setText(GuideTexts::copyLatestKey(m_settings.copyLatestShortcut()));
        levelFirstBaselines(copyLatest, descriptionLabel(QStringLiteral("copyLatest")));
    }
}

void InteractionGuide::call(const char *name, const std::function<void()> &callback) const {
    if (callback)
        callback();
    else
        qCWarning(lcSettings) << "Actions and shortcuts guide:" << name << "is not connected";
}
