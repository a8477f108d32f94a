#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The modal chooser of folders to watch, for the shell's "Add folder" action: folders only, with the prompt
// as its accept button and title and the message explaining what is received. The dialog itself is
// injected, so tests never open one.
namespace FolderChooser {

struct Texts {
    QString prompt;
    QString message;
};
// The prompt and message in the given languages.
Texts texts(const QStringList &languages);

// Shows a folder dialog and returns the chosen folder path, or an empty string on Cancel.
using Dialog = std::function<QString(QWidget *parent, const Texts &texts, const QString &startFolder)>;
// QFileDialog::getExistingDirectory, titled with the prompt and the message.
QString systemDialog(QWidget *parent, const Texts &texts, const QString &startFolder);

// The folders the user chose as folder URLs; empty on Cancel or when the choice is not a local absolute
// folder path.
QList<QUrl> choose(const Dialog &dialog, QWidget *parent = nullptr);

} // namespace FolderChooser
