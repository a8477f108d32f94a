#include "FileDefaults.h"
#include "FileSizeLimit.h"
#include "Inbox.h"
#include "ReceptionFixture.h"
#include "ReceptionStatus.h"
#include "Inbox.h"
#include "SettingsFiles.h"

// The record of the user's screenshot settings outlives the loss of its file, and a takeover never costs the
// user's settings file: not when the disk is full, not when every record is gone.

namespace {

const QByteArray usersFile = "[General]\ncontrastOpacity=188\nsavePath=/home/someone/Pictures\n"
                             "savePathFixed=false\n\n[Shortcuts]\nTYPE_COPY=Ctrl+C\n";

enum class Damage { none, emptied, truncated, deleted };

void damage(const QString &path, Damage how) {
    switch (how) {
    case Damage::none:
        return;
    case Damage::emptied:
        writeBytes(path, {});
        return;
    case Damage::truncated: {
        const QByteArray bytes = readBytes(path).value_or(QByteArray());
        ASSERT_FALSE(bytes.isEmpty());
        writeBytes(path, bytes.left(bytes.size() / 2));
        return;
    }
    case Damage::deleted:
        ASSERT_TRUE(QFile::remove(path));
        return;
    }
}

// One run of the program as far as the takeover goes: its stores read from disk at start.
struct ProgramRun {
    ProgramRun(const QString &config, const QString &stores, const QString &inbox)
        : record(stores + QStringLiteral("/takeover.json"))
        , copy(stores + QStringLiteral("/takeover-copy.json"))
        , inbox(standard, tools(config), inbox, &status, {}, &record, &copy) {}

    static std::vector<std::unique_ptr<ScreenshotTool>> tools(const QString &config) {
        std::vector<std::unique_ptr<ScreenshotTool>> list;
        list.push_back(flameshotTool(config, true));
        return list;
    }

    Defaults standard;
    ReceptionStatus status;
    FileDefaults record;
    FileDefaults copy;
    Inbox inbox;
};

class TakeoverRecordTest : public ::testing::Test {
protected:
    QString iniPath() const { return config + QStringLiteral("/flameshot/flameshot.ini"); }
    QString recordPath() const { return stores + QStringLiteral("/takeover.json"); }
    QString copyPath() const { return stores + QStringLiteral("/takeover-copy.json"); }
    std::unique_ptr<ProgramRun> start() { return std::make_unique<ProgramRun>(config, stores, inbox); }

    FolderTree tree;
    QString config = tree.path(QStringLiteral("config"));
    QString stores = tree.path(QStringLiteral("config/vormelic"));
    QString inbox = tree.path(QStringLiteral("data/Vormelic/Screenshots"));
};

} // namespace

// The program redirected Flameshot and was killed; before the next start the record files were damaged. That
// start applies the takeover again and its quit restores: the user's file comes back to the byte while either
// record survives, and is left exactly as the takeover made it when neither does (never emptied), with the
// reception status saying so.
TEST_F(TakeoverRecordTest, ARecordDamagedBetweenRunsNeverCostsTheUsersFile) {
    const struct Case {
        const char *name;
        Damage record;
        Damage copy;
    } cases[] = {
        {"record emptied", Damage::emptied, Damage::none},
        {"record truncated", Damage::truncated, Damage::none},
        {"record deleted", Damage::deleted, Damage::none},
        {"copy emptied", Damage::none, Damage::emptied},
        {"copy truncated", Damage::none, Damage::truncated},
        {"copy deleted", Damage::none, Damage::deleted},
        {"both emptied", Damage::emptied, Damage::emptied},
        {"both truncated", Damage::truncated, Damage::truncated},
        {"both deleted", Damage::deleted, Damage::deleted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(config).removeRecursively();
        writeBytes(iniPath(), usersFile);
        {
            auto killed = start();
            ASSERT_TRUE(killed->inbox.apply());
            ASSERT_TRUE(killed->inbox.isApplied());
        } // no restore: the process died
        const QByteArray redirected = readBytes(iniPath()).value_or(QByteArray());
        damage(recordPath(), c.record);
        damage(copyPath(), c.copy);

        auto next = start();
        next->inbox.apply(); // the switch is on: the start applies it again
        const Status restored = next->inbox.restore();
        const bool bothLost = c.record != Damage::none && c.copy != Damage::none;
        if (bothLost) {
            EXPECT_FALSE(restored);
            EXPECT_EQ(readBytes(iniPath()), redirected) << "left exactly as it was";
            EXPECT_EQ(next->status.lastIssue(), Inbox::recordMissingText());
        } else {
            EXPECT_TRUE(restored);
            EXPECT_EQ(readBytes(iniPath()), usersFile);
            EXPECT_FALSE(next->status.lastIssue().has_value());
        }
    }
}

// Once the tool saves into the inbox, both files hold what the user had.
TEST_F(TakeoverRecordTest, ApplyPutsTheUsersValuesInBothRecordFiles) {
    writeBytes(iniPath(), usersFile);
    auto run = start();
    ASSERT_TRUE(run->inbox.apply());
    for (const QString &path : {recordPath(), copyPath()}) {
        const FileDefaults onDisk(path);
        EXPECT_TRUE(onDisk.value(Inbox::savedSettingsKey).toMap().contains(QStringLiteral("flameshot")))
            << path.toStdString();
    }
}

// A full config disk: the apply cannot save the user's values, so Flameshot's file is not touched at all (it
// used to be emptied, [Shortcuts] and all, and stayed empty), and the reception status says why. Once there
// is room the takeover works and its quit gives the file back.
TEST_F(TakeoverRecordTest, AFullDiskLeavesFlameshotsFileAsItWas) {
    writeBytes(iniPath(), usersFile);
    auto run = start();
    {
        const FileSizeLimit full(0);
        EXPECT_FALSE(run->inbox.apply());
    }
    EXPECT_EQ(readBytes(iniPath()), usersFile);
    EXPECT_FALSE(run->inbox.isApplied());
    EXPECT_EQ(run->status.lastIssue(), Inbox::recordNotSavedText());

    ASSERT_TRUE(run->inbox.apply());
    ASSERT_TRUE(run->inbox.isApplied());
    ASSERT_TRUE(run->inbox.restore());
    EXPECT_EQ(readBytes(iniPath()), usersFile);
}

TEST(TakeoverRecordTexts, InThreeLanguages) {
    const struct {
        const char *language;
        QString notSaved;
        QString missing;
    } cases[] = {
        {"en-US",
         QStringLiteral("System screenshots were not redirected because your current screenshot settings "
                        "could not be saved first."),
         QStringLiteral("Your previous screenshot settings could not be found, so the screenshot tool’s "
                        "settings were left as they are.")},
        {"es-ES",
         QStringLiteral("Las capturas del sistema no se redirigieron porque no se pudieron guardar antes tus "
                        "ajustes de captura actuales."),
         QStringLiteral("No se encontraron tus ajustes de captura anteriores, así que los ajustes de la "
                        "herramienta de capturas se han dejado como estaban.")},
        {"zh-Hans", QStringLiteral("无法先保存当前的截图设置，因此未转存系统截图。"),
         QStringLiteral("未找到原来的截图设置，截图工具的设置保持不变。")},
    };
    for (const auto &c : cases) {
        const LanguageScope scope(QString::fromLatin1(c.language));
        EXPECT_EQ(Inbox::recordNotSavedText(), c.notSaved) << c.language;
        EXPECT_EQ(Inbox::recordMissingText(), c.missing) << c.language;
    }
}
