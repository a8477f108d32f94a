#include "Inbox.h"
#include "Defaults.h"
#include "IniFile.h"
#include "ReceptionFixture.h"
#include "ReceptionStatus.h"

#include <QProcess>
#include <QStandardPaths>

#include <functional>

namespace {

QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString &path, const QString &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// A compiled copy of gnome-screenshot's schema (the key the takeover uses) in a folder of its own.
QString compiledGnomeSchema(const FolderTree &tree) {
    const QString folder = tree.make(QStringLiteral("schemas"));
    writeText(folder + QStringLiteral("/org.gnome.gnome-screenshot.gschema.xml"),
              QStringLiteral("<schemalist><schema id=\"org.gnome.gnome-screenshot\" "
                             "path=\"/org/gnome/gnome-screenshot/\">"
                             "<key name=\"auto-save-directory\" type=\"s\"><default>''</default></key>"
                             "<key name=\"delay\" type=\"i\"><default>0</default></key>"
                             "</schema></schemalist>\n"));
    QProcess compile;
    compile.start(QStringLiteral("glib-compile-schemas"), {folder});
    if (!compile.waitForFinished(10000) || compile.exitCode() != 0)
        return {};
    return folder;
}

// One backend under test: how to make it, put the user's own settings in place, and read its file.
struct Backend {
    const char *name;
    std::function<std::unique_ptr<ScreenshotTool>(const FolderTree &)> make;
    // Writes the user's settings; false: leave the tool's settings absent.
    std::function<void(const FolderTree &, bool userValues)> seed;
    std::function<QString(const FolderTree &)> file; // the settings file whose other content must survive
};
// gtest and ctest show the case by its name, not by its bytes.
void PrintTo(const Backend &b, std::ostream *out) {
    *out << b.name;
}

QString config(const FolderTree &tree) {
    return tree.path(QStringLiteral("config"));
}

const Backend backends[] = {
    {"keyfile",
     [](const FolderTree &t) { return keyFileTool(config(t) + QStringLiteral("/screencapture.ini")); },
     [](const FolderTree &t, bool user) {
         writeText(
             config(t) + QStringLiteral("/screencapture.ini"),
             user ? QStringLiteral("# mine\n[screencapture]\nlocation=~/Pictures\n"
                                   "location-screenshot=~/Pictures/Shots\nshow-thumbnail=true\nother=1\n")
                  : QStringLiteral("# mine\n[screencapture]\nother=1\n"));
     },
     [](const FolderTree &t) { return config(t) + QStringLiteral("/screencapture.ini"); }},
    {"spectacle", [](const FolderTree &t) { return spectacleTool(config(t), true); },
     [](const FolderTree &t, bool user) {
         writeText(
             config(t) + QStringLiteral("/spectaclerc"),
             user ? QStringLiteral("[General]\nlaunchAction=UseLastUsedCapturemode\nautoSaveImage=false\n\n"
                                   "[ImageSave]\n"
                                   "imageSaveLocation=file:///home/someone/Pictures/Screenshots/\n"
                                   "translatedScreenshotsFolder=Screenshots\n\n[GuiConfig]"
                                   "\nquitAfterSaveCopyExport=true\n")
                  : QStringLiteral("[General]\nlaunchAction=UseLastUsedCapturemode\n\n[GuiConfig]\n"
                                   "quitAfterSaveCopyExport=true\n"));
     },
     [](const FolderTree &t) { return config(t) + QStringLiteral("/spectaclerc"); }},
    {"spectacle-22",
     [](const FolderTree &t) { return spectacleTool(config(t), true, QStringLiteral("22.12.3")); },
     [](const FolderTree &t, bool user) {
         writeText(
             config(t) + QStringLiteral("/spectaclerc"),
             user ? QStringLiteral("[General]\nautoSaveImage=false\nonLaunchAction=UseLastUsedCapturemode\n\n"
                                   "[GuiConfig]\nquitAfterSaveCopyExport=true\n\n[Save]\n"
                                   "defaultSaveLocation=file:///home/someone/Pictures/\n"
                                   "saveFilenameFormat=Screenshot_%Y%M%D_%H%m%S\n")
                  : QStringLiteral("[General]\nonLaunchAction=UseLastUsedCapturemode\n\n[GuiConfig]\n"
                                   "quitAfterSaveCopyExport=true\n"));
     },
     [](const FolderTree &t) { return config(t) + QStringLiteral("/spectaclerc"); }},
    {"flameshot", [](const FolderTree &t) { return flameshotTool(config(t), true); },
     [](const FolderTree &t, bool user) {
         writeText(config(t) + QStringLiteral("/flameshot/flameshot.ini"),
                   user
                       ? QStringLiteral("[General]\ncontrastOpacity=188\nsavePath=/home/someone/Pictures\n"
                                        "savePathFixed=false\nshowStartupLaunchMessage=false\n\n[Shortcuts]\n"
                                        "TYPE_COPY=Ctrl+C\n")
                       : QStringLiteral("[General]\ncontrastOpacity=188\n\n[Shortcuts]\nTYPE_COPY=Ctrl+C\n"));
     },
     [](const FolderTree &t) { return config(t) + QStringLiteral("/flameshot/flameshot.ini"); }},
    {"xfce4-screenshooter", [](const FolderTree &t) { return xfceScreenshooterTool(config(t), true); },
     [](const FolderTree &t, bool user) {
         writeText(config(t) + QStringLiteral("/xfce4/xfce4-screenshooter"),
                   user ? QStringLiteral("app=ristretto\nlast_user=\n"
                                         "screenshot_dir=file:///home/someone/Pictures\naction=1\ndelay=0\n")
                        : QStringLiteral("app=ristretto\nlast_user=\naction=1\ndelay=0\n"));
     },
     [](const FolderTree &t) { return config(t) + QStringLiteral("/xfce4/xfce4-screenshooter"); }},
    {"gnome-screenshot",
     [](const FolderTree &t) { return gnomeScreenshotTool(t.path(QStringLiteral("schemas"))); },
     [](const FolderTree &t, bool user) {
         auto tool = gnomeScreenshotTool(t.path(QStringLiteral("schemas")));
         const QString key = QStringLiteral("auto-save-directory");
         ASSERT_TRUE(tool->write(
             {{key, user ? std::optional<QString>(QStringLiteral("~/Pictures/Shots")) : std::nullopt}}));
     },
     [](const FolderTree &) {
         return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/glib-2.0/settings/keyfile");
     }},
};

// GIO picks its GSettings backend once per process, when the first GSettings object is made, whichever suite
// of this binary makes it: the keyfile backend (under the tests' config folder) is chosen before any test
// runs.
const bool keyfileSettingsBackend = [] { return qputenv("GSETTINGS_BACKEND", "keyfile"); }();

class TakeoverTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // The GSettings keyfile backend, under the tests' own config folder; set before GIO picks a backend.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        if (std::string(GetParam().name) == "gnome-screenshot" && compiledGnomeSchema(tree).isEmpty())
            GTEST_SKIP() << "glib-compile-schemas is missing (package libglib2.0-bin)";
    }

    Inbox makeInbox(ReceptionStatus *status = nullptr) {
        std::vector<std::unique_ptr<ScreenshotTool>> tools;
        tools.push_back(GetParam().make(tree));
        return Inbox(defaults, std::move(tools), inbox, status);
    }
    std::optional<QString> location() const {
        auto tool = GetParam().make(tree);
        return tool->value(tool->keys().first());
    }
    QMap<QString, std::optional<QString>> values() const {
        auto tool = GetParam().make(tree);
        QMap<QString, std::optional<QString>> all;
        for (const QString &key : tool->keys())
            all.insert(key, tool->value(key));
        return all;
    }

    FolderTree tree;
    Defaults defaults;
    QString inbox = tree.path(QStringLiteral("data/Vormelic/Screenshots"));
};

} // namespace

TEST_P(TakeoverTest, ApplyRedirectsAndRestoreGivesBackExactly) {
    for (const bool userValues : {true, false}) {
        SCOPED_TRACE(userValues ? "user values" : "absent values");
        GetParam().seed(tree, userValues);
        const QString file = GetParam().file(tree);
        const QString before = readText(file);
        const auto userSettings = values();
        Inbox takeover = makeInbox();
        EXPECT_FALSE(takeover.isApplied());

        ASSERT_TRUE(takeover.apply());
        EXPECT_TRUE(QFileInfo(inbox).isDir());
        EXPECT_TRUE(takeover.isApplied());
        ASSERT_TRUE(location().has_value());
        EXPECT_EQ(takeover.tools().front()->locationPath(*location()), inbox);
        EXPECT_TRUE(defaults.contains(Inbox::savedSettingsKey));
        if (std::string(GetParam().name) == "gnome-screenshot") // written through the keyfile backend
            EXPECT_TRUE(readText(file).contains(QStringLiteral("auto-save-directory='") + inbox + u'\''))
                << readText(file).toStdString();

        ASSERT_TRUE(takeover.restore());
        EXPECT_FALSE(takeover.isApplied());
        EXPECT_EQ(values(), userSettings) << "absent keys stay absent, set ones come back as written";
        if (std::string(GetParam().name) != "gnome-screenshot")
            EXPECT_EQ(readText(file), before) << "every other line of the file is kept";
        EXPECT_FALSE(defaults.contains(Inbox::savedSettingsKey));
    }
}

TEST_P(TakeoverTest, SecondApplyKeepsTheUsersSavedValues) {
    GetParam().seed(tree, true);
    const auto userSettings = values();
    Inbox takeover = makeInbox();
    ASSERT_TRUE(takeover.apply());
    const QVariant record = defaults.value(Inbox::savedSettingsKey);
    ASSERT_TRUE(takeover.apply());
    EXPECT_EQ(defaults.value(Inbox::savedSettingsKey), record);
    ASSERT_TRUE(takeover.restore());
    EXPECT_EQ(values(), userSettings);
}

TEST_P(TakeoverTest, TheRecordLivesInItsOwnStoreAndOutlivesTheSettings) {
    GetParam().seed(tree, true);
    const auto userSettings = values();
    Defaults record;
    {
        // A record an earlier version left in the standard store moves into its own store.
        std::vector<std::unique_ptr<ScreenshotTool>> tools;
        tools.push_back(GetParam().make(tree));
        Inbox earlier(defaults, std::move(tools), inbox);
        ASSERT_TRUE(earlier.apply());
    }
    const QVariant saved = defaults.value(Inbox::savedSettingsKey);
    ASSERT_TRUE(saved.isValid());
    std::vector<std::unique_ptr<ScreenshotTool>> tools;
    tools.push_back(GetParam().make(tree));
    Inbox takeover(defaults, std::move(tools), inbox, nullptr, {}, &record);
    EXPECT_FALSE(defaults.contains(Inbox::savedSettingsKey));
    EXPECT_EQ(record.value(Inbox::savedSettingsKey), saved);

    defaults.clear(); // the settings store was lost
    ASSERT_TRUE(takeover.isApplied());
    ASSERT_TRUE(takeover.restore());
    EXPECT_EQ(values(), userSettings) << "the user's own location comes back";
    EXPECT_FALSE(record.contains(Inbox::savedSettingsKey));
}

TEST_P(TakeoverTest, RestoreWorksWhenTheInboxIsMissingOrIsAFile) {
    for (const bool replaceWithFile : {false, true}) {
        SCOPED_TRACE(replaceWithFile ? "inbox is a file" : "inbox deleted");
        GetParam().seed(tree, true);
        const auto userSettings = values();
        Inbox takeover = makeInbox();
        ASSERT_TRUE(takeover.apply());
        ASSERT_TRUE(QDir(inbox).removeRecursively());
        if (replaceWithFile)
            writeText(inbox, QStringLiteral("not a folder"));
        EXPECT_TRUE(takeover.isApplied());

        // An apply in between (a second start) must not save the inbox as the user's location either.
        takeover.apply();
        ASSERT_TRUE(takeover.restore());
        EXPECT_EQ(values(), userSettings);
        EXPECT_FALSE(defaults.contains(Inbox::savedSettingsKey));
        QFile::remove(inbox);
    }
}

TEST_P(TakeoverTest, LocationChangedElsewhereIsLeftAloneByRestore) {
    GetParam().seed(tree, false);
    Inbox takeover = makeInbox();
    ASSERT_TRUE(takeover.apply());
    auto tool = GetParam().make(tree);
    ASSERT_TRUE(tool->write({{tool->keys().first(), QStringLiteral("/somewhere/else")}}));
    EXPECT_FALSE(takeover.isApplied());
    ASSERT_TRUE(takeover.restore());
    EXPECT_EQ(location(), QStringLiteral("/somewhere/else"));
    EXPECT_TRUE(defaults.contains(Inbox::savedSettingsKey))
        << "the record stays until a restore finds it applied";
}

INSTANTIATE_TEST_SUITE_P(Backends, TakeoverTest, ::testing::ValuesIn(backends), [](const auto &info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(InboxTest, FolderIsUnderTheDataFolder) {
    EXPECT_EQ(Inbox::folderPath(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                       QStringLiteral("/Vormelic/Screenshots"));
    EXPECT_FALSE(QFileInfo::exists(Inbox::folderPath())) << "naming the folder creates nothing";
}

TEST(InboxTest, WithoutAnyPathNothingChangesAndTheStatusSaysSo) {
    FolderTree tree;
    Defaults defaults;
    ReceptionStatus status;
    std::vector<std::unique_ptr<ScreenshotTool>> tools;
    tools.push_back(spectacleTool(tree.path(QStringLiteral("config")), false));
    tools.push_back(flameshotTool(tree.path(QStringLiteral("config")), false));
    tools.push_back(xfceScreenshooterTool(tree.path(QStringLiteral("config")), false));
    tools.push_back(gnomeScreenshotTool(tree.make(QStringLiteral("no-schemas"))));
    Inbox takeover(defaults, std::move(tools), tree.path(QStringLiteral("inbox")), &status);
    EXPECT_FALSE(takeover.canTakeOver());
    EXPECT_FALSE(takeover.apply());
    EXPECT_FALSE(takeover.takesOver());
    EXPECT_EQ(status.systemCaptureNote(), Inbox::unavailableText());
    EXPECT_EQ(takeover.note(false), Inbox::unavailableText());
    status.received(QStringLiteral("Folder"), QDateTime::currentDateTime());
    EXPECT_EQ(status.systemCaptureNote(), Inbox::unavailableText()) << "an arrival does not clear it";
    EXPECT_FALSE(defaults.contains(Inbox::savedSettingsKey));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("config/spectaclerc"))));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("config/flameshot"))));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("config/xfce4"))));
    EXPECT_TRUE(takeover.restore());
}

TEST(InboxTest, ASettingsFileAloneIsNoInstalledTool) {
    FolderTree tree;
    Defaults defaults;
    const QString config = tree.path(QStringLiteral("config"));
    writeText(config + QStringLiteral("/spectaclerc"), QStringLiteral("[General]\nautoSaveImage=false\n"));
    writeText(config + QStringLiteral("/flameshot/flameshot.ini"),
              QStringLiteral("[General]\nsavePath=/x\n"));
    std::vector<std::unique_ptr<ScreenshotTool>> tools;
    tools.push_back(spectacleTool(config, false));
    tools.push_back(flameshotTool(config, false));
    Inbox takeover(defaults, std::move(tools), tree.path(QStringLiteral("inbox")));
    EXPECT_FALSE(takeover.canTakeOver());
    EXPECT_FALSE(takeover.apply());
    EXPECT_EQ(readText(config + QStringLiteral("/spectaclerc")),
              QStringLiteral("[General]\nautoSaveImage=false\n"));
}

TEST(InboxTest, GnomeShellFolderIsReadWithNothingToRestore) {
    FolderTree tree;
    Defaults defaults;
    ReceptionStatus status;
    const QString shell = tree.path(QStringLiteral("home/Pictures/Screenshots"));
    Inbox takeover(defaults, {}, tree.path(QStringLiteral("inbox")), &status, shell);
    EXPECT_TRUE(takeover.canTakeOver());
    EXPECT_EQ(takeover.note(false), std::nullopt);
    ASSERT_TRUE(takeover.apply());
    EXPECT_TRUE(QFileInfo(shell).isDir())
        << "made now, so that it can be watched before the first screenshot";
    EXPECT_TRUE(takeover.takesOver());
    EXPECT_FALSE(takeover.isApplied()) << "nothing is redirected";
    EXPECT_EQ(takeover.note(true), Inbox::readingText(shell));
    EXPECT_EQ(status.systemCaptureNote(), std::nullopt);
    EXPECT_FALSE(defaults.contains(Inbox::savedSettingsKey));
    EXPECT_TRUE(takeover.restore());
}

TEST(InboxTest, TakeoverTextsInThreeLanguages) {
    EXPECT_EQ(
        Inbox::unavailableText(),
        QStringLiteral("System screenshots can’t be redirected on this desktop. Add its screenshot folder "
                       "as a watched folder instead."));
    EXPECT_EQ(Inbox::readingText(QStringLiteral("/home/a/Pictures/Screenshots")),
              QStringLiteral("System screenshots are read from /home/a/Pictures/Screenshots."));
    {
        LanguageScope spanish(QStringLiteral("es-ES"));
        EXPECT_EQ(
            Inbox::unavailableText(),
            QStringLiteral("Las capturas del sistema no se pueden redirigir en este escritorio. Añade su "
                           "carpeta de capturas como carpeta vigilada."));
        EXPECT_EQ(Inbox::readingText(QStringLiteral("/p")),
                  QStringLiteral("Las capturas del sistema se leen de /p."));
    }
    LanguageScope chinese(QStringLiteral("zh-Hans"));
    EXPECT_EQ(Inbox::unavailableText(),
              QStringLiteral("此桌面无法转存系统截图，请将其截图文件夹添加为监视文件夹。"));
    EXPECT_EQ(Inbox::readingText(QStringLiteral("/p")), QStringLiteral("系统截图从 /p 读取。"));
}

TEST(InboxTest, LocationsNamingTheInboxInOtherFormsCount) {
    FolderTree tree;
    Defaults defaults;
    const QString file = tree.path(QStringLiteral("screencapture.ini"));
    const QString home = QDir::homePath();
    const QString inbox = home + QStringLiteral("/.local/share/Vormelic/Screenshots");
    const struct {
        QString location;
        bool applied;
    } table[] = {
        {inbox, true},
        {inbox + u'/', true},
        {QStringLiteral("~/.local/share/Vormelic/Screenshots"), true},
        {home + QStringLiteral("/.local/share/./Vormelic/x/../Screenshots"), true},
        {QUrl::fromLocalFile(inbox).toString(), true},
        {QStringLiteral("~/Pictures"), false},
        {QStringLiteral(".local/share/Vormelic/Screenshots"), false},
        {QString(), false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.location.toStdString());
        writeText(file, QStringLiteral("[screencapture]\nlocation=") + row.location + u'\n');
        std::vector<std::unique_ptr<ScreenshotTool>> tools;
        tools.push_back(keyFileTool(file));
        EXPECT_EQ(Inbox(defaults, std::move(tools), inbox).isApplied(), row.applied);
    }
}

TEST(InboxTest, FlameshotPathWithACommaIsQuotedAndReadBack) {
    FolderTree tree;
    Defaults defaults;
    const QString inbox = tree.path(QStringLiteral("odd, \"name\"/Screenshots"));
    std::vector<std::unique_ptr<ScreenshotTool>> tools;
    tools.push_back(flameshotTool(tree.path(QStringLiteral("config")), true));
    Inbox takeover(defaults, std::move(tools), inbox);
    ASSERT_TRUE(takeover.apply());
    const QString text = readText(tree.path(QStringLiteral("config/flameshot/flameshot.ini")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("savePath=\"") + tree.path(QStringLiteral("odd, \\\"name\\\"/"))))
        << text.toStdString();
    EXPECT_TRUE(takeover.isApplied());
    ASSERT_TRUE(takeover.restore());
    EXPECT_EQ(readText(tree.path(QStringLiteral("config/flameshot/flameshot.ini"))), QString());
}

TEST(IniFileTest, EditsOnlyTheLinesItChanges) {
    const QString original = QStringLiteral("top=1\n; comment\n[A]\nx = 1\n\n[B]\ny=2\n# end\n");
    IniFile ini = IniFile::fromText(original);
    EXPECT_EQ(ini.value(QString(), QStringLiteral("top")), QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("A"), QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("A"), QStringLiteral("y")), std::nullopt);
    ini.setValue(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("9"));
    ini.setValue(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3"));
    ini.setValue(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4"));
    EXPECT_EQ(ini.text(),
              QStringLiteral("top=1\n; comment\n[A]\nx = 9\nz=3\n\n[B]\ny=2\n# end\n\n[C]\nw=4\n"));
    ini.remove(QStringLiteral("C"), QStringLiteral("w"));
    ini.remove(QStringLiteral("A"), QStringLiteral("z"));
    ini.setValue(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"));
    EXPECT_EQ(ini.text(), original);
    ini.remove(QStringLiteral("B"), QStringLiteral("y")); // the comment keeps the group
    EXPECT_TRUE(ini.text().contains(QStringLiteral("[B]\n# end")));
}

TEST(IniFileTest, SavesAtomicallyAndAMissingFileIsEmpty) {
    FolderTree tree;
    const QString path = tree.path(QStringLiteral("deep/folder/tool.ini"));
    Result<IniFile> ini = IniFile::load(path);
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini.value().text(), QString());
    ini.value().setValue(QStringLiteral("G"), QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(ini.value().save(path));
    EXPECT_EQ(readText(path), QStringLiteral("[G]\nk=v\n"));
    EXPECT_EQ(QDir(tree.path(QStringLiteral("deep/folder"))).entryList(QDir::Files),
              QStringList{QStringLiteral("tool.ini")});
}
