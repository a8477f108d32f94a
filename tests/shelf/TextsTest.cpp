/*
 * Checks how interface texts are chosen: localized picks one of three given strings by the user's
 * list of languages, chineseText looks up an English sentence and returns it unchanged when there
 * is no entry, and shortcutText turns key glyphs into key names joined by plus signs.
 */
#include "Texts.h"

#include <gtest/gtest.h>

TEST(Localized, FirstPreferredLanguageDecides) {
    struct Case {
        QStringList languages;
        QString expected;
    };
    // Only the first entry counts, so fr before zh-Hans gives English, as does an empty list.
    // Matching is case-sensitive: ES and ZH fall back to English.
    const Case cases[] = {
        {{}, "en"},
        {{"zh-Hant-TW"}, "zh"},
        {{"zh-Hans-CN", "en"}, "zh"},
        {{"zh"}, "zh"},
        {{"es-419"}, "es"},
        {{"es-ES"}, "es"},
        {{"ES"}, "en"},
        {{"ZH"}, "en"},
        {{"en-GB", "zh-Hans"}, "en"},
        {{"fr", "zh-Hans"}, "en"},
        {{"de"}, "en"},
        {{"ja", "es"}, "en"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(localized("en", "es", "zh", c.languages), c.expected)
            << c.languages.join(',').toStdString();
}

TEST(Localized, ChineseTableIsKeyedByExactEnglishText) {
    EXPECT_EQ(chineseText("Quit Vormelic"), QStringLiteral("退出 Vormelic"));
    EXPECT_EQ(chineseText("quit Vormelic"), QStringLiteral("quit Vormelic"));
    EXPECT_EQ(chineseText("Copied"), QStringLiteral("已复制"));
    EXPECT_EQ(chineseText("Take a screenshot and it will hang here"),
              QStringLiteral("截一张图，就会挂在这里"));
    EXPECT_EQ(
        chineseText("Check that the autostart folder (~/.config/autostart) can be written, then try again."),
        QStringLiteral("请确认自启动文件夹（~/.config/autostart）可写入后重试。"));
    // Not in the table: a Chinese user sees the English text.
    EXPECT_EQ(localized("Preview", "Vista previa", chineseText("Preview"), {"zh-Hans"}),
              QStringLiteral("Preview"));
}

TEST(ShortcutText, GlyphsBecomeLinuxKeyNames) {
    EXPECT_EQ(shortcutText("⌘C"), QStringLiteral("Ctrl+C"));
    EXPECT_EQ(shortcutText("⌘⇧P"), QStringLiteral("Ctrl+Shift+P"));
    // Both ⌃ and ⌘ become Ctrl, so the result no longer tells the two glyphs apart.
    EXPECT_EQ(shortcutText("⌃⌥T"), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_EQ(shortcutText("⌘E"), QStringLiteral("Ctrl+E"));
}
