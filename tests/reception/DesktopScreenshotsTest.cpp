/*
 * Checks how facts about a session, held in a DesktopProbe, become a desktop kind, an ordered list
 * of screenshot tools and the folder GNOME Shell saves into. Most tests fill the probe by hand
 * over a scratch folder tree, so the outcome does not depend on the machine's own desktop; the
 * last one calls DesktopProbe::current() and steers it through a user-dirs.dirs file it writes and
 * removes. The folder is joined from two parts tested here: the pictures folder, or home when
 * there is none, and a name looked up in gettext catalogues. Compiled schemas and catalogues come
 * from external programs, and a test is skipped when its program cannot do the job.
 */
#include "DesktopScreenshots.h"
#include "ReceptionFixture.h"

#include <QProcess>

// Which screenshot path each desktop really uses, told by its environment, its processes and its programs.

namespace {

DesktopProbe probe(const FolderTree &tree, QStringList desktops, QStringList running, QStringList programs) {
    DesktopProbe p;
    p.desktops = std::move(desktops);
    p.running = std::move(running);
    // The list is captured by value because the probe keeps this function after the call has
    // returned; a reference to the parameter would dangle.
    p.installed = [programs](const QString &program) { return programs.contains(program); };
    p.configFolder = tree.path(QStringLiteral("config"));
    p.homeFolder = tree.path(QStringLiteral("home"));
    p.picturesFolder = tree.path(QStringLiteral("home/Pictures"));
    p.schemaFolder = tree.path(QStringLiteral("no-schemas")); // gnome-screenshot's schema is not installed
    // The tests install no English catalogue, so with this locale the folder name stays the
    // untranslated "Screenshots".
    p.messageLocales = {QStringLiteral("en_US.UTF-8")};
    p.localeFolder = tree.path(QStringLiteral("locale"));
    return p;
}

// Keeps the order of the tools, so comparing the result checks their ranking as well as which ones
// are present.
QStringList ids(const std::vector<std::unique_ptr<ScreenshotTool>> &tools) {
    QStringList names;
    for (const auto &tool : tools)
        names << tool->id();
    return names;
}

} // namespace

TEST(DesktopScreenshotsTest, EachDesktopTakesOverItsOwnPath) {
    FolderTree tree;
    tree.make(QStringLiteral("no-schemas"));
    // Rows using this list show what is left out: Plasma is expected to yield spectacle and
    // flameshot but not Xfce's tool, Xfce the reverse, and neither yields gnome-screenshot.
    const QStringList all{QStringLiteral("spectacle"), QStringLiteral("flameshot"),
                          QStringLiteral("xfce4-screenshooter"), QStringLiteral("gnome-screenshot")};
    const QString shellFolder = tree.path(QStringLiteral("home/Pictures/Screenshots"));
    // Each row gives the session's desktop names, its running processes and its installed
    // programs, then the expected results. The names outweigh the processes: {"KDE"} with
    // gnome-shell running is still Plasma, and {"GNOME"} with an empty process list is still GNOME
    // Shell. Yet the name GNOME alone does not decide: {"Budgie", "GNOME"} counts as other.
    const struct {
        const char *name;
        QStringList desktops;
        QStringList running;
        QStringList programs;
        DesktopKind kind;
        QStringList tools;
        // True in exactly the rows that expect gnomeShell; the others expect an empty folder,
        // meaning there is no Shell folder to read.
        bool readsShellFolder;
    } table[] = {
        {"GNOME Shell, no tools",
         {"ubuntu", "GNOME"},
         {"gnome-shell", "gnome-session-b"},
         {},
         DesktopKind::gnomeShell,
         {},
         true},
        {"GNOME Shell with Flameshot",
         {"GNOME"},
         {"gnome-shell"},
         {"flameshot"},
         DesktopKind::gnomeShell,
         {"flameshot"},
         true},
        {"Plasma named while the same user's GNOME Shell runs in another session",
         {"KDE"},
         {"gnome-shell", "plasmashell"},
         {"spectacle"},
         DesktopKind::plasma,
         {"spectacle"},
         false},
        {"Xfce named while the same user's GNOME Shell runs in another session",
         {"XFCE"},
         {"gnome-shell", "xfce4-session"},
         {"xfce4-screenshooter"},
         DesktopKind::xfce,
         {"xfce4-screenshooter"},
         false},
        {"GNOME named, process list unknown", {"GNOME"}, {}, {}, DesktopKind::gnomeShell, {}, true},
        {"GNOME named, its shell out of sight (a sandbox)",
         {"GNOME"},
         {"bwrap", "vormelic"},
         {},
         DesktopKind::gnomeShell,
         {},
         true},
        {"Budgie wears GNOME's name",
         {"Budgie", "GNOME"},
         {"budgie-panel"},
         {"flameshot"},
         DesktopKind::other,
         {"flameshot"},
         false},
        {"GNOME Flashback is no GNOME Shell",
         {"GNOME-Flashback", "GNOME"},
         {"gnome-flashback"},
         {},
         DesktopKind::other,
         {},
         false},
        {"Plasma with Spectacle",
         {"KDE"},
         {"plasmashell"},
         all,
         DesktopKind::plasma,
         {"spectacle", "flameshot"},
         false},
        {"Plasma without Spectacle", {"KDE"}, {"plasmashell"}, {}, DesktopKind::plasma, {}, false},
        {"Xfce",
         {"XFCE"},
         {"xfce4-session"},
         all,
         DesktopKind::xfce,
         {"xfce4-screenshooter", "flameshot"},
         false},
        {"Openbox with Flameshot", {}, {"openbox"}, {"flameshot"}, DesktopKind::other, {"flameshot"}, false},
        {"nothing at all", {}, {"openbox"}, {}, DesktopKind::other, {}, false},
    };
    for (const auto &row : table) {
        // The expectations below do not stop the loop, so the row's name is what tells one failure
        // from another.
        SCOPED_TRACE(row.name);
        const DesktopProbe p = probe(tree, row.desktops, row.running, row.programs);
        EXPECT_EQ(detectDesktop(p), row.kind);
        // Order counts here: the desktop's own tool comes before flameshot.
        EXPECT_EQ(ids(desktopScreenshotTools(p)), row.tools);
        EXPECT_EQ(desktopScreenshotFolder(p), row.readsShellFolder ? shellFolder : QString());
    }
}

TEST(DesktopScreenshotsTest, GnomeScreenshotCountsOnlyWhenInstalled) {
    FolderTree tree;
    // The schema alone (GNOME Shell ships it) is not the program.
    const QString schemas = tree.make(QStringLiteral("schemas"));
    // glib-compile-schemas picks up only files whose names end in .gschema.xml, so the suffix
    // matters.
    QFile xml(schemas + QStringLiteral("/org.gnome.gnome-screenshot.gschema.xml"));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(
        "<schemalist><schema id=\"org.gnome.gnome-screenshot\" path=\"/org/gnome/gnome-screenshot/\">"
        "<key name=\"auto-save-directory\" type=\"s\"><default>''</default></key></schema></schemalist>\n");
    // Closing flushes the buffered text to disk. The file object lives until the test ends, so
    // without this the compiler could read an empty or partial file.
    xml.close();
    // The compiled result lands in the same folder, which is why the probe's schemaFolder points
    // there. A program that cannot be started gives -2, so it also ends in the skip.
    if (QProcess::execute(QStringLiteral("glib-compile-schemas"), {schemas}) != 0)
        GTEST_SKIP() << "glib-compile-schemas is missing (package libglib2.0-bin)";
    DesktopProbe p = probe(tree, {QStringLiteral("MATE")}, {QStringLiteral("marco")}, {});
    p.schemaFolder = schemas;
    EXPECT_EQ(ids(desktopScreenshotTools(p)), QStringList());
    // Nothing but this answer changes between the two expectations, so the tool's appearance is
    // due to the program being installed.
    p.installed = [](const QString &program) { return program == QLatin1String("gnome-screenshot"); };
    EXPECT_EQ(ids(desktopScreenshotTools(p)), QStringList{QStringLiteral("gnome-screenshot")});
}

namespace {

// Compiles a one-message catalogue of GNOME Shell's domain for a locale folder name, as the distribution
// installs it.
bool installCatalogue(const FolderTree &tree, const QString &locale, const QString &message,
                      const QString &translation) {
    // gettext's layout: locale folder, language, LC_MESSAGES, then the domain's .mo file. The
    // "locale" part must match the localeFolder that probe() sets.
    const QString folder = tree.make(QStringLiteral("locale/") + locale + QStringLiteral("/LC_MESSAGES"));
    // One source file serves all languages: each call truncates and rewrites it, and only the
    // compiled .mo stays per language.
    const QString po = tree.path(QStringLiteral("gnome-shell.po"));
    QFile file(po);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The header declares UTF-8, which the accented and Chinese translations need. The other two
    // entries are decoys: a lookup that ignored the msgctxt would return "wrong context" for
    // "Screenshots".
    file.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
               "msgid \"Take Screenshot\"\nmsgstr \"x\"\n\n"
               "msgctxt \"folder\"\nmsgid \"Screenshots\"\nmsgstr \"wrong context\"\n\n");
    file.write("msgid \"" + message.toUtf8() + "\"\nmsgstr \"" + translation.toUtf8() + "\"\n");
    // msgfmt is a separate process, so the text must be on disk before it starts.
    file.close();
    return QProcess::execute(QStringLiteral("msgfmt"),
                             {QStringLiteral("-o"), folder + QStringLiteral("/gnome-shell.mo"), po}) == 0;
}

} // namespace

TEST(DesktopScreenshotsTest, ShellFolderNameComesFromGnomeShellsCatalogue) {
    FolderTree tree;
    // The first call doubles as the check for msgfmt. Once it has succeeded, a later failure is a
    // real error, hence the assertions.
    if (!installCatalogue(tree, QStringLiteral("de"), QStringLiteral("Screenshots"),
                          QStringLiteral("Bildschirmfotos")))
        GTEST_SKIP() << "msgfmt is missing (package gettext)";
    ASSERT_TRUE(installCatalogue(tree, QStringLiteral("pt_BR"), QStringLiteral("Screenshots"),
                                 QStringLiteral("Capturas de tela")));
    ASSERT_TRUE(installCatalogue(tree, QStringLiteral("zh_CN"), QStringLiteral("Screenshots"),
                                 QStringLiteral("截图")));
    // A catalogue without the message: gettext goes on to the next language.
    ASSERT_TRUE(installCatalogue(tree, QStringLiteral("fr"), QStringLiteral("Screencast"),
                                 QStringLiteral("Vidéo d’écran")));
    DesktopProbe p = probe(tree, {QStringLiteral("GNOME")}, {QStringLiteral("gnome-shell")}, {});
    const QString pictures = tree.path(QStringLiteral("home/Pictures"));
    // A locale is tried in full and then by language: de_AT.utf8@euro loses its charset and
    // modifier, finds no de_AT folder and ends at de. pt_PT falls back to pt, not to pt_BR, so the
    // name stays untranslated. With fr_FR then de, the French catalogue lacks the message and the
    // German one answers.
    const struct {
        QStringList locales;
        QString name;
    } table[] = {
        {{QStringLiteral("de_DE.UTF-8")}, QStringLiteral("Bildschirmfotos")},
        {{QStringLiteral("de_AT.utf8@euro")}, QStringLiteral("Bildschirmfotos")},
        {{QStringLiteral("pt_BR.UTF-8")}, QStringLiteral("Capturas de tela")},
        {{QStringLiteral("pt_PT.UTF-8")}, QStringLiteral("Screenshots")}, // only Brazil's catalogue here
        {{QStringLiteral("zh_CN.UTF-8")}, QStringLiteral("截图")},
        {{QStringLiteral("fr_FR.UTF-8"), QStringLiteral("de")}, QStringLiteral("Bildschirmfotos")},
        {{QStringLiteral("es_ES.UTF-8")}, QStringLiteral("Screenshots")}, // no catalogue at all
        {{}, QStringLiteral("Screenshots")},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.locales.join(u':').toStdString());
        p.messageLocales = row.locales;
        EXPECT_EQ(gnomeShellFolderName(p), row.name);
        EXPECT_EQ(gnomeShellScreenshotFolder(p), pictures + u'/' + row.name);
    }
    // Nothing guessed from folders that happen to exist: the Shell saves where its catalogue says.
    tree.make(QStringLiteral("home/Pictures/Screenshots"));
    p.messageLocales = {QStringLiteral("de_DE.UTF-8")};
    EXPECT_EQ(gnomeShellScreenshotFolder(p), pictures + QStringLiteral("/Bildschirmfotos"));
    // Without a pictures folder the Shell saves under the home folder.
    p.picturesFolder.clear();
    // Only the parent folder changes; the translated name is kept.
    EXPECT_EQ(gnomeShellScreenshotFolder(p), tree.path(QStringLiteral("home/Bildschirmfotos")));
}

// The first non-empty of LC_ALL, LC_MESSAGES and LANG gives the locale. Unless that is C or
// nothing is set, a non-empty LANGUAGE then replaces it with its own list, which ends at a C
// entry: "de:C:fr" gives just de.
TEST(DesktopScreenshotsTest, MessageLocalesFollowGettext) {
    const struct {
        const char *language, *lcAll, *lcMessages, *lang;
        QStringList locales;
    } table[] = {
        {"", "", "", "de_DE.UTF-8", {QStringLiteral("de_DE.UTF-8")}},
        {"", "", "es_ES.UTF-8", "de_DE.UTF-8", {QStringLiteral("es_ES.UTF-8")}},
        {"", "fr_FR.UTF-8", "es_ES.UTF-8", "de_DE.UTF-8", {QStringLiteral("fr_FR.UTF-8")}},
        {"pt_BR:de", "", "", "de_DE.UTF-8", {QStringLiteral("pt_BR"), QStringLiteral("de")}},
        {"de:C:fr", "", "", "de_DE.UTF-8", {QStringLiteral("de")}},
        {"de", "", "", "C", {}}, // the C locale translates nothing, LANGUAGE or not
        {"de", "C", "", "de_DE.UTF-8", {}},
        {"", "", "", "", {}},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(std::string(row.language) + "|" + row.lcAll + "|" + row.lcMessages + "|" + row.lang);
        EXPECT_EQ(gettextLocales(QString::fromLatin1(row.language), QString::fromLatin1(row.lcAll),
                                 QString::fromLatin1(row.lcMessages), QString::fromLatin1(row.lang)),
                  row.locales);
    }
}

TEST(DesktopScreenshotsTest, PicturesFolderIsGlibsAndHomeWithoutUserDirs) {
    // GLib reads user-dirs.dirs from the configuration folder, which the tests point at a scratch folder.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString home = QDir::homePath();
    // The test writes into the configuration folder, so it runs only where the environment names
    // one explicitly.
    if (config.isEmpty() || !qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        GTEST_SKIP() << "needs the scratch HOME and XDG folders of scripts/test";
    const QString userDirs = config + QStringLiteral("/user-dirs.dirs");
    // Must come before the cleanup object exists: a file already there would otherwise be
    // overwritten and then deleted.
    ASSERT_FALSE(QFileInfo::exists(userDirs)) << "left over from elsewhere";
    // A destructor does this so that it also happens when an assertion leaves the test early. The
    // file goes first, so that the GLib lookup after it finds none.
    struct Cleanup {
        QString path;
        ~Cleanup() {
            QFile::remove(path);
            glibPicturesFolder(); // forget it again
        }
    } cleanup{userDirs};
    // The file closes when the lambda returns, so the text is on disk before the next lookup.
    // ASSERT_TRUE requires a function returning void, as this one does.
    const auto write = [&userDirs](const QByteArray &text) {
        QDir().mkpath(QFileInfo(userDirs).absolutePath());
        QFile file(userDirs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // A new probe per call picks up the file as last written. Clearing the locales fixes the name
    // at "Screenshots" whatever language the machine uses.
    const auto shellFolder = [] {
        DesktopProbe p = DesktopProbe::current();
        p.messageLocales.clear();
        return gnomeShellScreenshotFolder(p);
    };

    // $HOME is expanded, and the desktop entry ahead of the pictures entry must not be mistaken
    // for it.
    write("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
          "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(DesktopProbe::current().picturesFolder, home + QStringLiteral("/Bilder"));
    EXPECT_EQ(shellFolder(), home + QStringLiteral("/Bilder/Screenshots"));

    // An absolute path outside home is taken as it stands, less its trailing slash.
    write("XDG_PICTURES_DIR=\"/srv/shared/Fotos/\"\n");
    EXPECT_EQ(DesktopProbe::current().picturesFolder, QStringLiteral("/srv/shared/Fotos"));

    write("XDG_PICTURES_DIR=\"$HOME/\"\n"); // switched off: the home folder itself
    EXPECT_EQ(shellFolder(), home + QStringLiteral("/Screenshots"));

    // Unlike the case above, the pictures folder is now empty rather than home, yet both lead to
    // the same Shell folder.
    ASSERT_TRUE(QFile::remove(userDirs)); // none at all: GNOME saves under the home folder
    EXPECT_EQ(DesktopProbe::current().picturesFolder, QString());
    EXPECT_EQ(shellFolder(), home + QStringLiteral("/Screenshots"));
}
