#include "WatchedFolderList.h"

#include "FolderAccess.h"
#include "IncomingSettings.h"
#include "Languages.h"
#include "MainThread.h"
#include "ReceptionStatus.h"
#include "ReceptionSummary.h"
#include "SymbolLine.h"
#include "ViewStyle.h"
#include "Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int rowSpacing = 10;
constexpr int textSpacing = 4;

bool samePath(const QUrl &a, const QUrl &b) {
    return a == b || FolderAccess::standardizedPath(a) == FolderAccess::standardizedPath(b);
}
} // namespace

WatchedFolderList::WatchedFolderList(IncomingSettings &settings, ReceptionStatus &status,
                                     Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_status(status)
    , m_workspace(workspace)
    , m_rows(new QVBoxLayout(this)) {
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(rowSpacing);
    const auto update = [this] { refresh(); };
    connect(&settings, &IncomingSettings::foldersChanged, this, update);
    connect(&settings, &IncomingSettings::permissionPausedFoldersChanged, this, update);
    connect(&status, &ReceptionStatus::unavailableFoldersChanged, this, update);
    refresh();
}

WatchedFolderList::State WatchedFolderList::state(const IncomingSettings &settings,
                                                  const ReceptionStatus &status, const QUrl &folder) {
    if (!settings.mayReadFile(folder))
        return State::paused;
    for (const QUrl &unavailable : status.unavailableFolders())
        if (samePath(unavailable, folder))
            return State::unavailable;
    return State::none;
}

void WatchedFolderList::remove(IncomingSettings &settings, const QUrl &folder) {
    QList<QUrl> kept;
    for (const QUrl &entry : settings.folders())
        if (entry != folder)
            kept << entry;
    settings.setFolders(kept);
}

void WatchedFolderList::refresh() {
    // Old rows go later: a refresh may run inside the click of one of their buttons.
    for (QWidget *row : std::as_const(m_shown)) {
        row->hide();
        m_rows->removeWidget(row);
        row->deleteLater();
    }
    m_shown.clear();
    const QStringList languages = preferredLanguages();
    for (const QUrl &folder : m_settings.folders()) {
        QWidget *row = makeRow(folder, languages);
        m_rows->addWidget(row);
        m_shown << row;
        auto *divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        m_rows->addWidget(divider);
        m_shown << divider;
    }
}

QWidget *WatchedFolderList::makeRow(const QUrl &folder, const QStringList &languages) {
    const auto text = [&](const char *en, const char *es, const char *zh) {
        return localized(QString::fromUtf8(en), QString::fromUtf8(es), QString::fromUtf8(zh), languages);
    };
    const QString name = ReceptionSummary::folderName(folder);
    const QString path = FolderAccess::standardizedPath(folder);

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("folderRow"));
    row->setProperty("folder", folder);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    auto *nameLabel = new QLabel(name, row);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setToolTip(name);
    // A long name without spaces is cut at the visible width instead of widening the page.
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont medium = nameLabel->font();
    medium.setWeight(QFont::Medium);
    nameLabel->setFont(medium);
    texts->addWidget(nameLabel);
    // The full path, selectable and copied whole; a read-only line scrolls a long path instead of widening
    // the page.
    auto *pathField = new QLineEdit(path.isEmpty() ? folder.toString() : path, row);
    pathField->setObjectName(QStringLiteral("folderPath"));
    pathField->setReadOnly(true);
    pathField->setFrame(false);
    pathField->setCursorPosition(0);
    pathField->setMinimumWidth(0);
    pathField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QPalette palette = pathField->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, palette.color(QPalette::PlaceholderText));
    pathField->setPalette(palette);
    pathField->setFont(ViewStyle::captionFont(pathField->font()));
    texts->addWidget(pathField);

    const State folderState = state(m_settings, m_status, folder);
    if (folderState != State::none) {
        const bool paused = folderState == State::paused;
        auto *stateLine = new SymbolLine(
            paused ? SymbolLine::Symbol::hand : SymbolLine::Symbol::exclamation,
            paused ? text("Access paused — select this folder again to resume",
                          "Acceso pausado — vuelve a elegir la carpeta", "权限已暂停，请重新选择此目录以恢复")
                   : text("Unavailable — retrying", "No disponible", "暂不可用，正在重试"),
            row);
        stateLine->setObjectName(QStringLiteral("folderState"));
        stateLine->label()->setFont(ViewStyle::captionFont(stateLine->label()->font()));
        stateLine->setColor(ViewStyle::warningColor());
        texts->addWidget(stateLine);
    }
    layout->addLayout(texts, 1);

    auto *open = new QPushButton(text("Open", "Abrir", "打开"), row);
    open->setObjectName(QStringLiteral("openFolder"));
    auto *remove = new QPushButton(text("Remove", "Quitar", "移除"), row);
    remove->setObjectName(QStringLiteral("removeFolder"));
    remove->setAccessibleName(text("Remove folder: ", "Quitar carpeta: ", "移除文件夹：") + name);
    layout->addWidget(open, 0, Qt::AlignTop);
    layout->addWidget(remove, 0, Qt::AlignTop);

    connect(open, &QPushButton::clicked, this,
            MainThread::guarded(this, [folder](WatchedFolderList &list) { list.m_workspace.open(folder); }));
    connect(remove, &QPushButton::clicked, this, MainThread::guarded(this, [folder](WatchedFolderList &list) {
                WatchedFolderList::remove(list.m_settings, folder);
            }));
    return row;
}
