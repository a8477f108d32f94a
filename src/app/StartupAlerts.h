#pragma once

#include <QString>
#include <QStringList>

// Modal alerts of the start-up. They exist in Chinese only.
class StartupAlerts {
public:
    virtual ~StartupAlerts() = default;
    // Shows an alert; the index of the button chosen (0 = first), or -1 when it was closed another way.
    // No buttons given: one default button.
    virtual int show(const QString &message, const QString &informative, const QStringList &buttons) = 0;
};

// QMessageBox-backed alerts.
class MessageBoxAlerts final : public StartupAlerts {
public:
    int show(const QString &message, const QString &informative, const QStringList &buttons) override;
};

namespace StartupTexts {
// A1: the lock could not be taken.
inline const QString lockFailedMessage = QStringLiteral("无法启动 Vormelic");
inline const QString lockFailedInformative =
    QStringLiteral("Vormelic 数据目录不可写，请检查该文件夹的权限。");
// A2: older copies are running.
inline const QString olderCopiesMessage = QStringLiteral("旧版 Vormelic 仍在运行");
inline const QString olderCopiesInformative =
    QStringLiteral("请先保存未完成的标注。退出旧版后，新版才能接收截图并停止旧版的重复权限请求。");
inline const QStringList olderCopiesButtons = {QStringLiteral("退出旧版并继续"), QStringLiteral("取消")};
// A3: older copies did not quit in time.
inline const QString stillRunningMessage = QStringLiteral("旧版尚未退出");
inline const QString stillRunningInformative = QStringLiteral(
    "请在旧版菜单中选择退出；若它没有响应，可在系统监视器中结束旧版 Vormelic，然后重新打开新版。");
} // namespace StartupTexts
