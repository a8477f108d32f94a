// GLib first: its headers use the word "signals", which Qt defines as a macro.
#include <gio/gio.h>

#include "Motion.h"

#include <QByteArray>
#include <QtGlobal>

namespace Motion {

namespace {
std::optional<bool> pinned;

constexpr const char *interfaceSchema = "org.gnome.desktop.interface";
constexpr const char *animationsKey = "enable-animations";

// false when the schema or key is not installed (then nothing asks for reduced motion).
bool desktopDisablesAnimations() {
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, interfaceSchema, TRUE);
    if (!schema)
        return false;
    const bool hasKey = g_settings_schema_has_key(schema, animationsKey);
    g_settings_schema_unref(schema);
    if (!hasKey)
        return false;
    GSettings *settings = g_settings_new(interfaceSchema);
    const bool enabled = g_settings_get_boolean(settings, animationsKey);
    g_object_unref(settings);
    return !enabled;
}
} // namespace

bool reduced() {
    if (pinned)
        return *pinned;
    const QByteArray variable = qgetenv("VORMELIC_REDUCE_MOTION");
    if (!variable.isEmpty())
        return variable.trimmed() == "1";
    return desktopDisablesAnimations();
}

void setReducedOverride(std::optional<bool> reduced) {
    pinned = reduced;
}

} // namespace Motion
