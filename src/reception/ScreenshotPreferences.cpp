#include "ScreenshotPreferences.h"

#include "IniFile.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <functional>

QString ScreenshotTool::locationPath(const QString &raw) const {
    QString path = raw.trimmed();
    if (path.startsWith(QStringLiteral("file:"))) {
        const QUrl url(path);
        path = url.isLocalFile() ? url.toLocalFile() : QString();
    } else if (path == u'~' || path.startsWith(QStringLiteral("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    return QDir::cleanPath(path);
}

namespace {

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A string value as Qt 5's QSettings writes it into an INI file without a text codec (Flameshot on Debian
// 12): every character outside printable ASCII becomes a "\x" escape of its UTF-16 code unit, a hex digit
// right after such an escape is escaped too so that it does not extend it, and the value is quoted when it
// holds ";", "," or "=" or starts or ends with a space.
QString qt5IniString(const QString &value) {
    QString out;
    bool quote = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : value) {
        const char16_t ch = c.unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            quote = true;
        if (escapeNextIfDigit && isHexDigit(c)) {
            out += QStringLiteral("\\x") + QString::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case u'\0':
            out += QStringLiteral("\\0");
            escapeNextIfDigit = true;
            break;
        case u'\a':
            out += QStringLiteral("\\a");
            break;
        case u'\b':
            out += QStringLiteral("\\b");
            break;
        case u'\f':
            out += QStringLiteral("\\f");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\v':
            out += QStringLiteral("\\v");
            break;
        case u'"':
        case u'\\':
            out += u'\\';
            out += c;
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += QStringLiteral("\\x") + QString::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += c;
            }
        }
    }
    if (quote || out.startsWith(u' ') || out.endsWith(u' '))
        out = u'"' + out + u'"';
    return out;
}

// The string Qt 5's QSettings reads from an INI value written without a text codec: escapes ("\x" with any
// number of hex digits, octal, the C escapes), quotes, and every other byte taken as Latin-1, as Flameshot
// reads it. Absent when the value is a list (an unquoted ",").
std::optional<QString> qt5IniValue(const QString &raw) {
    const QByteArray bytes = raw.toUtf8();
    QString out;
    bool quoted = false;
    bool wasQuoted = false;
    qsizetype i = 0;
    const auto take = [&bytes, &i](auto accepts, int base) {
        uint value = 0;
        while (i < bytes.size() && accepts(bytes[i])) {
            value = value * base + uint(QByteArray(1, bytes[i]).toUInt(nullptr, 16));
            ++i;
        }
        return value;
    };
    const auto hex = [](char c) { return isHexDigit(QLatin1Char(c)); };
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t'))
        ++i;
    while (i < bytes.size()) {
        const char c = bytes[i++];
        if (c == '\\') {
            if (i >= bytes.size())
                break;
            const char next = bytes[i++];
            static const QByteArray codes = QByteArrayLiteral("abfnrtv\"?'\\");
            static const QByteArray meanings = QByteArrayLiteral("\a\b\f\n\r\t\v\"?'\\");
            if (const qsizetype code = codes.indexOf(next); code >= 0)
                out += QLatin1Char(meanings[code]);
            else if (next == 'x' && i < bytes.size() && hex(bytes[i]))
                out += QChar(char16_t(take(hex, 16)));
            else if (octal(next)) {
                --i;
                out += QChar(char16_t(take(octal, 8)));
            } // any other escaped character is dropped, as Qt does
        } else if (c == '"') {
            quoted = !quoted;
            wasQuoted = true;
        } else if (c == ',' && !quoted) {
            return std::nullopt;
        } else {
            out += QLatin1Char(c);
        }
    }
    if (!wasQuoted)
        while (out.endsWith(u' ') || out.endsWith(u'\t'))
            out.chop(1);
    return out;
}

// A tool whose settings are one INI file.
class IniTool final : public ScreenshotTool {
public:
    enum class Dialect { plain, kconfig, qsettings };
    struct Profile {
        QString id;
        QString file;
        QList<std::pair<QString, QString>> keys; // group, key; the first is the save location
        Dialect dialect = Dialect::plain;
        // Files read before the user's own (KConfig's system-wide cascade): a lock there holds for the user.
        QStringList systemFiles;
        // Keys the tool sets itself to where it saved (after keys in keys()).
        QList<std::pair<QString, QString>> followers;
        std::function<QList<Change>(const QString &folder)> takeover;
    };

    IniTool(Profile profile, bool installed)
        : m_profile(std::move(profile))
        , m_installed(installed) {}

    QString id() const override { return m_profile.id; }
    bool isPresent() const override { return m_installed; }
    QStringList keys() const override {
        QStringList names;
        for (const auto &entry : m_profile.keys + m_profile.followers)
            names << entry.second;
        return names;
    }
    bool followsSaving(const QString &key) const override {
        for (const auto &entry : m_profile.followers)
            if (entry.second == key)
                return true;
        return false;
    }
    QString settingsFile() const override { return m_profile.file; }

    std::optional<QString> value(const QString &key) const override {
        const Result<IniFile> ini = IniFile::load(m_profile.file, syntax());
        if (!ini) {
            qCWarning(lcTakeover) << "Screenshot settings:" << ini.failure().describe();
            return std::nullopt;
        }
        return ini.value().value(groupOf(key), key);
    }

    Status write(const QList<Change> &changes) override {
        Result<IniFile> ini = IniFile::load(m_profile.file, syntax());
        if (!ini)
            return ini.failure(); // never overwrite a file that could not be read
        for (const auto &change : changes)
            if (const auto lock = lockedIn(ini.value(), change.first))
                return Failure{
                    QStringLiteral("change locked setting"),
                    EPERM,
                    QStringLiteral("[%1] %2 is locked in %3").arg(groupOf(change.first), change.first, *lock),
                    {}};
        const QString before = ini.value().text();
        for (const auto &[key, value] : changes) {
            if (value)
                ini.value().setValue(groupOf(key), key, *value);
            else
                ini.value().remove(groupOf(key), key);
        }
        if (ini.value().text() == before)
            return {}; // nothing to change: the file is not touched (nor created)
        return ini.value().save(m_profile.file);
    }

    QList<Change> takeover(const QString &folder) const override { return m_profile.takeover(folder); }

    QString locationPath(const QString &raw) const override {
        return ScreenshotTool::locationPath(unescape(raw));
    }

    static QString escape(const QString &value, Dialect dialect) {
        switch (dialect) {
        case Dialect::plain:
            return value;
        case Dialect::kconfig: {
            QString escaped = value;
            escaped.replace(u'\\', QStringLiteral("\\\\"));
            if (escaped.startsWith(u' '))
                escaped.replace(0, 1, QStringLiteral("\\s"));
            return escaped;
        }
        case Dialect::qsettings:
            return qt5IniString(value);
        }
        return value;
    }

private:
    IniFile::Syntax syntax() const {
        return m_profile.dialect == Dialect::kconfig ? IniFile::Syntax::kconfig : IniFile::Syntax::plain;
    }

    // The file that locks the key (the system's or the user's), if any: the tool would ignore a new value.
    std::optional<QString> lockedIn(const IniFile &user, const QString &key) const {
        for (const QString &file : m_profile.systemFiles) {
            const Result<IniFile> system = IniFile::load(file, syntax());
            if (system && system.value().isLocked(groupOf(key), key))
                return file;
        }
        if (user.isLocked(groupOf(key), key))
            return m_profile.file;
        return std::nullopt;
    }

    QString groupOf(const QString &key) const {
        for (const auto &[group, name] : m_profile.keys + m_profile.followers)
            if (name == key)
                return group;
        return {};
    }

    QString unescape(const QString &raw) const {
        switch (m_profile.dialect) {
        case Dialect::plain:
            return raw;
        case Dialect::qsettings:
            return qt5IniValue(raw).value_or(QString());
        case Dialect::kconfig: {
            QString out;
            for (qsizetype i = 0; i < raw.size(); ++i) {
                if (raw[i] == u'\\' && i + 1 < raw.size()) {
                    const QChar next = raw[++i];
                    out += next == u's' ? QChar(u' ') : next;
                } else {
                    out += raw[i];
                }
            }
            return out;
        }
        }
        return raw;
    }

    Profile m_profile;
    bool m_installed;
};

} // namespace

SpectacleKeys spectacleKeys(const QString &version) {
    const int major = version.section(u'.', 0, 0).toInt();
    if (major <= 0)
        return SpectacleKeys::both;
    return major < spectacleImageSaveMajor ? SpectacleKeys::save : SpectacleKeys::imageSave;
}

std::unique_ptr<ScreenshotTool> spectacleTool(const QString &configFolder, bool installed,
                                              const QString &version,
                                              const QStringList &systemConfigFolders) {
    IniTool::Profile profile;
    profile.id = QStringLiteral("spectacle");
    profile.file = configFolder + QStringLiteral("/spectaclerc");
    const std::pair<QString, QString> imageSave{QStringLiteral("ImageSave"),
                                                QStringLiteral("imageSaveLocation")};
    const std::pair<QString, QString> save{QStringLiteral("Save"), QStringLiteral("defaultSaveLocation")};
    const SpectacleKeys keys = spectacleKeys(version);
    if (keys != SpectacleKeys::save)
        profile.keys << imageSave;
    if (keys != SpectacleKeys::imageSave)
        profile.keys << save;
    profile.keys << std::pair{QStringLiteral("General"), QStringLiteral("autoSaveImage")};
    // Spectacle records each file it saves; while the takeover is in force that is a file in the inbox.
    if (keys != SpectacleKeys::save)
        profile.followers << std::pair{QStringLiteral("ImageSave"), QStringLiteral("lastImageSaveLocation")};
    if (keys != SpectacleKeys::imageSave)
        profile.followers << std::pair{QStringLiteral("Save"), QStringLiteral("lastSaveLocation")};
    profile.dialect = IniTool::Dialect::kconfig;
    for (const QString &folder : systemConfigFolders)
        profile.systemFiles << folder + QStringLiteral("/spectaclerc");
    const QList<std::pair<QString, QString>> locations = profile.keys.mid(0, profile.keys.size() - 1);
    profile.takeover = [locations](const QString &folder) {
        const QString url = QUrl::fromLocalFile(folder + u'/').toString(QUrl::FullyEncoded);
        QList<ScreenshotTool::Change> changes;
        for (const auto &location : locations)
            changes.append({location.second, IniTool::escape(url, IniTool::Dialect::kconfig)});
        changes.append({QStringLiteral("autoSaveImage"), QStringLiteral("true")});
        return changes;
    };
    return std::make_unique<IniTool>(std::move(profile), installed);
}

std::unique_ptr<ScreenshotTool> flameshotTool(const QString &configFolder, bool installed) {
    IniTool::Profile profile;
    profile.id = QStringLiteral("flameshot");
    profile.file = configFolder + QStringLiteral("/flameshot/flameshot.ini");
    profile.keys = {{QStringLiteral("General"), QStringLiteral("savePath")},
                    {QStringLiteral("General"), QStringLiteral("savePathFixed")}};
    profile.dialect = IniTool::Dialect::qsettings;
    profile.takeover = [](const QString &folder) {
        return QList<ScreenshotTool::Change>{
            {QStringLiteral("savePath"), IniTool::escape(folder, IniTool::Dialect::qsettings)},
            {QStringLiteral("savePathFixed"), QStringLiteral("true")}};
    };
    return std::make_unique<IniTool>(std::move(profile), installed);
}

std::unique_ptr<ScreenshotTool> keyFileTool(const QString &filePath) {
    IniTool::Profile profile;
    profile.id = QStringLiteral("keyfile");
    profile.file = filePath;
    const QString group = QStringLiteral("screencapture");
    profile.keys = {{group, QStringLiteral("location")},
                    {group, QStringLiteral("location-screenshot")},
                    {group, QStringLiteral("show-thumbnail")}};
    profile.takeover = [](const QString &folder) {
        return QList<ScreenshotTool::Change>{{QStringLiteral("location"), folder},
                                             {QStringLiteral("location-screenshot"), folder},
                                             {QStringLiteral("show-thumbnail"), QStringLiteral("false")}};
    };
    return std::make_unique<IniTool>(std::move(profile), true);
}

std::unique_ptr<ScreenshotTool> xfceScreenshooterTool(const QString &configFolder, bool installed) {
    IniTool::Profile profile;
    profile.id = QStringLiteral("xfce4-screenshooter");
    profile.file = configFolder + QStringLiteral("/xfce4/xfce4-screenshooter");
    profile.keys = {{QString(), QStringLiteral("screenshot_dir")}};
    profile.takeover = [](const QString &folder) {
        return QList<ScreenshotTool::Change>{
            {QStringLiteral("screenshot_dir"), QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)}};
    };
    return std::make_unique<IniTool>(std::move(profile), installed);
}
