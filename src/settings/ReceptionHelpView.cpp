/*
 * Builds the troubleshooting page once, then keeps its texts and control states in step with the
 * settings and the reception status. The constructor creates the widgets without any text, with
 * addCheck() laying out each numbered row, connects the controls and model signals, and ends with
 * refresh(), which writes every text and state. User input goes out to the settings or to a
 * callback; what comes back as a model signal leads to refresh() again. The result line under the
 * second check has two sources, the status's own check text and a flag for an image that has since
 * arrived, and the flag wins until the next check clears it.
 */
#include "ReceptionHelpView.h"

#include "IncomingSettings.h"
#include "Languages.h"
#include "PageScrollArea.h"
#include "ReceptionStatus.h"
#include "ReceptionSummary.h"
#include "ViewStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr int pageMargin = 24;
constexpr int pageSpacing = 20;
constexpr int rowSpacing = 14;
constexpr int contentSpacing = 8;
constexpr int badgeSize = 28;
// Out of 255, so the circle has about 16 percent of the text colour's strength and the number
// stays readable on top of it.
constexpr int badgeAlpha = 40;

// The number of a check over a faint circle.
class Badge final : public QWidget {
public:
    // The fixed square size is what makes the shape round: paintEvent() draws an ellipse into the
    // whole widget rectangle, which at 28 by 28 is a circle. The number is painted and not held in
    // a label, so the accessible name is set by hand for screen readers.
    Badge(const QString &number, QWidget *parent)
        : QWidget(parent)
        , m_number(number) {
        setFixedSize(badgeSize, badgeSize);
        setObjectName(QStringLiteral("badge"));
        setAccessibleName(number);
        ViewStyle::headline(this);
    }

protected:
    // Takes the colour from the palette at each paint, so a palette change shows at the next
    // repaint without stored colours. The order matters: the pen is off while the circle is
    // filled, so it gets no outline, and has to be set again before the text, which is drawn with
    // the pen and would otherwise not appear.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlpha(badgeAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};
} // namespace

// The steps depend on each other: m_page has to exist before the first addCheck(), which finds its
// parent widget through it, and all four checks have to exist before refresh(), which addresses
// their titles by index. The connections come before that last call, but its own update of the
// switch is blocked from writing back.
ReceptionHelpView::ReceptionHelpView(IncomingSettings &settings, ReceptionStatus &status,
                                     ReceptionActions actions, std::function<void()> showSettings,
                                     QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_status(status)
    , m_actions(std::move(actions))
    , m_showSettings(std::move(showSettings)) {
    ViewStyle::useChineseFallback(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget;
    m_page = new QVBoxLayout(page);
    m_page->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    m_page->setSpacing(pageSpacing);

    m_title = ViewStyle::wrappingLabel(page);
    m_title->setObjectName(QStringLiteral("title"));
    ViewStyle::title(m_title);
    m_page->addWidget(m_title);
    m_page->addWidget(new ReceptionSummary(status, page));

    // Each addCheck() points this at the column of the check it has just made, so the widgets
    // added next belong to that check. Moving an addCheck() call moves the controls below it to
    // another number.
    QVBoxLayout *content = nullptr;
    addCheck(QStringLiteral("1"), content);
    m_clipboard = new QCheckBox(page);
    m_clipboard->setObjectName(QStringLiteral("clipboardToggle"));
    content->addWidget(m_clipboard);

    addCheck(QStringLiteral("2"), content);
    m_copyText = ViewStyle::wrappingLabel(page);
    m_copyText->setObjectName(QStringLiteral("copyText"));
    m_checkClipboard = new QPushButton(page);
    m_checkClipboard->setObjectName(QStringLiteral("checkClipboardButton"));
    m_checkResult = ViewStyle::wrappingLabel(page);
    m_checkResult->setObjectName(QStringLiteral("clipboardCheck"));
    ViewStyle::secondary(m_checkResult);
    content->addWidget(m_copyText);
    content->addWidget(m_checkClipboard, 0, Qt::AlignLeft);
    content->addWidget(m_checkResult);

    addCheck(QStringLiteral("3"), content);
    m_folderText = ViewStyle::wrappingLabel(page);
    m_folderText->setObjectName(QStringLiteral("folderText"));
    m_openSettings = new QPushButton(page);
    m_openSettings->setObjectName(QStringLiteral("openSettingsButton"));
    content->addWidget(m_folderText);
    content->addWidget(m_openSettings, 0, Qt::AlignLeft);

    addCheck(QStringLiteral("4"), content);
    m_shelfText = ViewStyle::wrappingLabel(page);
    m_shelfText->setObjectName(QStringLiteral("shelfText"));
    m_showShelf = new QPushButton(page);
    m_showShelf->setObjectName(QStringLiteral("showShelfButton"));
    content->addWidget(m_shelfText);
    content->addWidget(m_showShelf, 0, Qt::AlignLeft);

    auto *divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_page->addWidget(divider);
    m_copyTest = new QPushButton(page);
    m_copyTest->setObjectName(QStringLiteral("copyTestButton"));
    m_page->addWidget(m_copyTest, 0, Qt::AlignLeft);
    m_testNote = ViewStyle::wrappingLabel(page);
    m_testNote->setObjectName(QStringLiteral("testNote"));
    ViewStyle::caption(m_testNote);
    m_page->addWidget(m_testNote);
    m_page->addStretch(1);

    auto *scroll = new PageScrollArea(page, this);
    scroll->setObjectName(QStringLiteral("helpScroll"));
    // The window opens, and grows as the status block above grows, tall enough to show the note under the
    // test button without scrolling.
    scroll->setGrowsWindow(true);
    outer->addWidget(scroll);

    IncomingSettings *model = &m_settings;
    // toggled is emitted for changes made in code as well as for clicks, which is why refresh()
    // blocks this signal while it sets the box.
    connect(m_clipboard, &QCheckBox::toggled, this, [model](bool on) { model->setClipboardEnabled(on); });
    connect(m_checkClipboard, &QPushButton::clicked, this, [this] { callIfSet(m_actions.checkClipboard); });
    connect(m_openSettings, &QPushButton::clicked, this, [this] { callIfSet(m_showSettings); });
    connect(m_showShelf, &QPushButton::clicked, this, [this] { callIfSet(m_actions.showShelf); });
    connect(m_copyTest, &QPushButton::clicked, this, [this] { callIfSet(m_actions.copyTest); });

    const auto update = [this] { refresh(); };
    connect(&settings, &IncomingSettings::clipboardEnabledChanged, this, update);
    // A fresh check result outranks an earlier arrival. The flag is cleared before refresh(),
    // because refresh() would otherwise keep showing the arrival text in place of the new result.
    connect(&status, &ReceptionStatus::clipboardCheckChanged, this, [this] {
        m_clipboardImageReceived = false;
        refresh();
    });
    // An image received from the clipboard answers the check above it: the check's "copy again" advice no
    // longer applies, and the line says what happened instead, until the next check or notice.
    connect(&status, &ReceptionStatus::lastSourceChanged, this, [this](const QString &source) {
        // An arrival from any other source, such as a watched folder, says nothing about the
        // clipboard check, so its line stays as it is.
        if (!isClipboardSource(source))
            return;
        m_clipboardImageReceived = true;
        refresh();
    });
    refresh();
}

// Compares whole words exactly, case included. Trying all three languages, and not only the
// current one, keeps a word recognised that was recorded before the user's language changed. A
// translation changed where the word is recorded has to be changed here too, or arrivals from the
// clipboard no longer update the check line.
bool ReceptionHelpView::isClipboardSource(const QString &source) {
    // The shell records the source word in the language of the moment.
    return source == QStringLiteral("Clipboard") || source == QStringLiteral("Portapapeles") ||
           source == QStringLiteral("剪贴板");
}

// Appends one row to the page: the badge on the left and a column on the right that starts with
// the title. The column is handed back through content for the caller to fill, and the title is
// also added to m_checkTitles. Call order therefore fixes the index: the check numbered "1" is
// m_checkTitles[0], and its title has the object name "checkTitle1". The title has no text until
// refresh().
QLabel *ReceptionHelpView::addCheck(const QString &number, QVBoxLayout *&content) {
    QWidget *page = m_page->parentWidget();
    auto *row = new QHBoxLayout;
    row->setSpacing(rowSpacing);
    // Top alignment keeps the number beside the title however tall the column grows.
    row->addWidget(new Badge(number, page), 0, Qt::AlignTop);
    content = new QVBoxLayout;
    content->setSpacing(contentSpacing);
    QLabel *title = ViewStyle::wrappingLabel(page);
    title->setObjectName(QStringLiteral("checkTitle") + number);
    ViewStyle::headline(title);
    content->addWidget(title);
    row->addLayout(content, 1);
    m_page->addLayout(row);
    m_checkTitles << title;
    return title;
}

// Can run any number of times, since it only sets properties on existing widgets and creates none.
// The language list is read once at the start, so all the texts of one pass use the same
// languages.
void ReceptionHelpView::refresh() {
    const QStringList languages = preferredLanguages();
    const auto t = [&languages](const char *en, const char *es, const char *zh) {
        return localized(QString::fromUtf8(en), QString::fromUtf8(es), QString::fromUtf8(zh), languages);
    };
    m_title->setText(t("Find where receiving stopped", "Comprueba la recepción", "看看截图卡在哪一步"));
    m_checkTitles[0]->setText(t("Check receiving", "Comprueba la recepción", "检查接收开关"));
    m_clipboard->setText(t("Receive clipboard images", "Recibir imágenes", "接收剪贴板图片"));
    m_checkTitles[1]->setText(t("Check Copy", "Comprueba Copiar", "确认截图已复制"));
    m_copyText->setText(
        t("After capturing in WeChat, Lark or DingTalk, choose Copy. An image kept only in the chat "
          "editor cannot be received.",
          "Tras capturar, elige Copiar. Las imágenes internas del chat no se reciben.",
          "微信、飞书、钉钉截图后选择“复制”。仅留在聊天编辑框的图片无法接收。"));
    m_checkClipboard->setText(t("Check clipboard now", "Comprobar portapapeles", "检查当前剪贴板"));
    m_checkTitles[2]->setText(t("Check saved files", "Comprueba archivos", "确认保存目录"));
    m_folderText->setText(
        t("If the app saves a file instead of copying, add its output folder. Existing images, "
          "subfolders and duplicate pixels within 15 seconds are skipped.",
          "Si guarda archivos, añade su carpeta. Se omiten archivos antiguos y duplicados recientes.",
          "如果软件只保存文件，请添加保存目录。已有图片、子文件夹，以及 15 秒内的重复图片会跳过。"));
    m_openSettings->setText(t("Open source settings", "Abrir ajustes", "打开来源设置"));
    m_checkTitles[3]->setText(t("Check the shelf", "Comprueba el estante", "展开截图架看看"));
    m_shelfText->setText(
        t("Full-screen apps temporarily hide the shelf. All pinned places send new screenshots to "
          "Recent.",
          "La pantalla completa oculta el estante. Si todo está fijado, mira Recientes.",
          "全屏应用中截图架暂时隐藏；位置全部固定时，新截图会进入“最近收下”。"));
    m_showShelf->setText(t("Show shelf", "Mostrar estante", "展开截图架"));
    m_copyTest->setText(t("Copy test image", "Copiar imagen de prueba", "复制测试图片"));
    m_testNote->setText(
        t("This replaces your clipboard with a sample image and verifies the same path used by other "
          "apps.",
          "Sustituye el portapapeles con una imagen de prueba.",
          "会把测试图片复制到剪贴板，用实际接收结果验证这条路径。"));

    {
        // Without the blocker, setChecked() would emit toggled and send the value just read from
        // the settings back to them as if the user had clicked.
        const QSignalBlocker blocker(m_clipboard);
        m_clipboard->setChecked(m_settings.clipboardEnabled());
    }
    // Works on a copy, so the arrival text covers the status's result on screen without changing
    // the status. There are three outcomes: an arrival shows the received text, otherwise a check
    // result shows its own text, and with neither the label is emptied and hidden, so it takes no
    // room in the column.
    std::optional<QString> check = m_status.clipboardCheck();
    if (m_clipboardImageReceived)
        check = t("Clipboard image received.", "Imagen del portapapeles recibida.", "已接收剪贴板图片。");
    m_checkResult->setText(check.value_or(QString()));
    m_checkResult->setVisible(check.has_value());
    // The test image goes through the clipboard, so the button can be used only while clipboard
    // receiving is on.
    m_copyTest->setEnabled(m_settings.clipboardEnabled());
}
