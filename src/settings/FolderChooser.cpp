#include "FolderChooser.h"

#include "FolderAccess.h"
#include "Languages.h"
#include "Log.h"
#include "Texts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace FolderChooser {

Texts texts(const QStringList &languages) {
    return {
        localized(QStringLiteral("Watch folders"), QStringLiteral("Observar carpetas"),
                  QStringLiteral("监听文件夹"), languages),
        localized(
            QStringLiteral("Receive new images saved here by your screenshot apps. Existing files are "
                           "skipped; subfolders are not watched."),
            QStringLiteral("Recibe nuevas imágenes guardadas aquí. No se incluyen archivos existentes ni "
                           "subcarpetas."),
            QStringLiteral("选择微信、飞书、钉钉等软件保存截图的文件夹。接收新图片，也包括普通图片；不导入"
                           "已有文件，不监听子文件夹。"),
            languages)};
}

QString systemDialog(QWidget *parent, const Texts &texts, const QString &startFolder) {
    // The dialog has no room for a message of its own: the title carries the prompt and the message.
    return QFileDialog::getExistingDirectory(parent, texts.prompt + QStringLiteral(" — ") + texts.message,
                                             startFolder, QFileDialog::ShowDirsOnly);
}

QList<QUrl> choose(const Dialog &dialog, QWidget *parent) {
    if (!dialog)
        return {};
    const QString chosen = dialog(parent, texts(preferredLanguages()), QDir::homePath());
    if (chosen.isEmpty())
        return {};
    const QFileInfo info(chosen);
    if (!info.isAbsolute() || !info.isDir()) {
        qCWarning(lcLine) << "choose watched folder: not a folder:" << chosen;
        return {};
    }
    return {FolderAccess::folderUrl(chosen)};
}

} // namespace FolderChooser
