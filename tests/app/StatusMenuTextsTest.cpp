#include "StatusMenuTexts.h"

#include "Languages.h"

#include <gtest/gtest.h>

TEST(StatusMenuTexts, ChineseTableIsKeyedByExactEnglishText) {
    const std::pair<QString, QString> texts[] = {
        {"Quit Vormelic", "退出 Vormelic"},
        {"quit Vormelic", "quit Vormelic"}, // no entry: the English text itself
        {"Show line", "展开截图架"},
        {"Check that the autostart folder (~/.config/autostart) can be written, then try again.",
         "请确认自启动文件夹（~/.config/autostart）可写入后重试。"},
    };
    for (const auto &[english, chinese] : texts)
        EXPECT_EQ(chineseText(english), chinese) << english.toStdString();
    // Not in the table: a Chinese user sees the English text.
    EXPECT_EQ(localized("Preview", "Vista previa", chineseText("Preview"), {"zh-Hans"}),
              QStringLiteral("Preview"));
}
