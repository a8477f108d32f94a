#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QFileDialog;
class QWidget;

// The modal chooser of folders to watch, for the shell's "Add folder" action: folders only, several at once,
// starting in the home folder, with the prompt as its title and accept button and the message shown in the
// dialog. The dialog itself is injected, so tests never open one.
namespace FolderChooser {

struct Texts {
    QString prompt;
    QString message;
};
// The prompt and message in the given languages.
Texts texts(const QStringList &languages);

// Shows a folder dialog and returns the chosen folder paths, none on Cancel.
using Dialog = std::function<QStringList(QWidget *parent, const Texts &texts, const QString &startFolder)>;
// The system dialog, set up but not shown: Qt's own folder dialog (so it follows the user's language through
// Qt's translations) in folder mode with several folders selectable and the message under the file list.
QFileDialog *makeSystemDialog(QWidget *parent, const Texts &texts, const QString &startFolder);
// Runs the system dialog modally.
QStringList systemDialog(QWidget *parent, const Texts &texts, const QString &startFolder);

// The folders the user chose as folder URLs, in the order given; choices that are not local absolute folder
// paths are left out. Empty on Cancel.
QList<QUrl> choose(const Dialog &dialog, QWidget *parent = nullptr);

} // namespace FolderChooser
