#include "Defaults.h"
#include "Inbox.h"
#include "IniFile.h"
#include "ReceptionFixture.h"
#include "ReceptionStatus.h"
#include "Inbox.h"
#include "SettingsFiles.h"

#include <QSettings>

// Each tool's settings written and read as that tool reads them: KConfig's locks, repeated groups and
// options for Spectacle, the keys of the installed Spectacle, and Qt 5's escapes for Flameshot.

namespace {

IniFile kconfig(const QByteArray &bytes) {
    Result<IniFile> ini = IniFile::fromBytes(bytes, IniFile::Syntax::kconfig);
    EXPECT_TRUE(ini);
    return ini ? ini.value() : IniFile{};
}

const QString save = QStringLiteral("Save");
const QString location = QStringLiteral("defaultSaveLocation");

} // namespace

TEST(KConfigFileTest, ReadsTheValueAndLockKConfigReads) {
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<QString> value;
        bool locked;
    } table[] = {
        {"plain", "[Save]\ndefaultSaveLocation=file:///a/\n", QStringLiteral("file:///a/"), false},
        {"locked group", "[Save][$i]\ndefaultSaveLocation=file:///a/\n", QStringLiteral("file:///a/"), true},
        {"locked key", "[Save]\ndefaultSaveLocation[$i]=file:///a/\n", QStringLiteral("file:///a/"), true},
        {"a locked key holds against a later entry",
         "[Save]\ndefaultSaveLocation[$i]=file:///a/\n"
         "defaultSaveLocation=file:///b/\n",
         QStringLiteral("file:///a/"), true},
        {"the whole file locked", "[$i]\n[Save]\ndefaultSaveLocation=file:///a/\n",
         QStringLiteral("file:///a/"), true},
        {"another group locked",
         "[General][$i]\nautoSaveImage=false\n\n[Save]\ndefaultSaveLocation=file:///a/\n",
         QStringLiteral("file:///a/"), false},
        {"repeated group: the last entry wins",
         "[Save]\ndefaultSaveLocation=file:///a/\n\n[General]\nx=1\n\n[Save]\ndefaultSaveLocation=file:///b/"
         "\n",
         QStringLiteral("file:///b/"), false},
        {"a later appearance of the group locked", "[Save]\ndefaultSaveLocation=file:///a/\n\n[Save][$i]\n",
         QStringLiteral("file:///a/"), true},
        {"expanded entry", "[Save]\ndefaultSaveLocation[$e]=file://$HOME/Shots/\n",
         QStringLiteral("file://$HOME/Shots/"), false},
        {"deleted entry", "[Save]\ndefaultSaveLocation=file:///a/\ndefaultSaveLocation[$d]\n", std::nullopt,
         false},
        {"a translated entry is another entry",
         "[Save]\ndefaultSaveLocation=file:///a/\n"
         "defaultSaveLocation[de]=file:///b/\n",
         QStringLiteral("file:///a/"), false},
        {"a semicolon is no comment", "[Save]\n;defaultSaveLocation=file:///a/\n", std::nullopt, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const IniFile ini = kconfig(row.bytes);
        EXPECT_EQ(ini.value(save, location), row.value);
        EXPECT_EQ(ini.isLocked(save, location), row.locked);
    }
}

TEST(KConfigFileTest, ChangesTheEntryKConfigReadsAndNothingElse) {
    const struct {
        const char *name;
        QByteArray before;
        QByteArray after;
    } table[] = {
        {"repeated group, the key in the second",
         "[Save]\ndefaultSaveLocation=file:///a/\n\n[General]\nx=1\n\n[Save]\ndefaultSaveLocation=file:///b/"
         "\n",
         "[Save]\ndefaultSaveLocation=file:///a/\n\n[General]\nx=1\n\n[Save]\ndefaultSaveLocation=new\n"},
        {"repeated group without the key", "[Save]\ny=1\n\n[General]\nx=1\n\n[Save]\nz=2\n\n[Other]\nw=3\n",
         "[Save]\ny=1\n\n[General]\nx=1\n\n[Save]\nz=2\ndefaultSaveLocation=new\n\n[Other]\nw=3\n"},
        {"expanded entry keeps its options", "[Save]\r\ndefaultSaveLocation[$e] = file://$HOME/Shots/\r\n",
         "[Save]\r\ndefaultSaveLocation[$e] = new\r\n"},
        {"deleted entry is set again after it",
         "[Save]\ndefaultSaveLocation=file:///a/\ndefaultSaveLocation[$d]\n",
         "[Save]\ndefaultSaveLocation=file:///a/\ndefaultSaveLocation[$d]\ndefaultSaveLocation=new\n"},
        {"a translated entry stays", "[Save]\ndefaultSaveLocation[de]=file:///b/\n\n[X]\n",
         "[Save]\ndefaultSaveLocation[de]=file:///b/\ndefaultSaveLocation=new\n\n[X]\n"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        IniFile ini = kconfig(row.before);
        ini.setValue(save, location, QStringLiteral("new"));
        EXPECT_EQ(ini.bytes(), row.after);
        EXPECT_EQ(ini.value(save, location), QStringLiteral("new"));
    }
}

TEST(KConfigFileTest, RemovingTheLastKeyOfAGroupKeepsTheBlankLinesBetweenTheOthers) {
    const struct {
        const char *name;
        QByteArray before;
        QByteArray after;
    } table[] = {
        {"between groups", "[General]\na=1\n\n[ImageSave]\nk=x\n\n[GuiConfig]\nb=2\n",
         "[General]\na=1\n\n[GuiConfig]\nb=2\n"},
        {"between groups, CRLF", "[General]\r\na=1\r\n\r\n[ImageSave]\r\nk=x\r\n\r\n[GuiConfig]\r\nb=2\r\n",
         "[General]\r\na=1\r\n\r\n[GuiConfig]\r\nb=2\r\n"},
        {"at the end", "[General]\na=1\n\n[ImageSave]\nk=x\n", "[General]\na=1\n"},
        {"at the start", "[ImageSave]\nk=x\n\n[General]\na=1\n", "[General]\na=1\n"},
        {"no blank line before it", "[General]\na=1\n[ImageSave]\nk=x\n\n[GuiConfig]\nb=2\n",
         "[General]\na=1\n\n[GuiConfig]\nb=2\n"},
        {"a group with other lines stays", "[General]\n\n[ImageSave]\n# mine\nk=x\n\n[GuiConfig]\n",
         "[General]\n\n[ImageSave]\n# mine\n\n[GuiConfig]\n"},
        {"every appearance", "[ImageSave]\nk=1\n\n[General]\na=1\n\n[ImageSave]\nk=2\n", "[General]\na=1\n"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        IniFile ini = kconfig(row.before);
        ini.remove(QStringLiteral("ImageSave"), QStringLiteral("k"));
        EXPECT_EQ(ini.bytes(), row.after);
    }
}

namespace {

class SpectacleTest : public ::testing::Test {
protected:
    std::unique_ptr<ScreenshotTool> tool(const QString &version) const {
        return spectacleTool(config, true, version, {system});
    }
    Inbox makeInbox(const QString &version) {
        std::vector<std::unique_ptr<ScreenshotTool>> tools;
        tools.push_back(tool(version));
        return Inbox(defaults, std::move(tools), inbox);
    }
    // What Spectacle reads, as KConfig reads it.
    std::optional<QString> read(const QString &group, const QString &key) const {
        const Result<IniFile> ini = IniFile::load(file, IniFile::Syntax::kconfig);
        EXPECT_TRUE(ini);
        return ini ? ini.value().value(group, key) : std::nullopt;
    }

    FolderTree tree;
    Defaults defaults;
    QString config = tree.path(QStringLiteral("config"));
    QString system = tree.path(QStringLiteral("etc-xdg"));
    QString file = config + QStringLiteral("/spectaclerc");
    QString inbox = tree.path(QStringLiteral("data/Vormelic/Screenshots"));
    QString inboxUrl = QUrl::fromLocalFile(inbox + u'/').toString(QUrl::FullyEncoded);
};

} // namespace

TEST_F(SpectacleTest, TheInstalledVersionsKeyIsTheOneWritten) {
    const auto oldKey = std::pair{QStringLiteral("Save"), QStringLiteral("defaultSaveLocation")};
    const auto newKey = std::pair{QStringLiteral("ImageSave"), QStringLiteral("imageSaveLocation")};
    const struct {
        QString version;
        bool old;
        bool current;
    } table[] = {
        {QStringLiteral("22.12.3"), true, false},
        {QStringLiteral("23.08.4"), true, false},
        {QStringLiteral("24.02.0"), false, true},
        {QStringLiteral("25.04.1"), false, true},
        {QString(), true, true}, // unknown: both, each version reads its own
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.version.toStdString());
        writeBytes(file, "[General]\nautoSaveImage=false\n\n[GuiConfig]\ncaptureDelay=0\n");
        const QByteArray before = *readBytes(file);
        {
            Inbox takeover = makeInbox(row.version);
            ASSERT_TRUE(takeover.apply());
            EXPECT_TRUE(takeover.isApplied());
            EXPECT_EQ(read(oldKey.first, oldKey.second), row.old ? std::optional(inboxUrl) : std::nullopt);
            EXPECT_EQ(read(newKey.first, newKey.second),
                      row.current ? std::optional(inboxUrl) : std::nullopt);
            EXPECT_EQ(read(QStringLiteral("General"), QStringLiteral("autoSaveImage")),
                      QStringLiteral("true"));
            ASSERT_TRUE(takeover.restore());
        }
        EXPECT_EQ(readBytes(file), before);
    }
}

TEST_F(SpectacleTest, ALockedSettingIsRefusedAndNothingChanges) {
    const struct {
        const char *name;
        QByteArray user;
        QByteArray system; // /etc/xdg/spectaclerc
    } table[] = {
        {"locked group",
         "[General]\nautoSaveImage=false\n\n[Save][$i]\ndefaultSaveLocation=file:///srv/x/\n",
         {}},
        {"locked key", "[Save]\ndefaultSaveLocation[$i]=file:///srv/x/\n", {}},
        {"locked file", "[$i]\n[Save]\ndefaultSaveLocation=file:///srv/x/\n", {}},
        {"locked switch", "[General]\nautoSaveImage[$i]=false\n", {}},
        {"locked by the administrator", "[Save]\ndefaultSaveLocation=file:///home/a/\n",
         "[Save][$i]\ndefaultSaveLocation=file:///srv/x/\n"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        writeBytes(file, row.user);
        QFile::remove(system + QStringLiteral("/spectaclerc"));
        if (!row.system.isEmpty())
            writeBytes(system + QStringLiteral("/spectaclerc"), row.system);
        ReceptionStatus status;
        std::vector<std::unique_ptr<ScreenshotTool>> tools;
        tools.push_back(tool(QStringLiteral("22.12.3")));
        Inbox takeover(defaults, std::move(tools), inbox, &status);
        EXPECT_FALSE(takeover.apply()) << "reported, never success";
        EXPECT_FALSE(takeover.isApplied());
        EXPECT_FALSE(takeover.takesOver());
        EXPECT_EQ(readBytes(file), row.user);
        EXPECT_FALSE(defaults.contains(Inbox::savedSettingsKey)) << "nothing changed, nothing to give back";
    }
}

TEST_F(SpectacleTest, RepeatedGroupsAndExpandedEntriesAreRedirectedAndComeBack) {
    const QByteArray cases[] = {
        "[Save]\ndefaultSaveLocation=file:///home/a/One/\n\n[General]\nx=1\n\n[Save]\n"
        "defaultSaveLocation=file:///home/a/Two/\n",
        "[Save]\ndefaultSaveLocation[$e]=file://$HOME/Shots/\n",
        "[General]\nautoSaveImage=false\n\n[Save]\nsaveFilenameFormat=Shot\n\n[General]\nautoSaveImage="
        "false\n",
    };
    for (const QByteArray &user : cases) {
        SCOPED_TRACE(user.toStdString());
        writeBytes(file, user);
        Inbox takeover = makeInbox(QStringLiteral("22.12.3"));
        ASSERT_TRUE(takeover.apply());
        EXPECT_EQ(read(save, location), inboxUrl);
        EXPECT_EQ(read(QStringLiteral("General"), QStringLiteral("autoSaveImage")), QStringLiteral("true"));
        // Spectacle saves another setting meanwhile, so only the takeover's lines go back.
        Result<IniFile> ini = IniFile::load(file, IniFile::Syntax::kconfig);
        ASSERT_TRUE(ini);
        ini.value().setValue(QStringLiteral("GuiConfig"), QStringLiteral("captureDelay"),
                             QStringLiteral("2"));
        ASSERT_TRUE(ini.value().save(file));
        ASSERT_TRUE(takeover.restore());
        EXPECT_EQ(readBytes(file), user + "\n[GuiConfig]\ncaptureDelay=2\n");
    }
}

TEST_F(SpectacleTest, TheLastSaveLocationSpectacleRecordsInTheInboxGoesBackToo) {
    const struct {
        QString version;
        QString group;
        QString key;
    } versions[] = {
        {QStringLiteral("22.12.3"), QStringLiteral("Save"), QStringLiteral("lastSaveLocation")},
        {QStringLiteral("24.02.0"), QStringLiteral("ImageSave"), QStringLiteral("lastImageSaveLocation")},
    };
    for (const auto &version : versions) {
        for (const bool savedElsewhere : {false, true}) {
            SCOPED_TRACE(version.version.toStdString() + (savedElsewhere ? ", then saved elsewhere" : ""));
            const QByteArray user = "[General]\nautoSaveImage=false\n\n[" + version.group.toUtf8() + "]\n" +
                                    version.key.toUtf8() + "=file:///home/a/Old.png\n";
            writeBytes(file, user);
            Inbox takeover = makeInbox(version.version);
            ASSERT_TRUE(takeover.apply());
            // Spectacle records the file it saved, as it does after every screenshot.
            const QString saved = savedElsewhere
                                      ? QStringLiteral("file:///home/a/Documents/Kept.png")
                                      : inboxUrl + QStringLiteral("Screenshot_20261218_012553.png");
            Result<IniFile> ini = IniFile::load(file, IniFile::Syntax::kconfig);
            ASSERT_TRUE(ini);
            ini.value().setValue(version.group, version.key, saved);
            ASSERT_TRUE(ini.value().save(file));
            ASSERT_TRUE(takeover.restore());
            EXPECT_EQ(read(version.group, version.key),
                      savedElsewhere ? saved : QStringLiteral("file:///home/a/Old.png"));
            if (!savedElsewhere)
                EXPECT_EQ(readBytes(file), user);
        }
    }
}

TEST(FlameshotTest, NonAsciiFoldersAreWrittenAsQt5Escapes) {
    FolderTree tree;
    const QString config = tree.path(QStringLiteral("config"));
    const QString file = config + QStringLiteral("/flameshot/flameshot.ini");
    const struct {
        QString folder;
        QByteArray written;
    } table[] = {
        {QStringLiteral("/home/a/图片"), "/home/a/\\x56fe\\x7247"},
        // A hex digit right after an escape is escaped too, or it would extend it.
        {QStringLiteral("/home/a/图a1/x"), "/home/a/\\x56fe\\x61\\x31/x"},
        {QStringLiteral("/home/José/Capturas"), "/home/Jos\\xe9/Capturas"},
        {QStringLiteral("/home/a/x,y"), "\"/home/a/x,y\""},
        {QStringLiteral("/home/a/back\\slash \"q\""), "/home/a/back\\\\slash \\\"q\\\""},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.folder.toStdString());
        writeBytes(file, "[General]\ncontrastOpacity=188\n");
        auto flameshot = flameshotTool(config, true);
        ASSERT_TRUE(flameshot->write(flameshot->takeover(row.folder)));
        EXPECT_EQ(readBytes(file),
                  "[General]\ncontrastOpacity=188\nsavePath=" + row.written + "\nsavePathFixed=true\n");
        EXPECT_EQ(flameshot->locationPath(*flameshot->value(QStringLiteral("savePath"))), row.folder);
        // Qt's own reader (whose escapes are Qt 5's) reads the folder back; [General] is its top level.
        QSettings qt(file, QSettings::IniFormat);
        EXPECT_EQ(qt.value(QStringLiteral("savePath")).toString(), row.folder);
    }
}

TEST(FlameshotTest, UsersValuesAreReadAsFlameshotReadsThem) {
    const auto flameshot = flameshotTool(QStringLiteral("/nonexistent"), true);
    const struct {
        QString raw;
        QString path;
    } table[] = {
        {QStringLiteral("/home/a/\\x56fe\\x7247"), QStringLiteral("/home/a/图片")},
        {QStringLiteral("/home/a/\\x56FE\\x7247/"), QStringLiteral("/home/a/图片")},
        {QStringLiteral("\"/home/a/x,y\""), QStringLiteral("/home/a/x,y")},
        {QStringLiteral("/home/a/x   "), QStringLiteral("/home/a/x")},
        {QStringLiteral("/home/a/\\101b"), QStringLiteral("/home/a/Ab")}, // octal
        // Raw UTF-8 is read byte by byte as Latin-1 by Qt 5: Flameshot saves into that other folder.
        {QStringLiteral("/home/José"), QString::fromLatin1("/home/Jos\xc3\xa9")},
        {QStringLiteral("/home/a,/home/b"), QString()}, // a list, no folder
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.raw.toStdString());
        EXPECT_EQ(flameshot->locationPath(row.raw), row.path);
    }
}

TEST(FlameshotTest, ANonAsciiInboxIsTakenOverAndGivenBack) {
    FolderTree tree;
    const QString config = tree.path(QStringLiteral("config"));
    const QString file = config + QStringLiteral("/flameshot/flameshot.ini");
    const QByteArray user = "[General]\nsavePath=/home/a/\\x56fe\\x7247\nsavePathFixed=false\n";
    writeBytes(file, user);
    Defaults defaults;
    std::vector<std::unique_ptr<ScreenshotTool>> tools;
    tools.push_back(flameshotTool(config, true));
    Inbox takeover(defaults, std::move(tools), tree.path(QStringLiteral("数据/Vormelic/Screenshots")));
    ASSERT_TRUE(takeover.apply());
    EXPECT_TRUE(takeover.isApplied());
    EXPECT_FALSE(readBytes(file)->contains("数据")) << "escaped, never raw UTF-8";
    // Flameshot saves another setting meanwhile, so the takeover's keys go back one by one.
    Result<IniFile> ini = IniFile::load(file);
    ASSERT_TRUE(ini);
    ini.value().setValue(QStringLiteral("General"), QStringLiteral("contrastOpacity"), QStringLiteral("188"));
    ASSERT_TRUE(ini.value().save(file));
    ASSERT_TRUE(takeover.restore());
    QSettings after(file, QSettings::IniFormat);
    EXPECT_EQ(after.value(QStringLiteral("savePath")).toString(), QStringLiteral("/home/a/图片"));
    EXPECT_EQ(after.value(QStringLiteral("savePathFixed")).toString(), QStringLiteral("false"));
}
