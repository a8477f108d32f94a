// GIO first: its headers use names that Qt's keyword macros would change.
#include <gio/gio.h>

#include "Defaults.h"
#include "GnomeKeybindings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
const QString customPath =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
const QString userEntry = customPath + QStringLiteral("custom0/");
const QString laterEntry = customPath + QStringLiteral("custom1/");
// The prefix is how the service's entries are told apart from the user's, and the last part is the
// action's id. GSettings requires a path to end in a slash.
const QString shelfEntry =
    QLatin1String(GnomeKeybindingsHotKeys::entryPrefix) + QStringLiteral("toggle-shelf/");
const QString copyEntry =
    QLatin1String(GnomeKeybindingsHotKeys::entryPrefix) + QStringLiteral("copy-latest/");
// The id goes into the entry's path and, as an option such as --toggle-shelf, into its command;
// the title becomes the entry's name.
const HotKeyAction shelfAction{QStringLiteral("toggle-shelf"),
                               QStringLiteral("Vormelic: Show / hide the shelf")};
const HotKeyAction copyAction{QStringLiteral("copy-latest"),
                              QStringLiteral("Vormelic: Copy latest screenshot")};

// The two schemas of GNOME's settings daemon that the service writes, with the ids and keys it uses, and
// one binding of the daemon's own (a terminal on Ctrl+Alt+T, as some distributions ship it).
const char schemaXml[] = R"(<schemalist>
  <schema id="org.gnome.settings-daemon.plugins.media-keys" path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="custom-keybindings" type="as"><default>[]</default></key>
    <key name="terminal" type="as"><default>['&lt;Primary&gt;&lt;Alt&gt;t']</default></key>
    <key name="screensaver" type="as"><default>['&lt;Super&gt;l']</default></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys.custom-keybinding">
    <key name="name" type="s"><default>''</default></key>
    <key name="command" type="s"><default>''</default></key>
    <key name="binding" type="s"><default>''</default></key>
  </schema>
</schemalist>
)";

// GSettings is a GObject while GVariant has its own reference count, so the two need different
// deleters. A unique_ptr skips its deleter on null, so an unset value needs no special case.
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct VariantUnref {
    void operator()(GVariant *v) const { g_variant_unref(v); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

// Compiles the daemon's schemas into a temporary folder, so the tests do not depend on an
// installed GNOME. The helpers play the user, writing and reading the same store the service works
// on, and the tests compare that store before and after a service has lived.
class GnomeKeybindingsTest : public ::testing::Test {
protected:
    // Tests that loop over starting lists call this again for a fresh start in each pass. It does
    // not clear the record, so a later pass relies on the service having removed its own note.
    void SetUp() override {
        // The keyfile backend, in the tests' own config folder; set before GIO picks a backend.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        ASSERT_TRUE(schemas.isValid());
        QFile file(schemas.filePath(QStringLiteral("gsd.gschema.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(schemaXml);
        file.close();
        if (QProcess::execute(QStringLiteral("glib-compile-schemas"), {schemas.path()}) != 0)
            GTEST_SKIP() << "glib-compile-schemas is missing (package libglib2.0-bin)";
        // The stored values outlive the temporary folder, so leftovers of an earlier test go here.
        // The entries are reset one by one because taking a path out of the list does not clear
        // the keys under it. This has to follow the compile step, as entry() looks its schema up
        // there.
        for (const QString &path : {userEntry, laterEntry, shelfEntry, copyEntry})
            for (const char *key : {"name", "command", "binding"})
                g_settings_reset(entry(path).get(), key);
        g_settings_reset(mediaKeys().get(), "custom-keybindings");
    }

    Settings mediaKeys() const { return open("org.gnome.settings-daemon.plugins.media-keys", nullptr); }
    // The entry schema has no path of its own: one schema serves many entries, and the path picks
    // which one is read or written.
    Settings entry(const QString &path) const {
        return open("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding",
                    path.toUtf8().constData());
    }
    Settings open(const char *id, const char *path) const {
        // With no parent source, schemas installed on the machine are not consulted, so a lookup
        // is answered from the temporary folder alone.
        GSettingsSchemaSource *source = g_settings_schema_source_new_from_directory(
            QFile::encodeName(schemas.path()).constData(), nullptr, TRUE, nullptr);
        GSettingsSchema *schema = g_settings_schema_source_lookup(source, id, FALSE);
        // The settings object keeps its own reference to the schema, so the local references can
        // be dropped before returning. The null backend means the default one, chosen through the
        // environment in SetUp.
        Settings settings(g_settings_new_full(schema, nullptr, path));
        g_settings_schema_unref(schema);
        g_settings_schema_source_unref(source);
        return settings;
    }

    // The user's value of the list exactly as stored; nothing while the list is unset.
    std::optional<QByteArray> storedList() const {
        std::unique_ptr<GVariant, VariantUnref> value(
            g_settings_get_user_value(mediaKeys().get(), "custom-keybindings"));
        if (!value)
            return std::nullopt;
        // An empty list serialises to zero bytes but still gives a filled optional, so "set to
        // empty" and "unset" compare unequal. list() returns no paths for both and could not tell
        // them apart.
        return QByteArray(static_cast<const char *>(g_variant_get_data(value.get())),
                          int(g_variant_get_size(value.get())));
    }
    QStringList list() const {
        g_auto(GStrv) items = g_settings_get_strv(mediaKeys().get(), "custom-keybindings");
        QStringList paths;
        for (gchar **item = items; item && *item; ++item)
            paths << QString::fromUtf8(*item);
        return paths;
    }
    void setList(const QStringList &paths) {
        // items holds bare pointers into these byte arrays, so they must live until the set call
        // returns. The closing null marks the end for GLib; with no paths it is the sole item,
        // which stores an empty list instead of unsetting the key.
        QList<QByteArray> bytes;
        std::vector<const gchar *> items;
        for (const QString &path : paths)
            bytes << path.toUtf8();
        for (const QByteArray &b : bytes)
            items.push_back(b.constData());
        items.push_back(nullptr);
        g_settings_set_strv(mediaKeys().get(), "custom-keybindings", items.data());
    }
    QString value(const QString &path, const char *key) const {
        g_autofree gchar *text = g_settings_get_string(entry(path).get(), key);
        return QString::fromUtf8(text);
    }
    // Asks for stored values, not effective ones: a reset key and one set to '' both read as empty
    // through value(), but the second is a leftover.
    bool hasUserValues(const QString &path) const {
        for (const char *key : {"name", "command", "binding"}) {
            std::unique_ptr<GVariant, VariantUnref> value(g_settings_get_user_value(entry(path).get(), key));
            if (value)
                return true;
        }
        return false;
    }
    // Fills in the entry without listing it; a test that wants it listed calls setList as well.
    void addUserEntry(const QString &path, const char *name, const char *binding) {
        g_settings_set_string(entry(path).get(), "name", name);
        g_settings_set_string(entry(path).get(), "command", "gnome-terminal");
        g_settings_set_string(entry(path).get(), "binding", binding);
    }
    // Each service works on the same record and schemas, so a second call plays the next run of
    // the program.
    std::unique_ptr<GnomeKeybindingsHotKeys> service() {
        return std::make_unique<GnomeKeybindingsHotKeys>(QStringLiteral("vormelic"), record, schemas.path());
    }

    QTemporaryDir schemas;
    Defaults record;
};

// The user's lists the service meets: never set, set to empty, and one entry of their own.
struct StartingList {
    const char *name;
    std::optional<QStringList> list;
};
// The first two look alike through list() but have to be restored differently: one to no stored
// value, the other to a stored empty list.
const StartingList startingLists[] = {
    {"unset", std::nullopt}, {"empty", QStringList()}, {"own entry", QStringList{userEntry}}};

TEST_F(GnomeKeybindingsTest, EntriesRunTheCommandLineAndQuittingGivesTheListBackToTheByte) {
    for (const StartingList &start : startingLists) {
        SCOPED_TRACE(start.name);
        SetUp();
        if (start.list) {
            addUserEntry(userEntry, "Terminal", "<Super>Return");
            setList(*start.list);
        }
        // Taken before the service exists, since its constructor may already change the list.
        const std::optional<QByteArray> before = storedList();
        {
            auto hotKeys = service();
            auto shelf = hotKeys->registerKey({'s', ctrlAlt}, shelfAction, {});
            auto copy = hotKeys->registerKey({'c', ctrlAlt}, copyAction, {});
            ASSERT_TRUE(shelf->isRegistered()) << shelf->status().failure().describe().toStdString();
            ASSERT_TRUE(copy->isRegistered());
            // The service appends behind the user's entries, in registration order.
            EXPECT_EQ(list(), start.list.value_or(QStringList()) + QStringList({shelfEntry, copyEntry}));
            EXPECT_EQ(value(shelfEntry, "command"), QStringLiteral("vormelic --toggle-shelf"));
            EXPECT_EQ(value(shelfEntry, "binding"), QStringLiteral("<Control><Alt>s"));
            EXPECT_EQ(value(shelfEntry, "name"), shelfAction.title);
            EXPECT_EQ(value(copyEntry, "command"), QStringLiteral("vormelic --copy-latest"));
            EXPECT_TRUE(record.contains(QLatin1String(GnomeKeybindingsHotKeys::recordKey)));

            // A changed choice: the old entry goes, the new one takes its place, the other stays.
            shelf.reset();
            EXPECT_EQ(list(), start.list.value_or(QStringList()) + QStringList({copyEntry}));
            // The path comes from the action's id and not from the key, so the new choice is
            // written to the same entry that held Ctrl+Alt+S.
            shelf = hotKeys->registerKey({'p', ctrlAlt}, shelfAction, {});
            EXPECT_EQ(value(shelfEntry, "binding"), QStringLiteral("<Control><Alt>p"));
        } // quit: the handles go first, then the service
        EXPECT_EQ(storedList(), before);
        EXPECT_FALSE(hasUserValues(shelfEntry));
        EXPECT_FALSE(hasUserValues(copyEntry));
        // In the "empty" case this entry has values though the list does not name it; the service
        // must leave those alone too.
        EXPECT_EQ(value(userEntry, "binding"), start.list ? QStringLiteral("<Super>Return") : QString());
        EXPECT_FALSE(record.contains(QLatin1String(GnomeKeybindingsHotKeys::recordKey)));
    }
}

TEST_F(GnomeKeybindingsTest, ACrashIsMendedWhenTheNextRunStarts) {
    for (const StartingList &start : startingLists) {
        SCOPED_TRACE(start.name);
        SetUp();
        if (start.list)
            setList(*start.list);
        const std::optional<QByteArray> before = storedList();
        auto crashed = service();
        auto shelf = crashed->registerKey({'s', ctrlAlt}, shelfAction, {});
        ASSERT_TRUE(shelf->isRegistered());
        // The process ends without cleaning up: nothing of it runs again.
        (void)shelf.release();
        (void)crashed.release();
        // Makes sure the crash left something behind; otherwise the checks below would pass
        // without any mending.
        ASSERT_NE(storedList(), before);

        // Nothing is registered before the checks, so the mending has to happen in the
        // constructor.
        auto next = service();
        EXPECT_EQ(storedList(), before);
        EXPECT_FALSE(hasUserValues(shelfEntry));
        EXPECT_FALSE(record.contains(QLatin1String(GnomeKeybindingsHotKeys::recordKey)));
    }
}

// Without a record the earlier list is unknown, so the prefix alone decides what goes: custom0
// stays and toggle-shelf is removed, together with its stored keys.
TEST_F(GnomeKeybindingsTest, EntriesLeftWithoutARecordAreStillTakenOut) {
    setList({userEntry, shelfEntry});
    g_settings_set_string(entry(shelfEntry).get(), "binding", "<Control><Alt>t");
    auto hotKeys = service();
    EXPECT_EQ(list(), QStringList{userEntry});
    EXPECT_FALSE(hasUserValues(shelfEntry));
}

TEST_F(GnomeKeybindingsTest, AnEntryACrashLeftOutsideTheListIsClearedToo) {
    // The run wrote down its entry and the entry itself, and ended before the list had it.
    record.set(QLatin1String(GnomeKeybindingsHotKeys::recordKey),
               QVariantMap{{QStringLiteral("listWasSet"), false},
                           {QStringLiteral("list"), QStringList()},
                           {QStringLiteral("entries"), QStringList{shelfEntry}}});
    g_settings_set_string(entry(shelfEntry).get(), "binding", "<Control><Alt>t");
    auto hotKeys = service();
    EXPECT_FALSE(hasUserValues(shelfEntry));
    // The record says the list was not set before, so it has to stay unset; writing back an empty
    // list would count as a change.
    EXPECT_EQ(storedList(), std::nullopt);
    EXPECT_FALSE(record.contains(QLatin1String(GnomeKeybindingsHotKeys::recordKey)));
}

TEST_F(GnomeKeybindingsTest, TheUsersOwnChangesMeanwhileAreKept) {
    setList({userEntry});
    {
        auto hotKeys = service();
        auto shelf = hotKeys->registerKey({'s', ctrlAlt}, shelfAction, {});
        // The list is now custom0, toggle-shelf, custom1. Putting the saved list back on quitting
        // would lose custom1, so the service has to take its own entry out of the current list.
        setList(list() + QStringList{laterEntry});
    }
    EXPECT_EQ(list(), (QStringList{userEntry, laterEntry}));
}

TEST_F(GnomeKeybindingsTest, ACombinationGnomeBindsIsTakenWithItsHolderAndNothingIsWritten) {
    // Written with <Primary>, while the service writes <Control> for the same key, so combinations
    // have to be compared by meaning and not as text.
    addUserEntry(userEntry, "My terminal", "<Primary><Alt>c");
    setList({userEntry});
    const std::optional<QByteArray> before = storedList();
    auto hotKeys = service();
    struct Case {
        char letter;
        Qt::KeyboardModifiers modifiers;
        QString holder;
    };
    // Two kinds of holder: a key of the daemon's own schema is reported as "GNOME: " with the
    // key's name, a custom entry by the name the user gave it.
    const Case cases[] = {{'t', ctrlAlt, QStringLiteral("GNOME: terminal")},
                          {'c', ctrlAlt, QStringLiteral("My terminal")},
                          {'l', Qt::MetaModifier, QStringLiteral("GNOME: screensaver")}};
    for (const Case &c : cases) {
        auto handle = hotKeys->registerKey({quint32(c.letter), c.modifiers}, shelfAction, {});
        EXPECT_FALSE(handle->isRegistered()) << c.letter;
        EXPECT_EQ(handle->problem(), HotKeyProblem::taken);
        EXPECT_EQ(handle->holder(), c.holder);
    }
    EXPECT_EQ(storedList(), before);
    EXPECT_FALSE(record.contains(QLatin1String(GnomeKeybindingsHotKeys::recordKey)));
    // The check also works without a service; a free combination has no holder.
    EXPECT_EQ(GnomeKeybindingsHotKeys::holder({'v', ctrlAlt}, schemas.path()), std::nullopt);
}

TEST_F(GnomeKeybindingsTest, AvailableOnlyWithTheDaemonsSchemas) {
    EXPECT_TRUE(GnomeKeybindingsHotKeys::available(schemas.path()));
    // An empty folder has no compiled schemas. The answer must be false before settings are
    // opened, because GLib aborts the process when asked for settings of a schema that is not
    // installed.
    QTemporaryDir empty;
    EXPECT_FALSE(GnomeKeybindingsHotKeys::available(empty.path()));
}

} // namespace
