#include "StatusMenuTexts.h"

#include "Languages.h"

#include <gtest/gtest.h>

TEST(StatusMenuTexts, ChineseTableIsKeyedByExactEnglishText) {
    EXPECT_EQ(chineseText("Quit Vormelic"), QStringLiteral("退出 Vormelic"));
    EXPECT_EQ(chineseText("quit Vormelic"), QStringLiteral("quit Vormelic"));
    EXPECT_EQ(chineseText("Show line"), QStringLiteral("展开截图架"));
    EXPECT_EQ(
        chineseText("Check that the autostart folder (~/.config/autostart) can be written, then try again."),
        QStringLiteral("请确认自启动文件夹（~/.config/autostart）可写入后重试。"));
    // Not in the table: a Chinese user sees the English text.
    EXPECT_EQ(localized("Preview", "Vista previa", chineseText("Preview"), {"zh-Hans"}),
              QStringLiteral("Preview"));
}
