#include "FolderChooser.h"
#include "WindowsFixture.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>

namespace {
using FolderChooserTest = WindowsFixture;

TEST_F(FolderChooserTest, ChosenFoldersBecomeFolderUrlsInOrder) {
    const QString shots = folder("Shots").toLocalFile();
    const QString more = folder("More").toLocalFile();
    FolderChooser::Texts shown;
    QString start;
    const QList<QUrl> chosen =
        FolderChooser::choose([&](QWidget *, const FolderChooser::Texts &texts, const QString &startFolder) {
            shown = texts;
            start = startFolder;
            return QStringList{shots, root.filePath("missing"), more};
        });
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].toLocalFile().section('/', -1, -1, QString::SectionSkipEmpty), "Shots");
    EXPECT_EQ(chosen[1].toLocalFile().section('/', -1, -1, QString::SectionSkipEmpty), "More");
    EXPECT_EQ(shown.prompt, "Watch folders");
    EXPECT_TRUE(shown.message.startsWith("Receive new images saved here"));
    EXPECT_EQ(start, QDir::homePath()) << "never the working folder";
}

TEST_F(FolderChooserTest, SystemDialogPicksSeveralFoldersAndShowsItsMessage) {
    language("es");
    const std::unique_ptr<QFileDialog> dialog(
        FolderChooser::makeSystemDialog(nullptr, FolderChooser::texts({"es"}), root.path()));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(root.path()).canonicalPath());
    EXPECT_EQ(dialog->windowTitle(), "Observar carpetas");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Observar carpetas");
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("folderChooserMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              "Recibe nuevas imágenes guardadas aquí. No se incluyen archivos existentes ni subcarpetas.");
    auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(FolderChooserTest, CancelMissingOrRelativeChoiceGivesNothing) {
    for (const QString &answer : {QString(), root.filePath("missing"), QStringLiteral("relative/dir")}) {
        SCOPED_TRACE(answer.toStdString());
        EXPECT_TRUE(FolderChooser::choose([&](QWidget *, const FolderChooser::Texts &, const QString &) {
                        return QStringList{answer};
                    }).isEmpty());
    }
    EXPECT_TRUE(FolderChooser::choose({}).isEmpty());
}

TEST_F(FolderChooserTest, TextsInEachLanguage) {
    EXPECT_EQ(FolderChooser::texts({"es"}).prompt, "Observar carpetas");
    EXPECT_EQ(FolderChooser::texts({"zh-Hans"}).prompt, "监听文件夹");
    EXPECT_EQ(FolderChooser::texts({"es"}).message,
              "Recibe nuevas imágenes guardadas aquí. No se incluyen archivos existentes ni subcarpetas.");
}
} // namespace
