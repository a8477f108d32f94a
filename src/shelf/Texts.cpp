#include "Texts.h"

#include "Languages.h"

#include <QHash>

namespace {
const QHash<QString, QString> &chineseStrings() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("Take a screenshot and it will hang here"), QStringLiteral("截一张图，就会挂在这里")},
        {QStringLiteral("Copied"), QStringLiteral("已复制")},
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

QString localized(const QString &english, const QString &spanish, const QString &chinese,
                  const QStringList &languages) {
    const QString first = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    if (first.startsWith(u"zh"))
        return chinese;
    if (first.startsWith(u"es"))
        return spanish;
    return english;
}

QString localized(const QString &english, const QString &spanish, const QString &chinese) {
    return localized(english, spanish, chinese, preferredLanguages());
}

QString chineseText(const QString &english) {
    return chineseStrings().value(english, english);
}

QString shortcutText(const QString &glyphs) {
    QStringList parts;
    QString key;
    for (const QChar c : glyphs) {
        switch (c.unicode()) {
        case 0x2318: // ⌘ Command
        case 0x2303: // ⌃ Control
            if (!parts.contains(QStringLiteral("Ctrl")))
                parts << QStringLiteral("Ctrl");
            break;
        case 0x2325: // ⌥ Option
            parts << QStringLiteral("Alt");
            break;
        case 0x21E7: // ⇧ Shift
            parts << QStringLiteral("Shift");
            break;
        default:
            key += c;
        }
    }
    // Modifiers in the usual order: Ctrl, Alt, Shift.
    QStringList ordered;
    for (const QString &name : {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift")})
        if (parts.contains(name))
            ordered << name;
    if (!key.isEmpty())
        ordered << key;
    return ordered.join(u'+');
}
