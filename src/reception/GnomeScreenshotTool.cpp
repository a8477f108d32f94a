// GIO first: its headers use names that Qt's keyword macros would change.
#include "GioHandles.h"

#include "Log.h"
#include "ScreenshotPreferences.h"

#include <QFile>

namespace {

constexpr char schemaId[] = "org.gnome.gnome-screenshot";
constexpr char directoryKey[] = "auto-save-directory";

using Gio::ObjectUnref;
using Gio::SchemaUnref;
using Gio::SourceUnref;
using Gio::VariantUnref;

// gnome-screenshot's save folder; the location is written as a plain path, which it accepts like a URI.
class GnomeScreenshotTool final : public ScreenshotTool {
public:
    GnomeScreenshotTool(QString schemaFolder, bool installed)
        : m_schemaFolder(std::move(schemaFolder))
        , m_installed(installed) {}

    QString id() const override { return QStringLiteral("gnome-screenshot"); }
    // An installed schema alone proves nothing: GNOME Shell ships it on systems where the program is gone.
    bool isPresent() const override { return m_installed && settings() != nullptr; }
    QStringList keys() const override { return {QString::fromLatin1(directoryKey)}; }

    std::optional<QString> value(const QString &key) const override {
        const auto object = settings();
        if (!object || key != QLatin1String(directoryKey))
            return std::nullopt;
        // Only a value the user set counts; the schema's default is "absent".
        std::unique_ptr<GVariant, VariantUnref> value(g_settings_get_user_value(object.get(), directoryKey));
        if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
            return std::nullopt;
        return QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
    }

    Status write(const QList<Change> &changes) override {
        const auto object = settings();
        if (!object)
            return Failure{QStringLiteral("open gnome-screenshot settings"),
                           0,
                           QStringLiteral("The schema org.gnome.gnome-screenshot is not installed"),
                           {}};
        for (const auto &[key, value] : changes) {
            if (key != QLatin1String(directoryKey))
                continue;
            if (!value) {
                g_settings_reset(object.get(), directoryKey);
            } else if (!g_settings_set_string(object.get(), directoryKey, value->toUtf8().constData())) {
                return Failure{QStringLiteral("write gnome-screenshot settings"),
                               0,
                               QStringLiteral("The key is not writable"),
                               {}};
            }
        }
        g_settings_sync();
        return {};
    }

    QList<Change> takeover(const QString &folder) const override {
        return {{QString::fromLatin1(directoryKey), folder}};
    }

private:
    std::unique_ptr<GSettings, ObjectUnref> settings() const {
        std::unique_ptr<GSettingsSchemaSource, SourceUnref> source;
        if (m_schemaFolder.isEmpty()) {
            GSettingsSchemaSource *installed = g_settings_schema_source_get_default();
            if (!installed)
                return nullptr;
            source.reset(g_settings_schema_source_ref(installed));
        } else {
            GError *error = nullptr;
            source.reset(g_settings_schema_source_new_from_directory(
                QFile::encodeName(m_schemaFolder).constData(), nullptr, TRUE, &error));
            if (error) {
                qCWarning(lcTakeover) << "Screenshot settings: read schemas:" << error->message;
                g_error_free(error);
            }
            if (!source)
                return nullptr;
        }
        std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
            g_settings_schema_source_lookup(source.get(), schemaId, TRUE));
        if (!schema || !g_settings_schema_has_key(schema.get(), directoryKey))
            return nullptr;
        return std::unique_ptr<GSettings, ObjectUnref>(g_settings_new_full(schema.get(), nullptr, nullptr));
    }

    QString m_schemaFolder;
    bool m_installed;
};

} // namespace

std::unique_ptr<ScreenshotTool> gnomeScreenshotTool(const QString &schemaFolder, bool installed) {
    return std::make_unique<GnomeScreenshotTool>(schemaFolder, installed);
}
