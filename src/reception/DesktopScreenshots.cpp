// GLib first: its headers use names that Qt's keyword macros would change.
#include <glib.h>

#include "DesktopScreenshots.h"

#include "RegularFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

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

// Catalogues and metadata are other programs' small files, read within a limit.
constexpr qint64 maxCatalogueBytes = 16 * 1024 * 1024;
constexpr qint64 maxMetadataBytes = 1024 * 1024;

// The installed Spectacle's version, from the first release its AppStream metadata lists.
QString installedSpectacleVersion() {
    for (const char *name :
         {"metainfo/org.kde.spectacle.appdata.xml", "metainfo/org.kde.spectacle.metainfo.xml"}) {
        const QString path =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation, QString::fromLatin1(name));
        if (path.isEmpty())
            continue;
        const Result<QByteArray> xml =
            readRegularFile(path, maxMetadataBytes, QStringLiteral("read metadata"));
        if (!xml)
            continue;
        static const QRegularExpression release(QStringLiteral("<release\\b[^>]*\\bversion=\"([^\"]+)\""));
        if (const auto match = release.match(QString::fromUtf8(xml.value())); match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// The file names gettext tries for one locale, most specific first: language, territory, codeset (as
// written and normalised) and modifier, each dropped in turn.
QStringList localeVariants(const QString &locale) {
    QString rest = locale;
    const QString modifier = rest.contains(u'@') ? rest.section(u'@', 1) : QString();
    rest = rest.section(u'@', 0, 0);
    const QString codeset = rest.contains(u'.') ? rest.section(u'.', 1) : QString();
    rest = rest.section(u'.', 0, 0);
    const QString territory = rest.contains(u'_') ? rest.section(u'_', 1) : QString();
    const QString language = rest.section(u'_', 0, 0);
    QString normalised;
    bool digitsOnly = true;
    for (const QChar c : codeset) {
        if (c.isLetterOrNumber()) {
            normalised += c.toLower();
            digitsOnly = digitsOnly && c.isDigit();
        }
    }
    if (digitsOnly && !normalised.isEmpty())
        normalised.prepend(QStringLiteral("iso"));
    if (normalised == codeset)
        normalised.clear();
    enum : int { normalisedBit = 1, codesetBit = 2, territoryBit = 4, modifierBit = 8 };
    QStringList variants;
    for (int mask = 15; mask >= 0; --mask) {
        if (((mask & codesetBit) && (mask & normalisedBit)) ||
            ((mask & normalisedBit) && normalised.isEmpty()) || ((mask & codesetBit) && codeset.isEmpty()) ||
            ((mask & territoryBit) && territory.isEmpty()) || ((mask & modifierBit) && modifier.isEmpty()))
            continue;
        QString name = language;
        if (mask & territoryBit)
            name += u'_' + territory;
        if (mask & codesetBit)
            name += u'.' + codeset;
        if (mask & normalisedBit)
            name += u'.' + normalised;
        if (mask & modifierBit)
            name += u'@' + modifier;
        variants << name;
    }
    return variants;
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

} // namespace

DesktopProbe DesktopProbe::current() {
    DesktopProbe probe;
    probe.desktops = desktopNames();
    probe.running = runningPrograms();
    probe.installed = [](const QString &program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    };
    probe.configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    probe.systemConfigFolders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    probe.systemConfigFolders.removeAll(probe.configFolder);
    probe.homeFolder = QDir::homePath();
    if (const QString pictures = glibPicturesFolder();
        QDir::cleanPath(pictures) != QDir::cleanPath(probe.homeFolder))
        probe.picturesFolder = pictures;
    probe.messageLocales = gettextLocales(qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
                                          qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG"));
    if (probe.installed(QStringLiteral("spectacle")))
        probe.spectacleVersion = installedSpectacleVersion();
    return probe;
}

DesktopKind detectDesktop(const DesktopProbe &probe) {
    const auto desktop = [&probe](const char *name) { return has(probe.desktops, QLatin1String(name)); };
    const auto runs = [&probe](const char *name) { return has(probe.running, QLatin1String(name)); };
    // The desktop's own name is trusted even where its processes cannot be seen (a sandbox), and over the
    // processes of the same user's other sessions (a GNOME Shell on another seat); GNOME's name is also worn
    // by desktops with another shell.
    if (desktop("KDE"))
        return DesktopKind::plasma;
    if (desktop("XFCE"))
        return DesktopKind::xfce;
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
        tools.push_back(spectacleTool(probe.configFolder, installed(probe, "spectacle"),
                                      probe.spectacleVersion, probe.systemConfigFolders));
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

QString glibPicturesFolder() {
    g_reload_user_special_dirs_cache();
    const gchar *folder = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    return folder ? QFile::decodeName(folder) : QString();
}

QStringList gettextLocales(const QString &language, const QString &lcAll, const QString &lcMessages,
                           const QString &lang) {
    const QString messages = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    // In the C locale gettext translates nothing, whatever LANGUAGE says.
    if (messages.isEmpty() || messages == QLatin1String("C") || messages == QLatin1String("POSIX"))
        return {};
    QStringList locales;
    for (const QString &entry : language.split(u':', Qt::SkipEmptyParts)) {
        if (entry == QLatin1String("C") || entry == QLatin1String("POSIX"))
            return locales; // from here on the untranslated text comes first
        locales << entry;
    }
    return locales.isEmpty() ? QStringList{messages} : locales;
}

std::optional<QString> catalogueTranslation(const QByteArray &mo, const QByteArray &message) {
    if (mo.size() < 28)
        return std::nullopt;
    const auto *data = reinterpret_cast<const uchar *>(mo.constData());
    const quint32 magic = qFromLittleEndian<quint32>(data);
    const bool little = magic == 0x950412deU;
    if (!little && magic != 0xde120495U)
        return std::nullopt;
    const auto word = [&](qint64 at) -> std::optional<quint32> {
        if (at < 0 || at + 4 > mo.size())
            return std::nullopt;
        return little ? qFromLittleEndian<quint32>(data + at) : qFromBigEndian<quint32>(data + at);
    };
    const auto string = [&](qint64 table, quint32 index) -> std::optional<QByteArray> {
        const auto length = word(table + qint64(index) * 8);
        const auto offset = word(table + qint64(index) * 8 + 4);
        if (!length || !offset || qint64(*offset) + *length > mo.size())
            return std::nullopt;
        return mo.mid(*offset, *length);
    };
    const auto count = word(8);
    const auto originals = word(12);
    const auto translations = word(16);
    if (!count || !originals || !translations)
        return std::nullopt;
    for (quint32 i = 0; i < *count; ++i) {
        const auto original = string(*originals, i);
        if (!original)
            return std::nullopt;
        if (*original != message) // plural entries hold both forms, entries with a context "context\4id"
            continue;
        const auto translation = string(*translations, i);
        if (!translation || translation->isEmpty())
            return std::nullopt;
        const qsizetype end = translation->indexOf('\0');
        return QString::fromUtf8(end < 0 ? *translation : translation->left(end));
    }
    return std::nullopt;
}

QString gnomeShellFolderName(const DesktopProbe &probe) {
    static const QByteArray message = QByteArrayLiteral("Screenshots");
    for (const QString &locale : probe.messageLocales) {
        for (const QString &variant : localeVariants(locale)) {
            const QString path =
                probe.localeFolder + u'/' + variant + QStringLiteral("/LC_MESSAGES/gnome-shell.mo");
            if (!QFileInfo(path).isFile())
                continue;
            const Result<QByteArray> mo =
                readRegularFile(path, maxCatalogueBytes, QStringLiteral("read catalogue"));
            if (!mo)
                continue;
            if (const auto name = catalogueTranslation(mo.value(), message); name && !name->contains(u'/'))
                return *name;
            break; // this locale's catalogue has no translation: the next locale's may
        }
    }
    return QString::fromLatin1(message);
}

QString gnomeShellScreenshotFolder(const DesktopProbe &probe) {
    const QString parent = probe.picturesFolder.isEmpty() ? probe.homeFolder : probe.picturesFolder;
    if (parent.isEmpty())
        return {};
    return QDir::cleanPath(parent + u'/' + gnomeShellFolderName(probe));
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
    for (const QString &name : {gnomeShellFolderName(probe), QStringLiteral("Screenshots")})
        if (QFileInfo(probe.picturesFolder + u'/' + name).isDir())
            return QDir::cleanPath(probe.picturesFolder + u'/' + name);
    return {};
}

QString offeredScreenshotFolder() {
    return offeredScreenshotFolder(DesktopProbe::current());
}
