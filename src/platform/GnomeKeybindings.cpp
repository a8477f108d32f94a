// GIO first: its headers use names that Qt's keyword macros would change.
#include "GioHandles.h"

#include "GnomeKeybindings.h"
#include "MainThread.h"

#include "Defaults.h"
#include "DesktopAccelerator.h"
#include "Log.h"

#include <QFile>

#include <memory>

namespace {

constexpr char mediaKeysSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char entrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char listKey[] = "custom-keybindings";
// GNOME's other keybinding settings, read only to find who holds a combination.
constexpr const char *otherBindingSchemas[] = {"org.gnome.desktop.wm.keybindings",
                                               "org.gnome.shell.keybindings", "org.gnome.mutter.keybindings",
                                               "org.gnome.mutter.wayland.keybindings"};
const QString registerStep = QStringLiteral("add the GNOME custom keybinding");

using Gio::ObjectUnref;
using Gio::SchemaUnref;
using Gio::SourceUnref;
using Gio::StrvFree;
using Gio::VariantUnref;
using Settings = std::unique_ptr<GSettings, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;

std::unique_ptr<GSettingsSchemaSource, SourceUnref> schemaSource(const QString &folder) {
    if (folder.isEmpty()) {
        GSettingsSchemaSource *installed = g_settings_schema_source_get_default();
        return std::unique_ptr<GSettingsSchemaSource, SourceUnref>(
            installed ? g_settings_schema_source_ref(installed) : nullptr);
    }
    GError *error = nullptr;
    std::unique_ptr<GSettingsSchemaSource, SourceUnref> source(g_settings_schema_source_new_from_directory(
        QFile::encodeName(folder).constData(), nullptr, TRUE, &error));
    if (error) {
        qCWarning(lcShortcuts) << "GNOME keybindings: read schemas:" << error->message;
        g_error_free(error);
    }
    return source;
}

// The settings of a schema (at `path` for a relocatable one); none when the schema is missing.
Settings open(const QString &folder, const char *id, const QString &path = {}) {
    auto source = schemaSource(folder);
    if (!source)
        return nullptr;
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        g_settings_schema_source_lookup(source.get(), id, TRUE));
    if (!schema)
        return nullptr;
    const QByteArray at = path.toUtf8();
    return Settings(g_settings_new_full(schema.get(), nullptr, path.isEmpty() ? nullptr : at.constData()));
}

QStringList strings(GVariant *value) {
    QStringList list;
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
        return list;
    gsize count = 0;
    g_autofree const gchar **items = g_variant_get_strv(value, &count);
    for (gsize i = 0; i < count; ++i)
        list << QString::fromUtf8(items[i]);
    return list;
}

QStringList currentList(GSettings *settings) {
    return strings(Variant(g_settings_get_value(settings, listKey)).get());
}

bool setList(GSettings *settings, const QStringList &list) {
    QList<QByteArray> bytes;
    for (const QString &item : list)
        bytes << item.toUtf8();
    std::vector<const gchar *> items;
    for (const QByteArray &b : bytes)
        items.push_back(b.constData());
    items.push_back(nullptr);
    return g_settings_set_strv(settings, listKey, items.data());
}

bool isOurs(const QString &path) {
    return path.startsWith(QLatin1String(GnomeKeybindingsHotKeys::entryPrefix));
}

void clearEntry(const QString &folder, const QString &path) {
    Settings entry = open(folder, entrySchema, path);
    if (!entry)
        return;
    for (const char *key : {"name", "command", "binding"})
        g_settings_reset(entry.get(), key);
}

// The first key of a schema whose value ("s" or "as") binds the combination.
std::optional<QString> boundIn(GSettings *settings, const KeyCombination &keys,
                               const char *skipKey = nullptr) {
    GSettingsSchema *schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    std::unique_ptr<GSettingsSchema, SchemaUnref> owned(schema);
    if (!schema)
        return std::nullopt;
    std::unique_ptr<gchar *, StrvFree> names(g_settings_schema_list_keys(schema));
    for (gchar **name = names.get(); name && *name; ++name) {
        if (skipKey && qstrcmp(*name, skipKey) == 0)
            continue;
        Variant value(g_settings_get_value(settings, *name));
        QStringList accelerators = strings(value.get());
        if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
            accelerators << QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
        for (const QString &accelerator : std::as_const(accelerators)) {
            const std::optional<KeyCombination> bound = DesktopAccelerator::parse(accelerator);
            if (bound && *bound == keys)
                return QString::fromUtf8(*name);
        }
    }
    return std::nullopt;
}

} // namespace

GnomeKeybindingsHotKeys::GnomeKeybindingsHotKeys(QString program, Defaults &record, QString schemaFolder,
                                                 QObject *parent)
    : GlobalHotKeys(parent)
    , m_program(std::move(program))
    , m_record(record)
    , m_schemaFolder(std::move(schemaFolder)) {
    VORMELIC_MAIN_THREAD_ONLY();
    // Entries left by a run that ended without removing them.
    Settings list = open(m_schemaFolder, mediaKeysSchema);
    const QStringList paths = list ? currentList(list.get()) : QStringList();
    const bool leftOver = std::any_of(paths.cbegin(), paths.cend(), isOurs);
    if (leftOver || m_record.contains(QLatin1String(recordKey))) {
        qCInfo(lcShortcuts) << "GNOME keybindings: removing the entries an earlier run left";
        restore();
    }
}

GnomeKeybindingsHotKeys::~GnomeKeybindingsHotKeys() {
    releaseAll();
    finish();
}

void GnomeKeybindingsHotKeys::finish() {
    VORMELIC_MAIN_THREAD_ONLY();
    g_settings_sync(); // the writes reach the settings service before the process ends
}

bool GnomeKeybindingsHotKeys::available(const QString &schemaFolder) {
    auto source = schemaSource(schemaFolder);
    if (!source)
        return false;
    std::unique_ptr<GSettingsSchema, SchemaUnref> list(
        g_settings_schema_source_lookup(source.get(), mediaKeysSchema, TRUE));
    std::unique_ptr<GSettingsSchema, SchemaUnref> entry(
        g_settings_schema_source_lookup(source.get(), entrySchema, TRUE));
    return list && entry && g_settings_schema_has_key(list.get(), listKey) &&
           g_settings_schema_has_key(entry.get(), "binding") &&
           g_settings_schema_has_key(entry.get(), "command");
}

std::optional<QString> GnomeKeybindingsHotKeys::holder(const KeyCombination &keys,
                                                       const QString &schemaFolder) {
    const QString gnome = QStringLiteral("GNOME: ");
    if (Settings mediaKeys = open(schemaFolder, mediaKeysSchema)) {
        if (const auto name = boundIn(mediaKeys.get(), keys, listKey))
            return gnome + *name;
        for (const QString &path : currentList(mediaKeys.get())) {
            if (isOurs(path))
                continue;
            Settings entry = open(schemaFolder, entrySchema, path);
            if (!entry)
                continue;
            g_autofree gchar *binding = g_settings_get_string(entry.get(), "binding");
            const std::optional<KeyCombination> bound = DesktopAccelerator::parse(QString::fromUtf8(binding));
            if (bound && *bound == keys) {
                g_autofree gchar *name = g_settings_get_string(entry.get(), "name");
                return QString::fromUtf8(name).isEmpty() ? gnome + path : QString::fromUtf8(name);
            }
        }
    }
    for (const char *schema : otherBindingSchemas)
        if (Settings other = open(schemaFolder, schema))
            if (const auto name = boundIn(other.get(), keys))
                return gnome + *name;
    return std::nullopt;
}

GlobalHotKeys::GrabOutcome GnomeKeybindingsHotKeys::grab(quint32 id, const KeyCombination &keys) {
    const HotKeyAction action = registeringAction();
    Settings list = open(m_schemaFolder, mediaKeysSchema);
    if (!list || action.name.isEmpty())
        return {Failure{registerStep,
                        0,
                        list ? QStringLiteral("the shortcut has no command")
                             : QStringLiteral("GNOME's keybinding settings are not installed"),
                        {}},
                HotKeyProblem::unavailable};
    if (const std::optional<QString> holder = GnomeKeybindingsHotKeys::holder(keys, m_schemaFolder)) {
        GrabOutcome taken{Failure{registerStep,
                                  0,
                                  keys.text() + QStringLiteral(" is bound in GNOME's settings by ") + *holder,
                                  {}},
                          HotKeyProblem::taken};
        taken.holder = *holder;
        return taken;
    }
    const QString path = QLatin1String(entryPrefix) + action.name + u'/';
    Settings entry = open(m_schemaFolder, entrySchema, path);
    if (!entry)
        return {
            Failure{registerStep, 0, QStringLiteral("GNOME's custom keybinding schema is not installed"), {}},
            HotKeyProblem::unavailable};
    writeDownList(path);
    const QByteArray command = (m_program + QStringLiteral(" --") + action.name).toUtf8();
    const bool written =
        g_settings_set_string(entry.get(), "name", action.title.toUtf8().constData()) &&
        g_settings_set_string(entry.get(), "command", command.constData()) &&
        g_settings_set_string(entry.get(), "binding", DesktopAccelerator::text(keys).toUtf8().constData());
    QStringList paths = currentList(list.get());
    if (!paths.contains(path))
        paths << path;
    if (!written || !setList(list.get(), paths)) {
        m_paths.insert(id, path);
        ungrab(id);
        return {Failure{registerStep, 0, QStringLiteral("GNOME's keybinding settings are not writable"), {}},
                HotKeyProblem::failed};
    }
    m_paths.insert(id, path);
    qCInfo(lcShortcuts).noquote() << "GNOME keybinding" << path << "runs" << QString::fromUtf8(command);
    return {};
}

void GnomeKeybindingsHotKeys::ungrab(quint32 id) {
    const QString path = m_paths.take(id);
    if (path.isEmpty())
        return;
    clearEntry(m_schemaFolder, path);
    Settings list = open(m_schemaFolder, mediaKeysSchema);
    if (!list)
        return;
    QStringList paths = currentList(list.get());
    paths.removeAll(path);
    if (std::any_of(paths.cbegin(), paths.cend(), isOurs))
        setList(list.get(), paths);
    else
        restore(); // the last of ours: the user's own list as it was
}

void GnomeKeybindingsHotKeys::writeDownList(const QString &entry) {
    Settings list = open(m_schemaFolder, mediaKeysSchema);
    if (!list)
        return;
    QVariantMap record = m_record.value(QLatin1String(recordKey)).toMap();
    if (record.isEmpty()) {
        Variant user(g_settings_get_user_value(list.get(), listKey));
        record.insert(QStringLiteral("listWasSet"), bool(user));
        record.insert(QStringLiteral("list"), strings(user.get()));
    }
    // Every entry written, so that one a crash left outside the list is cleared too.
    QStringList entries = record.value(QStringLiteral("entries")).toStringList();
    if (!entries.contains(entry))
        entries << entry;
    record.insert(QStringLiteral("entries"), entries);
    m_record.set(QLatin1String(recordKey), record);
}

void GnomeKeybindingsHotKeys::restore() {
    Settings list = open(m_schemaFolder, mediaKeysSchema);
    if (!list)
        return;
    const QStringList current = currentList(list.get());
    QStringList without;
    for (const QString &path : current) {
        if (isOurs(path))
            clearEntry(m_schemaFolder, path);
        else
            without << path;
    }
    const QVariantMap record = m_record.value(QLatin1String(recordKey)).toMap();
    for (const QString &entry : record.value(QStringLiteral("entries")).toStringList())
        if (isOurs(entry) && !current.contains(entry))
            clearEntry(m_schemaFolder, entry);
    if (!record.isEmpty() && record.value(QStringLiteral("list")).toStringList() == without) {
        if (record.value(QStringLiteral("listWasSet")).toBool())
            setList(list.get(), without);
        else
            g_settings_reset(list.get(), listKey);
    } else if (without != current) {
        setList(list.get(), without); // the user changed the list meanwhile: keep theirs
    }
    m_record.remove(QLatin1String(recordKey));
}
