#include "ReceptionWindows.h"

#include "IncomingSettings.h"
#include "KeyedWindows.h"
#include "ReceptionStatus.h"
#include "SetupProgress.h"
#include "Texts.h"

namespace {
const QSize settingsSize(640, 650);
const QSize helpSize(600, 570);
const QSize setupSize(620, 550);
const QSize shortcutsSize(660, 700);
} // namespace

ReceptionWindows::ReceptionWindows(IncomingSettings &settings, ReceptionStatus &status, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_status(status)
    , m_setup(new SetupProgress(this))
    , m_windows(new KeyedWindows(this)) {
    m_windows->onActivityChanged = [this](bool active) {
        if (onActivityChanged)
            onActivityChanged(active);
    };
}

ReceptionWindows::~ReceptionWindows() = default;

void ReceptionWindows::showSettings() {
    m_windows->show(QStringLiteral("settings"),
                    localized(QStringLiteral("Vormelic Settings"), QStringLiteral("Ajustes de Vormelic"),
                              QStringLiteral("Vormelic 设置")),
                    settingsSize, {});
}

void ReceptionWindows::showHelp() {
    m_windows->show(QStringLiteral("help"),
                    localized(QStringLiteral("Screenshot not appearing?"),
                              QStringLiteral("¿No aparece la captura?"), QStringLiteral("截图没出现？")),
                    helpSize, {});
}

void ReceptionWindows::showSetup() {
    QWidget *existing = m_windows->window(QStringLiteral("setup"));
    if (!existing || !existing->isVisible())
        m_setup->reset(m_settings.clipboardEnabled() || !m_settings.onboardingCompleted(),
                       m_status.systemCaptureEnabled());
    m_windows->show(QStringLiteral("setup"),
                    localized(QStringLiteral("Welcome to Vormelic"), QStringLiteral("Bienvenido a Vormelic"),
                              QStringLiteral("欢迎使用 Vormelic")),
                    setupSize, {});
}

void ReceptionWindows::showShortcuts() {
    m_windows->show(QStringLiteral("shortcuts"),
                    localized(QStringLiteral("Actions and shortcuts"), QStringLiteral("Acciones y atajos"),
                              QStringLiteral("操作与快捷键")),
                    shortcutsSize, {});
}

void ReceptionWindows::hideForShelf() {
    m_windows->hideAll();
    if (onActivityChanged)
        onActivityChanged(false);
}
