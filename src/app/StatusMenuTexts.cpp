#include "StatusMenuTexts.h"

#include <QHash>

namespace {
const QHash<QString, QString> &chineseStrings() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("Hide line"), QStringLiteral("收起截图架")},
        {QStringLiteral("Show line"), QStringLiteral("展开截图架")},
        {QStringLiteral("Handle screenshots"), QStringLiteral("接管系统截图")},
        {QStringLiteral("Screenshots hang instantly and skip the Desktop"),
         QStringLiteral("截图立即挂起，不保存在桌面")},
        {QStringLiteral("Open screenshots folder"), QStringLiteral("打开截图文件夹")},
        {QStringLiteral("Sounds"), QStringLiteral("声音")},
        {QStringLiteral("Open at login"), QStringLiteral("登录时启动")},
        {QStringLiteral("Quit Vormelic"), QStringLiteral("退出 Vormelic")},
        {QStringLiteral("Could not change the login setting"), QStringLiteral("无法更改启动设置")},
        {QStringLiteral(
             "Check that the autostart folder (~/.config/autostart) can be written, then try again."),
         QStringLiteral("请确认自启动文件夹（~/.config/autostart）可写入后重试。")},
    };
    return table;
}
} // namespace

QString chineseText(const QString &english) {
    return chineseStrings().value(english, english);
}
