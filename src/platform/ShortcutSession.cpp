#include "ShortcutSession.h"

#include "DesktopAccelerator.h"
#include "GnomeKeybindings.h"
#include "KdeGlobalAccel.h"
#include "Log.h"
#include "X11GlobalHotKeys.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
QStringList desktops(const SessionFacts &facts) {
    return facts.currentDesktop.toLower().split(u':', Qt::SkipEmptyParts);
}

bool isWayland(const SessionFacts &facts) {
    return facts.sessionType.compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0 ||
           facts.waylandDisplay;
}
} // namespace

SessionFacts SessionFacts::current() {
    SessionFacts facts;
    facts.platformName = QGuiApplication::platformName();
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.swaySocket = !qEnvironmentVariableIsEmpty("SWAYSOCK");
    const QStringList names = desktops(facts);
    if (names.contains(QStringLiteral("gnome")))
        facts.gnomeKeybindings = GnomeKeybindingsHotKeys::available();
    if (names.contains(QStringLiteral("kde"))) {
        const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        facts.kdeGlobalAccel =
            bus && bus->isServiceRegistered(QString::fromLatin1(KdeGlobalAccelHotKeys::service));
    }
    return facts;
}

ShortcutBackend chooseShortcutBackend(const SessionFacts &facts) {
    const QStringList names = desktops(facts);
    if (!isWayland(facts) && facts.platformName == QLatin1String("xcb"))
        return ShortcutBackend::x11Grabs;
    if (names.contains(QStringLiteral("gnome")) && facts.gnomeKeybindings)
        return ShortcutBackend::gnomeKeybindings;
    if (!isWayland(facts))
        return ShortcutBackend::none; // no X server to grab keys from, and no GNOME to ask
    if (names.contains(QStringLiteral("kde")) && facts.kdeGlobalAccel)
        return ShortcutBackend::kdeGlobalAccel;
    if (names.contains(QStringLiteral("sway")) || facts.swaySocket)
        return ShortcutBackend::compositorConfiguration;
    return ShortcutBackend::none;
}

QString shortcutBackendReason(ShortcutBackend backend, const SessionFacts &facts) {
    switch (backend) {
    case ShortcutBackend::x11Grabs:
        return {};
    case ShortcutBackend::gnomeKeybindings:
        return QStringLiteral("GNOME's custom keybindings run the program's command line");
    case ShortcutBackend::kdeGlobalAccel:
        return QStringLiteral("KDE's shortcut service registers the shortcuts");
    case ShortcutBackend::compositorConfiguration:
        return QStringLiteral("sway gives programs no global shortcuts; its configuration binds keys");
    case ShortcutBackend::none:
        break;
    }
    if (isWayland(facts))
        return QStringLiteral("a Wayland session gives no global shortcuts to X11 programs");
    return QStringLiteral("there is no X11 display (platform \"%1\")").arg(facts.platformName);
}

QString programCommand(const QString &applicationFile, const QString &foundOnPath) {
    const QString name = QFileInfo(applicationFile).fileName();
    if (!foundOnPath.isEmpty() &&
        QFileInfo(foundOnPath).canonicalFilePath() == QFileInfo(applicationFile).canonicalFilePath())
        return name;
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    if (plain.match(applicationFile).hasMatch())
        return applicationFile;
    QString quoted = applicationFile;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString programCommand() {
    const QString file = QCoreApplication::applicationFilePath();
    return programCommand(file, QStandardPaths::findExecutable(QFileInfo(file).fileName()));
}

std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys(Defaults &record, bool mayChangeDesktop, QObject *parent) {
    const SessionFacts facts = SessionFacts::current();
    ShortcutBackend backend = chooseShortcutBackend(facts);
    if (!mayChangeDesktop &&
        (backend == ShortcutBackend::gnomeKeybindings || backend == ShortcutBackend::kdeGlobalAccel))
        backend = ShortcutBackend::none;
    const QString reason = shortcutBackendReason(backend, facts);
    if (!reason.isEmpty())
        qCInfo(lcShortcuts).noquote() << "Global shortcuts:" << reason;
    switch (backend) {
    case ShortcutBackend::x11Grabs:
        return std::make_unique<X11GlobalHotKeys>(parent);
    case ShortcutBackend::gnomeKeybindings:
        return std::make_unique<GnomeKeybindingsHotKeys>(programCommand(), record, QString(), parent);
    case ShortcutBackend::kdeGlobalAccel:
        return std::make_unique<KdeGlobalAccelHotKeys>(QDBusConnection::sessionBus(), parent);
    case ShortcutBackend::compositorConfiguration:
        return std::make_unique<UnavailableGlobalHotKeys>(reason, programCommand(), parent);
    case ShortcutBackend::none:
        break;
    }
    return std::make_unique<UnavailableGlobalHotKeys>(reason, parent);
}

ShortcutHolderSource shortcutHolderSource(const QString &currentDesktop) {
    const QStringList names = currentDesktop.toLower().split(u':', Qt::SkipEmptyParts);
    if (names.contains(QStringLiteral("kde")))
        return ShortcutHolderSource::kde;
    if (names.contains(QStringLiteral("xfce")))
        return ShortcutHolderSource::xfce;
    if (names.contains(QStringLiteral("gnome")))
        return ShortcutHolderSource::gnome;
    return ShortcutHolderSource::none;
}

namespace {
std::optional<QString> xfceShortcutHolder(const KeyCombination &keys) {
    const QString channel = QStringLiteral("xfce4/xfconf/xfce-perchannel-xml/xfce4-keyboard-shortcuts.xml");
    QStringList folders{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
    const QString systemFolders = qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders += systemFolders.split(u':', Qt::SkipEmptyParts);
    for (const QString &folder : std::as_const(folders)) {
        QFile file(QDir(folder).filePath(channel));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        constexpr qint64 largestChannel = 1 << 20; // a keyboard shortcuts channel is a few kilobytes
        if (const auto holder = DesktopAccelerator::xfceHolder(file.read(largestChannel), keys))
            return QStringLiteral("Xfce: ") + *holder;
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> desktopShortcutHolder(const KeyCombination &keys) {
    switch (shortcutHolderSource(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
    case ShortcutHolderSource::xfce:
        return xfceShortcutHolder(keys);
    case ShortcutHolderSource::gnome:
        return GnomeKeybindingsHotKeys::available() ? GnomeKeybindingsHotKeys::holder(keys) : std::nullopt;
    case ShortcutHolderSource::kde:
        return KdeGlobalAccelHotKeys::holder(QDBusConnection::sessionBus(), keys);
    case ShortcutHolderSource::none:
        break;
    }
    return std::nullopt;
}
