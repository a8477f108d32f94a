#include "ScreenshotPreferences.h"

#include "IniFile.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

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

// A tool whose settings are one INI file.
class IniTool final : public ScreenshotTool {
public:
    enum class Dialect { plain, kconfig, qsettings };
    struct Profile {
        QString id;
        QString file;
        QList<std::pair<QString, QString>> keys; // group, key; the first is the save location
        Dialect dialect = Dialect::plain;
        std::function<QList<Change>(const QString &folder)> takeover;
    };

    IniTool(Profile profile, bool installed)
        : m_profile(std::move(profile))
        , m_installed(installed) {}

    QString id() const override { return m_profile.id; }
    bool isPresent() const override { return m_installed; }
    QStringList keys() const override {
        QStringList names;
        for (const auto &entry : m_profile.keys)
            names << entry.second;
        return names;
    }
    QString settingsFile() const override { return m_profile.file; }

    std::optional<QString> value(const QString &key) const override {
        const Result<IniFile> ini = IniFile::load(m_profile.file);
        if (!ini) {
            qCWarning(lcLine) << "Screenshot settings:" << ini.failure().describe();
            return std::nullopt;
        }
        return ini.value().value(groupOf(key), key);
    }

    Status write(const QList<Change> &changes) override {
        Result<IniFile> ini = IniFile::load(m_profile.file);
        if (!ini)
            return ini.failure(); // never overwrite a file that could not be read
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
        case Dialect::qsettings: {
            static const QString special = QStringLiteral(",;=\"#");
            bool quote = value.startsWith(u' ') || value.endsWith(u' ');
            for (const QChar c : value)
                quote = quote || special.contains(c);
            if (!quote && !value.contains(u'\\'))
                return value;
            QString escaped = value;
            escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            return quote ? u'"' + escaped + u'"' : escaped;
        }
        }
        return value;
    }

private:
    QString groupOf(const QString &key) const {
        for (const auto &[group, name] : m_profile.keys)
            if (name == key)
                return group;
        return {};
    }

    QString unescape(const QString &raw) const {
        QString value = raw;
        if (m_profile.dialect == Dialect::qsettings && value.size() >= 2 && value.startsWith(u'"') &&
            value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        if (m_profile.dialect == Dialect::plain)
            return value;
        QString out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == u'\\' && i + 1 < value.size()) {
                const QChar next = value[++i];
                out += next == u's' && m_profile.dialect == Dialect::kconfig ? QChar(u' ') : next;
            } else {
                out += value[i];
            }
        }
        return out;
    }

    Profile m_profile;
    bool m_installed;
};

} // namespace

std::unique_ptr<ScreenshotTool> spectacleTool(const QString &configFolder, bool installed) {
    IniTool::Profile profile;
    profile.id = QStringLiteral("spectacle");
    profile.file = configFolder + QStringLiteral("/spectaclerc");
    profile.keys = {{QStringLiteral("ImageSave"), QStringLiteral("imageSaveLocation")},
                    {QStringLiteral("General"), QStringLiteral("autoSaveImage")}};
    profile.dialect = IniTool::Dialect::kconfig;
    profile.takeover = [](const QString &folder) {
        const QString url = QUrl::fromLocalFile(folder + u'/').toString(QUrl::FullyEncoded);
        return QList<ScreenshotTool::Change>{
            {QStringLiteral("imageSaveLocation"), IniTool::escape(url, IniTool::Dialect::kconfig)},
            {QStringLiteral("autoSaveImage"), QStringLiteral("true")}};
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
