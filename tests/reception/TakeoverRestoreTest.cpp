#include "Defaults.h"
#include "Inbox.h"
#include "IniFile.h"
#include "ReceptionFixture.h"
#include "Inbox.h"
#include "SettingsFiles.h"

#include <functional>

// The user's screenshot settings come back to the byte: every tool with a settings file, through apply, a
// quit or a crash and a restart, whatever the file looked like.

namespace {

struct Tool {
    const char *name;
    std::function<std::unique_ptr<ScreenshotTool>(const QString &config)> make;
    QString file; // under the config folder
};
void PrintTo(const Tool &tool, std::ostream *out) {
    *out << tool.name;
}

const Tool tools[] = {
    {"spectacle", [](const QString &c) { return spectacleTool(c, true); }, QStringLiteral("spectaclerc")},
    {"spectacle-22", [](const QString &c) { return spectacleTool(c, true, QStringLiteral("22.12.3")); },
     QStringLiteral("spectaclerc")},
    {"flameshot", [](const QString &c) { return flameshotTool(c, true); },
     QStringLiteral("flameshot/flameshot.ini")},
    {"xfce4-screenshooter", [](const QString &c) { return xfceScreenshooterTool(c, true); },
     QStringLiteral("xfce4/xfce4-screenshooter")},
};

// The user's files, as people and tools write them.
const struct Case {
    const char *name;
    QByteArray bytes;
} cases[] = {
    {"spacing around =", "[General]\nsavePath = /home/a/Shots\nautoSaveImage =  false\n\n[ImageSave]\n"
                         "imageSaveLocation = file:///home/a/Shots/\n"
                         "screenshot_dir = file:///home/a/Shots\n"},
    {"CRLF",
     "app=none\r\nscreenshot_dir=file:///home/a/Shots\r\n[General]\r\nsavePath=/home/a/Shots\r\n"
     "savePathFixed=false\r\nautoSaveImage=false\r\n\r\n[ImageSave]\r\nimageSaveLocation=file:///a/\r\n"},
    {"comments and key order", "# written by hand\n; keep me\nzeta=1\nalpha=2\n[General]\n# the folder\n"
                               "zz=3\nsavePath=/home/a/Shots\naa=4\n"},
    {"groups without the keys",
     "delay=0\n\n[General]\n\n[ImageSave]\n\n[GuiConfig]\nquitAfterSaveCopyExport=true\n"},
    {"no final newline", "[General]\nsavePath=/home/a/Shots"},
    {"byte-order mark", "\xEF\xBB\xBF[General]\nsavePath=/home/a/Shots\n"},
    {"empty file", ""},
};

class RestoreTest : public ::testing::TestWithParam<Tool> {
protected:
    Inbox makeInbox() {
        std::vector<std::unique_ptr<ScreenshotTool>> list;
        list.push_back(GetParam().make(config));
        return Inbox(defaults, std::move(list), inbox);
    }
    QString file() const { return config + u'/' + GetParam().file; }
    bool redirected() {
        auto tool = GetParam().make(config);
        const auto raw = tool->value(tool->keys().first());
        return raw && tool->locationPath(*raw) == inbox;
    }

    FolderTree tree;
    Defaults defaults;
    QString config = tree.path(QStringLiteral("config"));
    QString inbox = tree.path(QStringLiteral("data/Vormelic/Screenshots"));
};

} // namespace

TEST_P(RestoreTest, QuitGivesTheFileBackToTheByte) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), c.bytes);
        {
            Inbox takeover = makeInbox();
            ASSERT_TRUE(takeover.apply());
            EXPECT_TRUE(redirected());
            ASSERT_TRUE(takeover.restore());
        }
        EXPECT_EQ(readBytes(file()), c.bytes);
        EXPECT_FALSE(defaults.contains(Inbox::savedSettingsKey));
    }
}

TEST_P(RestoreTest, CrashAndRestartThenQuitGivesTheFileBack) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), c.bytes);
        {
            Inbox crashed = makeInbox();
            ASSERT_TRUE(crashed.apply());
        } // no restore: the process died
        Inbox restarted = makeInbox();
        ASSERT_TRUE(restarted.apply()); // the next start finds it in force and keeps the user's record
        ASSERT_TRUE(restarted.restore());
        EXPECT_EQ(readBytes(file()), c.bytes);
    }
}

TEST_P(RestoreTest, AFileThatDidNotExistIsRemovedAgain) {
    for (const bool folderExisted : {true, false}) {
        SCOPED_TRACE(folderExisted ? "folder existed" : "no folder either");
        QDir(config).removeRecursively();
        if (folderExisted)
            QDir().mkpath(QFileInfo(file()).absolutePath());
        Inbox takeover = makeInbox();
        ASSERT_TRUE(takeover.apply());
        EXPECT_TRUE(QFileInfo(file()).isFile());
        ASSERT_TRUE(takeover.restore());
        EXPECT_FALSE(QFileInfo::exists(file())) << "removed, not left empty";
        EXPECT_EQ(QFileInfo(QFileInfo(file()).absolutePath()).isDir(), folderExisted);
    }
}

TEST_P(RestoreTest, OtherSettingsTheToolSavedMeanwhileStayAndTheUsersLinesComeBack) {
    writeBytes(file(), "# mine\r\n[General]\r\nsavePath = /home/a/Shots\r\nautoSaveImage = false\r\n"
                       "[ImageSave]\r\nimageSaveLocation = file:///home/a/Shots/\r\n"
                       "screenshot_dir = file:///home/a/Shots\r\n");
    Inbox takeover = makeInbox();
    ASSERT_TRUE(takeover.apply());
    // The tool itself writes another setting while the takeover is in force.
    Result<IniFile> ini = IniFile::load(file());
    ASSERT_TRUE(ini);
    ini.value().setValue(QStringLiteral("GuiConfig"), QStringLiteral("captureDelay"), QStringLiteral("2"));
    ASSERT_TRUE(ini.value().save(file()));
    ASSERT_TRUE(takeover.restore());
    EXPECT_EQ(readBytes(file()), QByteArray("# mine\r\n[General]\r\nsavePath = /home/a/Shots\r\n"
                                            "autoSaveImage = false\r\n[ImageSave]\r\n"
                                            "imageSaveLocation = file:///home/a/Shots/\r\n"
                                            "screenshot_dir = file:///home/a/Shots\r\n\r\n[GuiConfig]\r\n"
                                            "captureDelay=2\r\n"));
}

TEST_P(RestoreTest, ASettingsFileReplacedByAFolderIsNeverTouched) {
    // Before the takeover: nothing can be redirected, and the takeover says so.
    QDir().mkpath(file());
    {
        Inbox takeover = makeInbox();
        EXPECT_FALSE(takeover.apply());
        EXPECT_FALSE(takeover.takesOver());
        EXPECT_TRUE(QFileInfo(file()).isDir());
        EXPECT_FALSE(defaults.contains(Inbox::savedSettingsKey)) << "nothing changed, nothing to give back";
    }
    ASSERT_TRUE(QDir(file()).removeRecursively());

    // During the takeover: the restore leaves the folder alone and keeps the user's record for later.
    writeBytes(file(), "[General]\nsavePath=/home/a/Shots\n");
    Inbox takeover = makeInbox();
    ASSERT_TRUE(takeover.apply());
    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(QDir().mkpath(file()));
    takeover.restore();
    EXPECT_TRUE(QFileInfo(file()).isDir());
    EXPECT_TRUE(defaults.contains(Inbox::savedSettingsKey));
}

TEST_P(RestoreTest, AFileThatIsNotUtf8TextIsNeverRewritten) {
    const QByteArray latin1 = "[General]\nsavePath=/home/Jos\xe9/Shots\n";
    writeBytes(file(), latin1);
    Inbox takeover = makeInbox();
    EXPECT_FALSE(takeover.apply());
    EXPECT_EQ(readBytes(file()), latin1);
}

INSTANTIATE_TEST_SUITE_P(Tools, RestoreTest, ::testing::ValuesIn(tools), [](const auto &info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(IniFileTest, AValueReplacedInPlaceKeepsItsSpacingAndLineEnding) {
    const struct {
        QByteArray before;
        QByteArray after;
    } table[] = {
        {"[G]\nk = old\n", "[G]\nk = new\n"},
        {"[G]\r\nk=old\r\n", "[G]\r\nk=new\r\n"},
        {"[G]\r\n  k\t=\told  \r\n", "[G]\r\n  k\t=\tnew  \r\n"},
        {"[G]\r\nother=1\r\n", "[G]\r\nother=1\r\nk=new\r\n"},
        {"top=1\r\n", "top=1\r\n\r\n[G]\r\nk=new\r\n"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.before.toStdString());
        Result<IniFile> ini = IniFile::fromBytes(row.before);
        ASSERT_TRUE(ini);
        ini.value().setValue(QStringLiteral("G"), QStringLiteral("k"), QStringLiteral("new"));
        EXPECT_EQ(ini.value().bytes(), row.after);
        EXPECT_EQ(ini.value().value(QStringLiteral("G"), QStringLiteral("k")), QStringLiteral("new"));
    }
}
