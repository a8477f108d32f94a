#include "ReceivingSettingsView.h"

#include <QDir>

#include "IncomingSettings.h"
#include "Languages.h"
#include "ReceptionStatus.h"
#include "ReceptionSummary.h"
#include "SettingsPicker.h"
#include "Shortcuts.h"
#include "ViewStyle.h"
#include "WatchedFolderList.h"
#include "WeatherWindCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int pageMargin = 24;
constexpr int pageSpacing = 20;
constexpr int boxPadding = 8;
constexpr int sourcesSpacing = 10;
constexpr int arrivalSpacing = 12;
constexpr int delayPickerWidth = 100;

QString text(const char *en, const char *es, const char *zh, const QStringList &languages) {
    return localized(QString::fromUtf8(en), QString::fromUtf8(es), QString::fromUtf8(zh), languages);
}

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

template <typename T> void selectData(QComboBox *combo, const T &value) {
    const QSignalBlocker blocker(combo);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).value<T>() == value)
            combo->setCurrentIndex(i);
}

void setChecked(QCheckBox *box, bool checked) {
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

void showIssue(QLabel *label, const std::optional<QString> &issue) {
    label->setText(issue.value_or(QString()));
    label->setVisible(issue.has_value());
}
} // namespace

ReceivingSettingsView::ReceivingSettingsView(IncomingSettings &settings, ReceptionStatus &status,
                                             ReceptionActions actions, Workspace &workspace,
                                             Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_status(status)
    , m_actions(std::move(actions))
    , m_workspace(workspace)
    , m_callbacks(std::move(callbacks)) {
    ViewStyle::useChineseFallback(this);
    build();
    connectControls();
    const auto update = [this] { refresh(); };
    connect(&settings, &IncomingSettings::clipboardEnabledChanged, this, update);
    connect(&settings, &IncomingSettings::foldersChanged, this, update);
    connect(&settings, &IncomingSettings::autoRevealChanged, this, update);
    connect(&settings, &IncomingSettings::hoverRevealChanged, this, update);
    connect(&settings, &IncomingSettings::shortcutChanged, this, update);
    connect(&settings, &IncomingSettings::copyLatestShortcutChanged, this, update);
    connect(&settings, &IncomingSettings::retractOnPointerExitChanged, this, update);
    connect(&settings, &IncomingSettings::pointerExitDelayChanged, this, update);
    connect(&settings, &IncomingSettings::retractWhenIdleChanged, this, update);
    connect(&settings, &IncomingSettings::idleRetractDelayChanged, this, update);
    connect(&status, &ReceptionStatus::pendingCountChanged, this, update);
    connect(&status, &ReceptionStatus::systemCaptureEnabledChanged, this, update);
    connect(&status, &ReceptionStatus::systemCaptureNoteChanged, this, update);
    connect(&status, &ReceptionStatus::offeredFolderChanged, this, update);
    connect(&status, &ReceptionStatus::takeoverRouteChanged, this, update);
    connect(&status, &ReceptionStatus::shortcutIssueChanged, this, update);
    connect(&status, &ReceptionStatus::copyLatestShortcutIssueChanged, this, update);
    refresh();
}

QString ReceivingSettingsView::watchFolderText(const QString &folder, const QStringList &languages) {
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(folder));
    return localized(QStringLiteral("Watch %1").arg(path), QStringLiteral("Vigilar %1").arg(path),
                     QStringLiteral("监视 %1").arg(path), languages);
}

QString ReceivingSettingsView::delayText(double seconds, const QStringList &languages) {
    const QString n = QString::number(std::lround(seconds));
    return localized(n + QStringLiteral(" seconds"), n + QStringLiteral(" segundos"),
                     n + QStringLiteral(" 秒"), languages);
}

QWidget *ReceivingSettingsView::box(QVBoxLayout *&inner, int spacing) {
    auto *group = new QGroupBox(this);
    inner = new QVBoxLayout(group);
    inner->setContentsMargins(boxPadding, boxPadding, boxPadding, boxPadding);
    inner->setSpacing(spacing);
    m_page->addWidget(group);
    return group;
}

void ReceivingSettingsView::build() {
    const auto named = [](QWidget *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    const auto label = [this, &named](const char *name) {
        QLabel *made = ViewStyle::wrappingLabel(this);
        named(made, name);
        return made;
    };

    m_page = new QVBoxLayout(this);
    m_page->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    m_page->setSpacing(pageSpacing);
    m_page->setSizeConstraint(QLayout::SetMinAndMaxSize);

    m_title = label("title");
    ViewStyle::title(m_title);
    m_page->addWidget(m_title);
    m_page->addWidget(named(new ReceptionSummary(m_status, this), "summary"));
    m_newImages = new QPushButton(this);
    named(m_newImages, "newImagesButton");
    m_page->addWidget(m_newImages, 0, Qt::AlignLeft);

    // Screenshot sources.
    QVBoxLayout *sources = nullptr;
    box(sources, sourcesSpacing);
    m_clipboard = new QCheckBox(this);
    named(m_clipboard, "clipboardToggle");
    m_clipboardCaption = label("clipboardCaption");
    ViewStyle::secondary(m_clipboardCaption);
    m_systemCapture = new QCheckBox(this);
    named(m_systemCapture, "systemCaptureToggle");
    m_systemCaption = label("systemCaption");
    ViewStyle::secondary(m_systemCaption);
    sources->addWidget(m_clipboard);
    sources->addWidget(m_clipboardCaption);
    sources->addWidget(divider(this));
    m_systemNote = label("systemCaptureNote");
    m_watchOffered = new QPushButton(this);
    named(m_watchOffered, "watchOfferedFolderButton");
    sources->addWidget(m_systemCapture);
    sources->addWidget(m_systemCaption);
    sources->addWidget(m_systemNote);
    sources->addWidget(m_watchOffered, 0, Qt::AlignLeft);

    // Watched folders.
    QVBoxLayout *folders = nullptr;
    box(folders, sourcesSpacing);
    auto *heading = new QHBoxLayout;
    m_foldersHeading = label("foldersHeading");
    m_foldersHeading->setWordWrap(false);
    ViewStyle::headline(m_foldersHeading);
    m_addFolder = new QPushButton(this);
    named(m_addFolder, "addFolderButton");
    heading->addWidget(m_foldersHeading);
    heading->addStretch(1);
    heading->addWidget(m_addFolder);
    folders->addLayout(heading);
    m_foldersHint = label("foldersHint");
    ViewStyle::secondary(m_foldersHint);
    m_foldersCaption = label("foldersCaption");
    ViewStyle::caption(m_foldersCaption);
    folders->addWidget(m_foldersHint);
    folders->addWidget(m_foldersCaption);
    folders->addWidget(named(new WatchedFolderList(m_settings, m_status, m_workspace, this), "folderList"));

    // Arrival and shortcuts.
    QVBoxLayout *arrival = nullptr;
    box(arrival, arrivalSpacing);
    const auto picker = [this, arrival](QLabel *&title, QComboBox *&combo, const char *name) {
        auto *row = new QHBoxLayout;
        title = new QLabel(this);
        combo = new SettingsPicker(this);
        combo->setObjectName(QString::fromLatin1(name));
        title->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
        title->setBuddy(combo);
        row->addWidget(title);
        row->addWidget(combo);
        row->addStretch(1);
        arrival->addLayout(row);
    };
    picker(m_arrivalLabel, m_arrival, "arrivalPicker");
    m_arrival->addItem(QString(), true);
    m_arrival->addItem(QString(), false);
    m_hover = new QCheckBox(this);
    named(m_hover, "hoverToggle");
    arrival->addWidget(m_hover);
    m_hoverCaption = label("hoverCaption");
    ViewStyle::caption(m_hoverCaption);
    arrival->addWidget(m_hoverCaption);
    picker(m_shortcutLabel, m_shortcut, "shortcutPicker");
    for (const ShelfShortcut choice : allShelfShortcuts())
        m_shortcut->addItem(title(choice), QVariant::fromValue(choice));
    m_shortcutCaption = label("shortcutCaption");
    ViewStyle::caption(m_shortcutCaption);
    m_shortcutIssue = label("shortcutIssue");
    ViewStyle::warning(m_shortcutIssue);
    // An issue may carry a line for the user to copy into another program's configuration.
    m_shortcutIssue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    arrival->addWidget(m_shortcutCaption);
    arrival->addWidget(m_shortcutIssue);
    picker(m_copyLatestLabel, m_copyLatest, "copyLatestPicker");
    for (const CopyLatestShortcut choice : allCopyLatestShortcuts())
        m_copyLatest->addItem(QString(), QVariant::fromValue(choice));
    m_copyLatestCaption = label("copyLatestCaption");
    ViewStyle::caption(m_copyLatestCaption);
    m_copyLatestIssue = label("copyLatestIssue");
    ViewStyle::warning(m_copyLatestIssue);
    m_copyLatestIssue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_dragCaption = label("dragCaption");
    ViewStyle::caption(m_dragCaption);
    arrival->addWidget(m_copyLatestCaption);
    arrival->addWidget(m_copyLatestIssue);
    arrival->addWidget(m_dragCaption);

    // Automatic hiding.
    QVBoxLayout *hiding = nullptr;
    box(hiding, arrivalSpacing);
    m_hidingHeading = label("hidingHeading");
    ViewStyle::headline(m_hidingHeading);
    hiding->addWidget(m_hidingHeading);
    const auto delayRow = [this, hiding](QCheckBox *&toggle, QComboBox *&combo, const char *toggleName,
                                         const char *pickerName, const auto &choices) {
        auto *row = new QHBoxLayout;
        toggle = new QCheckBox(this);
        toggle->setObjectName(QString::fromLatin1(toggleName));
        combo = new SettingsPicker(this);
        combo->setObjectName(QString::fromLatin1(pickerName));
        combo->setFixedWidth(delayPickerWidth);
        for (const double seconds : choices)
            combo->addItem(QString(), seconds);
        row->addWidget(toggle);
        row->addStretch(1);
        row->addWidget(combo);
        hiding->addLayout(row);
    };
    delayRow(m_pointerExit, m_pointerExitDelay, "pointerExitToggle", "pointerExitDelayPicker",
             IncomingSettings::pointerExitDelays);
    delayRow(m_idle, m_idleDelay, "idleToggle", "idleDelayPicker", IncomingSettings::idleRetractDelays);
    m_hidingCaption = label("hidingCaption");
    ViewStyle::caption(m_hidingCaption);
    hiding->addWidget(m_hidingCaption);

    m_page->addWidget(named(new WeatherWindCard(this), "windCard"));

    auto *footer = new QHBoxLayout;
    m_help = new QPushButton(this);
    named(m_help, "helpButton");
    m_shortcuts = new QPushButton(this);
    named(m_shortcuts, "shortcutsButton");
    m_setup = new QPushButton(this);
    named(m_setup, "setupButton");
    footer->addWidget(m_help);
    footer->addWidget(m_shortcuts);
    footer->addStretch(1);
    footer->addWidget(m_setup);
    m_page->addLayout(footer);
    m_page->addStretch(1);
}

void ReceivingSettingsView::connectControls() {
    IncomingSettings *settings = &m_settings;
    connect(m_clipboard, &QCheckBox::toggled, this,
            [settings](bool on) { settings->setClipboardEnabled(on); });
    connect(m_systemCapture, &QCheckBox::toggled, this, [this](bool on) {
        callIfSet(m_actions.setSystemCapture, on);
        // The toggle shows the status, which only the shell changes.
        if (m_systemCapture)
            setChecked(m_systemCapture, m_status.systemCaptureEnabled());
    });
    connect(m_addFolder, &QPushButton::clicked, this, [this] { callIfSet(m_actions.addFolder); });
    connect(m_watchOffered, &QPushButton::clicked, this, [this, settings] {
        if (const std::optional<QUrl> folder = m_status.offeredFolder())
            settings->authorizeFolders({*folder});
    });
    connect(m_newImages, &QPushButton::clicked, this, [this] { callIfSet(m_actions.showShelf); });
    connect(m_arrival, &QComboBox::currentIndexChanged, this,
            [this, settings] { settings->setAutoReveal(m_arrival->currentData().toBool()); });
    connect(m_hover, &QCheckBox::toggled, this, [settings](bool on) { settings->setHoverReveal(on); });
    connect(m_shortcut, &QComboBox::currentIndexChanged, this,
            [this, settings] { settings->setShortcut(m_shortcut->currentData().value<ShelfShortcut>()); });
    connect(m_copyLatest, &QComboBox::currentIndexChanged, this, [this, settings] {
        settings->setCopyLatestShortcut(m_copyLatest->currentData().value<CopyLatestShortcut>());
    });
    connect(m_pointerExit, &QCheckBox::toggled, this,
            [settings](bool on) { settings->setRetractOnPointerExit(on); });
    connect(m_pointerExitDelay, &QComboBox::currentIndexChanged, this, [this, settings] {
        settings->setPointerExitDelay(m_pointerExitDelay->currentData().toDouble());
    });
    connect(m_idle, &QCheckBox::toggled, this, [settings](bool on) { settings->setRetractWhenIdle(on); });
    connect(m_idleDelay, &QComboBox::currentIndexChanged, this,
            [this, settings] { settings->setIdleRetractDelay(m_idleDelay->currentData().toDouble()); });
    connect(m_help, &QPushButton::clicked, this, [this] { callIfSet(m_callbacks.showHelp); });
    connect(m_shortcuts, &QPushButton::clicked, this, [this] { callIfSet(m_callbacks.showShortcuts); });
    connect(m_setup, &QPushButton::clicked, this, [this] { callIfSet(m_callbacks.showSetup); });
}

void ReceivingSettingsView::refresh() {
    const QStringList languages = preferredLanguages();
    retranslate(languages);

    const int pending = m_status.pendingCount();
    m_newImages->setVisible(pending > 0);
    m_newImages->setText(localized(QStringLiteral("Show %1 new images").arg(pending),
                                   QStringLiteral("Mostrar %1 imágenes").arg(pending),
                                   QStringLiteral("展开查看 %1 张新图片").arg(pending), languages));

    setChecked(m_clipboard, m_settings.clipboardEnabled());
    setChecked(m_systemCapture, m_status.systemCaptureEnabled());
    showIssue(m_systemNote, m_status.systemCaptureNote());
    if (m_status.systemCaptureEnabled())
        ViewStyle::secondary(m_systemNote);
    else
        ViewStyle::warning(m_systemNote);
    const std::optional<QUrl> offered = m_status.offeredFolder();
    const bool watched = offered && IncomingSettings::unique(m_settings.folders())
                                        .contains(IncomingSettings::unique({*offered}).value(0));
    m_watchOffered->setVisible(offered && !watched);
    if (offered)
        m_watchOffered->setText(watchFolderText(offered->toLocalFile(), languages));
    m_foldersHint->setVisible(m_settings.folders().isEmpty());
    selectData(m_arrival, m_settings.autoReveal());
    setChecked(m_hover, m_settings.hoverReveal());
    selectData(m_shortcut, m_settings.shortcut());
    showIssue(m_shortcutIssue, m_status.shortcutIssue());
    selectData(m_copyLatest, m_settings.copyLatestShortcut());
    showIssue(m_copyLatestIssue, m_status.copyLatestShortcutIssue());
    setChecked(m_pointerExit, m_settings.retractOnPointerExit());
    selectData(m_pointerExitDelay, m_settings.pointerExitDelay());
    m_pointerExitDelay->setEnabled(m_settings.retractOnPointerExit());
    setChecked(m_idle, m_settings.retractWhenIdle());
    selectData(m_idleDelay, m_settings.idleRetractDelay());
    m_idleDelay->setEnabled(m_settings.retractWhenIdle());
}

QString ReceivingSettingsView::systemCaption(const ReceptionStatus &status, const QStringList &languages) {
    const std::optional<QUrl> desktopFolder = status.desktopScreenshotFolder();
    if (!desktopFolder)
        return text("Uses Vormelic’s folder. Your previous screenshot settings return when Vormelic quits.",
                    "Usa la carpeta de Vormelic. Los ajustes anteriores vuelven al salir.",
                    "保存到 Vormelic 文件夹，退出时恢复原来的截图设置。", languages);
    // The desktop saves into its own folder, which is read where it is: its settings are never changed.
    const QString folder = QDir::toNativeSeparators(desktopFolder->toLocalFile());
    if (!status.redirectsTools())
        return text("Reads new screenshots from %1. Your screenshot settings stay as they are.",
                    "Lee las capturas nuevas de %1. Tus ajustes de captura no cambian.",
                    "从 %1 读取新截图，不修改你的截图设置。", languages)
            .arg(folder);
    return text("Reads new screenshots from %1. Other screenshot apps use Vormelic’s folder; their previous "
                "settings return when Vormelic quits.",
                "Lee las capturas nuevas de %1. Otras aplicaciones de captura usan la carpeta de Vormelic; "
                "sus "
                "ajustes anteriores vuelven al salir.",
                "从 %1 读取新截图；其他截图软件改为保存到 Vormelic 文件夹，退出时恢复原来的设置。", languages)
        .arg(folder);
}

void ReceivingSettingsView::retranslate(const QStringList &languages) {
    const auto t = [&languages](const char *en, const char *es, const char *zh) {
        return text(en, es, zh, languages);
    };
    m_title->setText(t("Screenshot sources", "Fuentes de capturas", "截图来源"));
    m_clipboard->setText(t("Receive clipboard images", "Recibir imágenes copiadas", "接收剪贴板图片"));
    m_clipboardCaption->setText(
        t("Choose Copy in WeChat, Lark or DingTalk after capturing. Ordinary copied images are received too. "
          "Old "
          "clipboard contents are skipped.",
          "Elige Copiar en WeChat, Lark o DingTalk. También se reciben otras imágenes nuevas.",
          "微信、飞书、钉钉截图后选择“复制”。普通图片也会接收；开启时跳过旧剪贴板内容。") +
        // GNOME's Wayland session offers no clipboard watching (data-control) to other programs.
        t(" GNOME on Wayland lets no program watch the clipboard: images copied in its native apps may "
          "arrive "
          "only when an X11 window gets the focus.",
          " GNOME en Wayland no deja vigilar el portapapeles: las imágenes copiadas en sus apps nativas "
          "pueden "
          "llegar solo cuando una ventana X11 recibe el foco.",
          "Wayland 下的 GNOME 不允许程序监视剪贴板：在其原生应用中复制的图片可能要等某个 X11 "
          "窗口获得焦点后才会"
          "接收。"));
    m_systemCapture->setText(t("Handle system screenshots", "Recibir capturas del sistema", "接管系统截图"));
    m_systemCaption->setText(systemCaption(m_status, languages));
    m_foldersHeading->setText(t("Watched folders", "Carpetas observadas", "监听文件夹"));
    m_addFolder->setText(t("Add folder…", "Añadir carpeta…", "添加文件夹…"));
    m_foldersHint->setText(t("Add the output folder used by your screenshot app.",
                             "Añade la carpeta de tu aplicación.",
                             "添加截图软件的保存目录。已有图片和子文件夹不会导入。"));
    m_foldersCaption->setText(t(
        "Only folders you select are watched. Desktop is not watched automatically. After access is denied, "
        "receiving pauses until you select the folder again.",
        "Solo se observan las carpetas elegidas. Si se deniega acceso, selecciona la carpeta de nuevo.",
        "只监听你主动选择的目录，不自动读取桌面。拒绝权限后暂停监听；需要恢复时，点击“添加文件夹”重新选择原目"
        "录。"));
    m_arrivalLabel->setText(t("When a screenshot arrives", "Al recibir una captura", "收到新截图时"));
    m_arrival->setItemText(0, t("Expand automatically", "Mostrar automáticamente", "自动展开截图架"));
    m_arrival->setItemText(1, t("Only show a count", "Solo mostrar cantidad", "仅在顶栏提示数量"));
    m_hover->setText(t("Hover the top bar to show the clothesline", "Mostrar al pasar por la barra superior",
                       "鼠标悬停顶部栏时展开晾衣绳"));
    m_hoverCaption->setText(
        t("Rest briefly in the top bar. Clicking a menu hides the line; full-screen apps keep it "
          "tucked away.",
          "Espera brevemente. Los menús y la pantalla completa tienen prioridad.",
          "在顶部栏稍作停留即可展开；点击菜单时收起，全屏应用中保持隐藏。"));
    m_shortcutLabel->setText(t("Show / hide shortcut", "Atajo para mostrar", "展开 / 收起快捷键"));
    m_shortcutCaption->setText(t("This controls the shelf, not another app’s screenshot shortcut.",
                                 "Controla el estante, no la captura.",
                                 "此快捷键控制截图架；截图仍使用原软件的快捷键。"));
    m_copyLatestLabel->setText(t("Copy latest screenshot", "Copiar última captura", "复制最新截图快捷键"));
    for (int i = 0; i < m_copyLatest->count(); ++i)
        m_copyLatest->setItemText(i, title(m_copyLatest->itemData(i).value<CopyLatestShortcut>(), languages));
    const QString paste = shortcutText(QStringLiteral("⌘V"));
    m_copyLatestCaption->setText(localized(
        QStringLiteral("Keeps your input focused. Press %1 to paste; also finds the latest image in Recent.")
            .arg(paste),
        QStringLiteral("Mantiene el foco. Pega con %1; incluye Recientes.").arg(paste),
        QStringLiteral("保持当前输入框焦点，按 %1 粘贴；也能找回最近收下中的最新截图。").arg(paste),
        languages));
    m_dragCaption->setText(t("Drag a card into an editor that accepts images or files. Holding a card never "
                             "opens Markup.",
                             "Arrastra a un editor compatible. Mantener pulsado no abre Marcación.",
                             "直接拖入支持图片或文件的编辑器。长按不会进入标注。"));
    m_hidingHeading->setText(t("Automatic hiding", "Ocultar automáticamente", "自动收起"));
    m_pointerExit->setText(
        t("Hide after the pointer leaves", "Ocultar al salir el puntero", "鼠标离开后收起"));
    m_pointerExitDelay->setAccessibleName(
        t("Delay after leaving", "Espera al salir", "鼠标离开后的等待时间"));
    m_idle->setText(t("Hide when stationary and idle", "Ocultar si no hay actividad", "静止且无操作时收起"));
    m_idleDelay->setAccessibleName(t("Idle waiting time", "Espera sin actividad", "静止无操作的等待时间"));
    for (QComboBox *combo : {m_pointerExitDelay, m_idleDelay})
        for (int i = 0; i < combo->count(); ++i)
            combo->setItemText(i, delayText(combo->itemData(i).toDouble(), languages));
    m_hidingCaption->setText(t("Dragging, pressing a card, menus and text recognition keep the shelf open. "
                               "Pointer exit uses its own "
                               "delay; returning cancels that countdown.",
                               "Arrastrar, pulsar, usar menús o reconocer texto mantiene el estante abierto. "
                               "Volver cancela la espera al "
                               "salir.",
                               "拖拽、按压卡片、操作菜单和识别文字期间保持展开。鼠标离开按离开时间计时，返回"
                               "截图架会取消该倒计时。"));
    m_help->setText(t("Screenshot not appearing?", "¿No aparece la captura?", "截图没出现？"));
    m_shortcuts->setText(t("Actions and shortcuts…", "Acciones y atajos…", "操作与快捷键…"));
    m_setup->setText(t("Run setup again", "Repetir configuración", "重新运行引导"));
}
