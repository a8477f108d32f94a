#include "DesktopScreenshots.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QStringList desktopNames() {
    for (const char *variable : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.trimmed().isEmpty())
            return value.split(u':', Qt::SkipEmptyParts);
    }
    return {};
}

// The command names of this user's processes, from /proc.
QStringList runningPrograms() {
    QStringList names;
    const uint uid = ::getuid();
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool numeric = false;
        it.fileName().toInt(&numeric);
        if (!numeric || QFileInfo(dir).ownerId() != uid)
            continue;
        QFile comm(dir + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    names.removeDuplicates();
    return names;
}

QString messageLanguage() {
    for (const char *variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable).section(u':', 0, 0);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool has(const QStringList &names, QLatin1String name) {
    for (const QString &entry : names)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool installed(const DesktopProbe &probe, const char *program) {
    return probe.installed && probe.installed(QString::fromLatin1(program));
}

// GNOME Shell's name for its screenshot folder in the languages this system speaks; English otherwise.
QStringList screenshotFolderNames(const QString &language) {
    QStringList names;
    if (language.startsWith(QLatin1String("es")))
        names << QStringLiteral("Capturas de pantalla");
    else if (language.startsWith(QLatin1String("zh_CN")) || language.startsWith(QLatin1String("zh_SG")))
        names << QStringLiteral("截图");
    names << QStringLiteral("Screenshots");
    return names;
}

} // namespace

DesktopProbe DesktopProbe::current() {
    DesktopProbe probe;
    probe.desktops = desktopNames();
    probe.running = runningPrograms();
    probe.installed = [](const QString &program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    };
    probe.configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    probe.homeFolder = QDir::homePath();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir::cleanPath(pictures) != QDir::cleanPath(probe.homeFolder))
        probe.picturesFolder = pictures;
    probe.language = messageLanguage();
    return probe;
}

DesktopKind detectDesktop(const DesktopProbe &probe) {
    const auto desktop = [&probe](const char *name) { return has(probe.desktops, QLatin1String(name)); };
    const auto runs = [&probe](const char *name) { return has(probe.running, QLatin1String(name)); };
    // The desktop's own name is trusted even where its processes cannot be seen (a sandbox); GNOME's name is
    // also worn by desktops with another shell.
    if (runs("gnome-shell") || (desktop("GNOME") && !desktop("GNOME-Flashback") && !desktop("Budgie") &&
                                !desktop("Unity") && !runs("gnome-flashback")))
        return DesktopKind::gnomeShell;
    if (desktop("KDE") || runs("plasmashell"))
        return DesktopKind::plasma;
    if (desktop("XFCE") || runs("xfce4-session"))
        return DesktopKind::xfce;
    return DesktopKind::other;
}

std::vector<std::unique_ptr<ScreenshotTool>> desktopScreenshotTools(const DesktopProbe &probe) {
    const DesktopKind kind = detectDesktop(probe);
    const bool any = kind == DesktopKind::other;
    std::vector<std::unique_ptr<ScreenshotTool>> tools;
    if (any || kind == DesktopKind::plasma)
        tools.push_back(spectacleTool(probe.configFolder, installed(probe, "spectacle")));
    if (any || kind == DesktopKind::xfce)
        tools.push_back(xfceScreenshooterTool(probe.configFolder, installed(probe, "xfce4-screenshooter")));
    // On GNOME Shell an installed gnome-screenshot is a program people start themselves; elsewhere it may be
    // the desktop's own.
    tools.push_back(gnomeScreenshotTool(probe.schemaFolder, installed(probe, "gnome-screenshot")));
    tools.push_back(flameshotTool(probe.configFolder, installed(probe, "flameshot")));
    std::erase_if(tools, [](const auto &tool) { return !tool->isPresent(); });
    return tools;
}

std::vector<std::unique_ptr<ScreenshotTool>> desktopScreenshotTools() {
    return desktopScreenshotTools(DesktopProbe::current());
}

QString gnomeShellScreenshotFolder(const DesktopProbe &probe) {
    const QString parent = probe.picturesFolder.isEmpty() ? probe.homeFolder : probe.picturesFolder;
    if (parent.isEmpty())
        return {};
    const QStringList names = screenshotFolderNames(probe.language);
    for (const QString &name : names)
        if (QFileInfo(parent + u'/' + name).isDir())
            return QDir::cleanPath(parent + u'/' + name);
    return QDir::cleanPath(parent + u'/' + names.first());
}

QString desktopScreenshotFolder(const DesktopProbe &probe) {
    return detectDesktop(probe) == DesktopKind::gnomeShell ? gnomeShellScreenshotFolder(probe) : QString();
}

QString desktopScreenshotFolder() {
    return desktopScreenshotFolder(DesktopProbe::current());
}

QString offeredScreenshotFolder(const DesktopProbe &probe) {
    if (probe.picturesFolder.isEmpty())
        return {};
    for (const QString &name : screenshotFolderNames(probe.language))
        if (QFileInfo(probe.picturesFolder + u'/' + name).isDir())
            return QDir::cleanPath(probe.picturesFolder + u'/' + name);
    return {};
}

QString offeredScreenshotFolder() {
    return offeredScreenshotFolder(DesktopProbe::current());
}
