#include "ShortcutSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ShortcutSession, EachSessionGetsItsBackend) {
    struct Case {
        const char *name;
        SessionFacts facts;
        ShortcutBackend backend;
    };
    const Case cases[] = {
        {"Xfce on X11", {"xcb", "x11", false, "XFCE", false, false, false}, ShortcutBackend::x11Grabs},
        {"GNOME on X11", {"xcb", "x11", false, "GNOME", false, true, false}, ShortcutBackend::x11Grabs},
        {"Plasma on X11", {"xcb", "x11", false, "KDE", false, false, true}, ShortcutBackend::x11Grabs},
        {"GNOME on Wayland",
         {"xcb", "wayland", true, "GNOME", false, true, false},
         ShortcutBackend::gnomeKeybindings},
        {"Ubuntu's GNOME on Wayland",
         {"xcb", "wayland", true, "ubuntu:GNOME", false, true, false},
         ShortcutBackend::gnomeKeybindings},
        {"GNOME on Wayland without the daemon's schemas",
         {"xcb", "wayland", true, "GNOME", false, false, false},
         ShortcutBackend::none},
        {"GNOME without an X display",
         {"offscreen", "x11", false, "GNOME", false, true, false},
         ShortcutBackend::gnomeKeybindings},
        {"Plasma on Wayland",
         {"xcb", "wayland", true, "KDE", false, false, true},
         ShortcutBackend::kdeGlobalAccel},
        {"Plasma on Wayland, service not running",
         {"xcb", "wayland", true, "KDE", false, false, false},
         ShortcutBackend::none},
        {"sway",
         {"xcb", "wayland", true, "sway", true, false, false},
         ShortcutBackend::compositorConfiguration},
        {"sway without XDG_CURRENT_DESKTOP",
         {"xcb", "", true, "", true, false, false},
         ShortcutBackend::compositorConfiguration},
        {"another Wayland compositor",
         {"xcb", "wayland", true, "Hyprland", false, false, false},
         ShortcutBackend::none},
        {"WAYLAND_DISPLAY alone marks Wayland",
         {"xcb", "", true, "XFCE", false, false, false},
         ShortcutBackend::none},
        {"no display at all", {"offscreen", "", false, "", false, false, false}, ShortcutBackend::none},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(chooseShortcutBackend(c.facts), c.backend) << c.name;
        EXPECT_EQ(shortcutBackendReason(c.backend, c.facts).isEmpty(), c.backend == ShortcutBackend::x11Grabs)
            << c.name;
    }
}

TEST(ShortcutSession, OnlyTheSessionsOwnDesktopIsAskedWhoHoldsACombination) {
    // A machine may have several desktops installed: Xfce's system-wide shortcuts bind Ctrl+Alt+T even in a
    // Plasma session, where they bind nothing.
    const struct {
        const char *currentDesktop;
        ShortcutHolderSource source;
    } cases[] = {
        {"KDE", ShortcutHolderSource::kde},     {"XFCE", ShortcutHolderSource::xfce},
        {"GNOME", ShortcutHolderSource::gnome}, {"ubuntu:GNOME", ShortcutHolderSource::gnome},
        {"kde", ShortcutHolderSource::kde},     {"", ShortcutHolderSource::none},
        {"sway", ShortcutHolderSource::none},   {"X-Cinnamon", ShortcutHolderSource::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shortcutHolderSource(QString::fromLatin1(c.currentDesktop)), c.source) << c.currentDesktop;
}

TEST(ShortcutSession, ProgramCommandIsTheNameOnlyWhenPathFindsThisVeryProgram) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("vormelic"));
    const QString other = dir.filePath(QStringLiteral("other/vormelic"));
    const QString spaced = dir.filePath(QStringLiteral("my apps/vormelic"));
    QDir(dir.path()).mkpath(QStringLiteral("other"));
    QDir(dir.path()).mkpath(QStringLiteral("my apps"));
    for (const QString &file : {program, other, spaced}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(program, link));
    EXPECT_EQ(programCommand(program, program), QStringLiteral("vormelic"));
    EXPECT_EQ(programCommand(program, link), QStringLiteral("vormelic")) << "a link to this program";
    EXPECT_EQ(programCommand(program, other), program) << "PATH finds another copy";
    EXPECT_EQ(programCommand(program, QString()), program);
    EXPECT_EQ(programCommand(spaced, QString()), u'\'' + spaced + u'\'');
    EXPECT_EQ(programCommand(QStringLiteral("/opt/it's/vormelic"), QString()),
              QStringLiteral("'/opt/it'\\''s/vormelic'"));
}

TEST(ShortcutSession, ACompositorConfigurationGetsTheLineToAdd) {
    UnavailableGlobalHotKeys hotKeys(QStringLiteral("sway gives programs no global shortcuts"),
                                     QStringLiteral("vormelic"));
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    auto shelf = hotKeys.registerKey({'t', ctrlAlt}, {QStringLiteral("toggle-shelf"), {}}, {});
    auto copy = hotKeys.registerKey({'c', ctrlAlt}, {QStringLiteral("copy-latest"), {}}, {});
    EXPECT_FALSE(shelf->isRegistered());
    EXPECT_EQ(shelf->problem(), HotKeyProblem::unavailable);
    EXPECT_EQ(shelf->configurationLine(), QStringLiteral("bindsym Ctrl+Alt+t exec vormelic --toggle-shelf"));
    EXPECT_EQ(copy->configurationLine(), QStringLiteral("bindsym Ctrl+Alt+c exec vormelic --copy-latest"));

    UnavailableGlobalHotKeys nowhere(QStringLiteral("no display"));
    EXPECT_TRUE(nowhere.registerKey({'t', ctrlAlt}, {QStringLiteral("toggle-shelf"), {}}, {})
                    ->configurationLine()
                    .isEmpty());
}

} // namespace
