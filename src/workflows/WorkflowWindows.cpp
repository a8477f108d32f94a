#include "WorkflowWindows.h"

#include "ImageFile.h"
#include "KeyedWindows.h"
#include "Line.h"
#include "Texts.h"

#include "ShotExport.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPixmap>
#include <QStandardPaths>

namespace {
const QSize previewSize(1000, 720);
const QSize compareSize(880, 570);
const QSize recentSize(660, 470);
} // namespace

WorkflowWindows::WorkflowWindows(Line &line, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_windows(new KeyedWindows(this)) {
    m_windows->onActivityChanged = [this](bool active) {
        if (onActivityChanged)
            onActivityChanged(active);
    };
}

WorkflowWindows::~WorkflowWindows() = default;

void WorkflowWindows::preview(const QList<Pegged> &cards) {
    if (cards.isEmpty())
        return;
    const QUrl file = cards.first().url;
    QWidget *window = m_windows->show(QStringLiteral("preview"),
                                      localized(QStringLiteral("Screenshot preview"),
                                                QStringLiteral("Vista previa"), QStringLiteral("截图预览")),
                                      previewSize, [] {
                                          auto *label = new QLabel;
                                          label->setObjectName(QStringLiteral("previewImage"));
                                          label->setAlignment(Qt::AlignCenter);
                                          return label;
                                      });
    if (auto *label = window->findChild<QLabel *>(QStringLiteral("previewImage"))) {
        const Result<QImage> image = readImageFile(file.toLocalFile());
        if (image)
            label->setPixmap(QPixmap::fromImage(
                image.value().scaled(previewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        else
            label->setText(image.failure().describe());
    }
}

void WorkflowWindows::showComparison(const QList<Pegged> &cards) {
    if (cards.size() != 2)
        return;
    m_windows->show(QStringLiteral("compare"),
                    localized(QStringLiteral("Compare screenshots"), QStringLiteral("Comparar capturas"),
                              QStringLiteral("截图比较")),
                    compareSize, {});
}

void WorkflowWindows::exportShots(const QList<Pegged> &cards, ExportKind kind) {
    if (cards.isEmpty())
        return;
    QStringList paths;
    for (const Pegged &card : cards)
        paths << card.url.toLocalFile();
    const bool pdf = kind == ExportKind::pdf;
    const QString extension = pdf ? QStringLiteral("pdf") : QStringLiteral("png");
    if (onActivityChanged)
        onActivityChanged(true);
    const QString destination =
        QFileDialog::getSaveFileName(nullptr, exportKindTitle(kind),
                                     QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
                                         .filePath(QStringLiteral("Screenshots.") + extension),
                                     pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("PNG (*.png)"));
    if (onActivityChanged)
        onActivityChanged(m_windows->anyVisible());
    if (destination.isEmpty())
        return;
    m_line.notify(
        localized(QStringLiteral("Exporting…"), QStringLiteral("Exportando…"), QStringLiteral("正在导出…")),
        Line::progressNoticeDuration);
    ShotExport::exportToFileAsync(paths, kind, destination, this, [this](WriteStatus status) {
        if (status)
            m_line.notify(localized(QStringLiteral("Export saved"), QStringLiteral("Exportación guardada"),
                                    QStringLiteral("导出已保存")),
                          Line::noticeDuration);
        else
            m_line.notify(status.description(), Line::noticeDuration);
    });
}

void WorkflowWindows::showRecent() {
    m_line.prune();
    m_windows->show(QStringLiteral("recent"),
                    localized(QStringLiteral("Recently taken down"), QStringLiteral("Capturas recientes"),
                              QStringLiteral("最近收下")),
                    recentSize, {});
}
