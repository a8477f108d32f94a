#include "FolderChooser.h"

#include "FolderAccess.h"
#include "Languages.h"
#include "Log.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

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

QFileDialog *makeSystemDialog(QWidget *parent, const Texts &texts, const QString &startFolder) {
    auto *dialog = new QFileDialog(parent, texts.prompt, startFolder);
    // Qt's own dialog: the platform's folder dialogs pick one folder and have no room for the message.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, texts.prompt);
    dialog->setDirectory(startFolder);
    for (const char *name : {"listView", "treeView"})
        if (auto *view = dialog->findChild<QAbstractItemView *>(QString::fromLatin1(name)))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *message = new QLabel(texts.message, dialog);
    message->setObjectName(QStringLiteral("folderChooserMessage"));
    message->setWordWrap(true);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

QStringList systemDialog(QWidget *parent, const Texts &texts, const QString &startFolder) {
    // The parent may go away while the dialog runs, and the dialog with it.
    const QPointer<QFileDialog> dialog(makeSystemDialog(parent, texts, startFolder));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return {};
    const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList{};
    delete dialog.data();
    return chosen;
}

QList<QUrl> choose(const Dialog &dialog, QWidget *parent) {
    if (!dialog)
        return {};
    QList<QUrl> folders;
    for (const QString &chosen : dialog(parent, texts(preferredLanguages()), QDir::homePath())) {
        const QFileInfo info(chosen);
        if (chosen.isEmpty() || !info.isAbsolute() || !info.isDir()) {
            qCWarning(lcSettings) << "choose watched folder: not a folder:" << chosen;
            continue;
        }
        folders << FolderAccess::folderUrl(chosen);
    }
    return folders;
}

} // namespace FolderChooser
