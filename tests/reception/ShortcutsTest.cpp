#include "Shortcuts.h"
#include "ClipboardImageReceiver.h"
#include "ReceptionFixture.h"
#include "ScreenshotWatcher.h"

TEST(ShortcutsTest, CasesAndRawValuesInOrder) {
    QStringList shelf;
    for (const ShelfShortcut s : allShelfShortcuts())
        shelf << rawValue(s);
    EXPECT_EQ(shelf, (QStringList{"t", "s", "p"}));
    QStringList copy;
    for (const CopyLatestShortcut s : allCopyLatestShortcuts())
        copy << rawValue(s);
    EXPECT_EQ(copy, (QStringList{"c", "v", "l", "off"}));

    for (const ShelfShortcut s : allShelfShortcuts())
        EXPECT_EQ(shelfShortcutFromRaw(rawValue(s)), s);
    for (const CopyLatestShortcut s : allCopyLatestShortcuts())
        EXPECT_EQ(copyLatestShortcutFromRaw(rawValue(s)), s);
    for (const QString raw : {"", "T", "x", "off", " t"})
        EXPECT_FALSE(shelfShortcutFromRaw(raw).has_value()) << raw.toStdString();
    for (const QString raw : {"", "C", "t", "Off", "none"})
        EXPECT_FALSE(copyLatestShortcutFromRaw(raw).has_value()) << raw.toStdString();
}

TEST(ShortcutsTest, TitlesUseLinuxKeyNamesAndTranslateOff) {
    const struct {
        const char *language;
        const char *off;
    } languages[] = {{"en-US", "Off"}, {"es-ES", "Desactivado"}, {"zh-Hans-CN", "关闭"}};
    for (const auto &row : languages) {
        SCOPED_TRACE(row.language);
        LanguageScope scope(QString::fromUtf8(row.language));
        EXPECT_EQ(title(CopyLatestShortcut::off), QString::fromUtf8(row.off));
        EXPECT_EQ(title(CopyLatestShortcut::c), QStringLiteral("Ctrl+Alt+C"));
        EXPECT_EQ(title(CopyLatestShortcut::v), QStringLiteral("Ctrl+Alt+V"));
        EXPECT_EQ(title(CopyLatestShortcut::l), QStringLiteral("Ctrl+Alt+L"));
        EXPECT_EQ(title(ShelfShortcut::t), QStringLiteral("Ctrl+Alt+T"));
        EXPECT_EQ(title(ShelfShortcut::s), QStringLiteral("Ctrl+Alt+S"));
        EXPECT_EQ(title(ShelfShortcut::p), QStringLiteral("Ctrl+Alt+P"));
    }
    EXPECT_EQ(title(CopyLatestShortcut::off, {QStringLiteral("es-419")}), QStringLiteral("Desactivado"));
}

TEST(ShortcutsTest, GlyphsBecomeLinuxKeyNames) {
    EXPECT_EQ(shortcutText("⌘C"), QStringLiteral("Ctrl+C"));
    EXPECT_EQ(shortcutText("⌘⇧P"), QStringLiteral("Ctrl+Shift+P"));
    EXPECT_EQ(shortcutText("⌃⌥T"), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_EQ(shortcutText("⌘E"), QStringLiteral("Ctrl+E"));
}

TEST(ReceptionConstantsTest, ImageExtensionsAndOwnSource) {
    EXPECT_EQ(ScreenshotWatcher::imageExtensions,
              (QStringList{"png", "jpg", "jpeg", "heic", "tif", "tiff", "gif", "webp"}));
    const struct {
        const char *name;
        bool image;
    } names[] = {{"a.png", true},  {"/x/Shot.JPEG", true}, {"b.WebP", true},        {"c.txt", false},
                 {"png", false},   {"d.png.part", false},  {"dir.png/file", false}, {"/x/.heic", true},
                 {"e.tiff", true}, {"f.", false}};
    for (const auto &row : names)
        EXPECT_EQ(ScreenshotWatcher::hasImageExtension(QString::fromUtf8(row.name)), row.image) << row.name;
    EXPECT_EQ(ClipboardImageReceiver::ownSource, QStringLiteral("app.vormelic.source"));
}

TEST(ReceptionConstantsTest, ObservationsCompareCountsOnlyForImages) {
    using O = ClipboardImageReceiver::Observation;
    EXPECT_EQ(O::images(3), O::images(3));
    EXPECT_NE(O::images(3), O::images(4));
    EXPECT_NE(O::images(0), O::noImage());
    EXPECT_EQ(O::excluded(), O::excluded());
    EXPECT_EQ((O{O::Kind::changed, 5}), O::changed());
}
