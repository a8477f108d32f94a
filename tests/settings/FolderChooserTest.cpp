#include "FolderChooser.h"
#include "WindowsFixture.h"

namespace {
using FolderChooserTest = WindowsFixture;

TEST_F(FolderChooserTest, ChosenFolderBecomesAFolderUrl) {
    const QString path = folder("Shots").toLocalFile();
    FolderChooser::Texts shown;
    const QList<QUrl> chosen =
        FolderChooser::choose([&](QWidget *, const FolderChooser::Texts &texts, const QString &) {
            shown = texts;
            return path;
        });
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().toLocalFile().section('/', -1, -1, QString::SectionSkipEmpty), "Shots");
    EXPECT_EQ(shown.prompt, "Watch folders");
    EXPECT_TRUE(shown.message.startsWith("Receive new images saved here"));
}

TEST_F(FolderChooserTest, CancelMissingOrRelativeChoiceGivesNothing) {
    for (const QString &answer : {QString(), root.filePath("missing"), QStringLiteral("relative/dir")}) {
        SCOPED_TRACE(answer.toStdString());
        EXPECT_TRUE(FolderChooser::choose([&](QWidget *, const FolderChooser::Texts &, const QString &) {
                        return answer;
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
