#include "DesktopScreenshots.h"
#include "ReceptionFixture.h"

#include <QProcess>

// Which screenshot path each desktop really uses, told by its environment, its processes and its programs.

namespace {

DesktopProbe probe(const FolderTree &tree, QStringList desktops, QStringList running, QStringList programs) {
    DesktopProbe p;
    p.desktops = std::move(desktops);
    p.running = std::move(running);
    p.installed = [programs](const QString &program) { return programs.contains(program); };
    p.configFolder = tree.path(QStringLiteral("config"));
    p.homeFolder = tree.path(QStringLiteral("home"));
    p.picturesFolder = tree.path(QStringLiteral("home/Pictures"));
    p.schemaFolder = tree.path(QStringLiteral("no-schemas")); // gnome-screenshot's schema is not installed
    p.language = QStringLiteral("en_US.UTF-8");
    return p;
}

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
    const QStringList all{QStringLiteral("spectacle"), QStringLiteral("flameshot"),
                          QStringLiteral("xfce4-screenshooter"), QStringLiteral("gnome-screenshot")};
    const QString shellFolder = tree.path(QStringLiteral("home/Pictures/Screenshots"));
    const struct {
        const char *name;
        QStringList desktops;
        QStringList running;
        QStringList programs;
        DesktopKind kind;
        QStringList tools;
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
        SCOPED_TRACE(row.name);
        const DesktopProbe p = probe(tree, row.desktops, row.running, row.programs);
        EXPECT_EQ(detectDesktop(p), row.kind);
        EXPECT_EQ(ids(desktopScreenshotTools(p)), row.tools);
        EXPECT_EQ(desktopScreenshotFolder(p), row.readsShellFolder ? shellFolder : QString());
    }
}

TEST(DesktopScreenshotsTest, GnomeScreenshotCountsOnlyWhenInstalled) {
    FolderTree tree;
    // The schema alone (GNOME Shell ships it) is not the program.
    const QString schemas = tree.make(QStringLiteral("schemas"));
    QFile xml(schemas + QStringLiteral("/org.gnome.gnome-screenshot.gschema.xml"));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(
        "<schemalist><schema id=\"org.gnome.gnome-screenshot\" path=\"/org/gnome/gnome-screenshot/\">"
        "<key name=\"auto-save-directory\" type=\"s\"><default>''</default></key></schema></schemalist>\n");
    xml.close();
    if (QProcess::execute(QStringLiteral("glib-compile-schemas"), {schemas}) != 0)
        GTEST_SKIP() << "glib-compile-schemas is missing (package libglib2.0-bin)";
    DesktopProbe p = probe(tree, {QStringLiteral("MATE")}, {QStringLiteral("marco")}, {});
    p.schemaFolder = schemas;
    EXPECT_EQ(ids(desktopScreenshotTools(p)), QStringList());
    p.installed = [](const QString &program) { return program == QLatin1String("gnome-screenshot"); };
    EXPECT_EQ(ids(desktopScreenshotTools(p)), QStringList{QStringLiteral("gnome-screenshot")});
}

TEST(DesktopScreenshotsTest, ShellFolderIsNamedInTheDesktopsLanguage) {
    FolderTree tree;
    DesktopProbe p = probe(tree, {QStringLiteral("GNOME")}, {QStringLiteral("gnome-shell")}, {});
    const QString pictures = tree.path(QStringLiteral("home/Pictures"));
    p.language = QStringLiteral("es_ES.UTF-8");
    EXPECT_EQ(gnomeShellScreenshotFolder(p), pictures + QStringLiteral("/Capturas de pantalla"));
    p.language = QStringLiteral("zh_CN.UTF-8");
    EXPECT_EQ(gnomeShellScreenshotFolder(p), pictures + QStringLiteral("/截图"));
    // A folder of a known name that exists wins over the guess (the session's language changed since).
    tree.make(QStringLiteral("home/Pictures/Screenshots"));
    EXPECT_EQ(gnomeShellScreenshotFolder(p), pictures + QStringLiteral("/Screenshots"));
    EXPECT_EQ(offeredScreenshotFolder(p), pictures + QStringLiteral("/Screenshots"));
    // Without a Pictures folder the Shell saves under the home folder.
    p.picturesFolder.clear();
    p.language = QStringLiteral("en_GB.UTF-8");
    EXPECT_EQ(gnomeShellScreenshotFolder(p), tree.path(QStringLiteral("home/Screenshots")));
    EXPECT_EQ(offeredScreenshotFolder(p), QString());
}
