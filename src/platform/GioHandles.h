#pragma once

// Owners for GIO's reference-counted and allocated values, for std::unique_ptr. Include <gio/gio.h> first
// (before any Qt header: its headers use names that Qt's keyword macros would change).
#include <gio/gio.h>

#include <memory>

namespace Gio {

struct SourceUnref {
    void operator()(GSettingsSchemaSource *s) const { g_settings_schema_source_unref(s); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema *s) const { g_settings_schema_unref(s); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct VariantUnref {
    void operator()(GVariant *v) const { g_variant_unref(v); }
};
struct StrvFree {
    void operator()(gchar **v) const { g_strfreev(v); }
};

} // namespace Gio
