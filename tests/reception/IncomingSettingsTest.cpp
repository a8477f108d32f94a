#include "IncomingSettings.h"
#include "Defaults.h"
#include "ReceptionFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QVariantMap>

#include <functional>

namespace {
QStringList pathsOf(const QList<QUrl> &urls) {
    QStringList result;
    for (const QUrl &url : urls)
        result << url.toLocalFile();
    return result;
}

QList<QUrl> urls(const QStringList &paths) {
    QList<QUrl> result;
    for (const QString &path : paths)
        result << QUrl::fromLocalFile(path);
    return result;
}

class IncomingSettingsTest : public ::testing::Test {
protected:
    IncomingSettings *make() {
        m_models.push_back(
            std::make_unique<IncomingSettings>(defaults, tree.inbox(), tree.protectedFolders()));
        return m_models.back().get();
    }

    FolderTree tree;
    Defaults defaults;
    std::vector<std::unique_ptr<IncomingSettings>> m_models;
};
} // namespace

TEST_F(IncomingSettingsTest, FreshStoreGivesDefaultsAndPausesTheProtectedFolders) {
    IncomingSettings &settings = *make();
    EXPECT_FALSE(settings.clipboardEnabled());
    EXPECT_TRUE(settings.folders().isEmpty());
    EXPECT_EQ(pathsOf(settings.permissionPausedFolders()), tree.protectedFolders());
    EXPECT_TRUE(settings.folderRecords().isEmpty());
    EXPECT_TRUE(settings.autoReveal());
    EXPECT_TRUE(settings.hoverReveal());
    EXPECT_TRUE(settings.retractOnPointerExit());
    EXPECT_EQ(settings.pointerExitDelay(), 5);
    EXPECT_TRUE(settings.retractWhenIdle());
    EXPECT_EQ(settings.idleRetractDelay(), 8);
    EXPECT_EQ(settings.shortcut(), ShelfShortcut::t);
    EXPECT_EQ(settings.copyLatestShortcut(), CopyLatestShortcut::c);
    EXPECT_FALSE(settings.onboardingCompleted());

    // Creation writes only the migration flag and the paused list.
    QStringList keys = defaults.keys();
    keys.sort();
    EXPECT_EQ(keys,
              (QStringList{IncomingSettings::explicitFolderAccessKey, IncomingSettings::pausedFoldersKey}));
    EXPECT_EQ(defaults.value(IncomingSettings::explicitFolderAccessKey), QVariant(true));
    EXPECT_EQ(defaults.stringListValue(IncomingSettings::pausedFoldersKey), tree.protectedFolders());
}

TEST_F(IncomingSettingsTest, DefaultProtectedFoldersAreTheUserFoldersOfHome) {
    IncomingSettings settings(defaults, tree.inbox());
    const QString home = QDir::homePath();
    EXPECT_EQ(pathsOf(settings.permissionPausedFolders()),
              (QStringList{home + QStringLiteral("/Desktop"), home + QStringLiteral("/Documents"),
                           home + QStringLiteral("/Downloads")}));
}

TEST_F(IncomingSettingsTest, StoredValuesAreValidatedWhenRead) {
    struct Case {
        const char *name;
        QString key;
        QVariant stored;
        std::function<void(const IncomingSettings &)> expect;
    };
    const QString a = QStringLiteral("/nonexistent-root/a");
    const QString inbox = tree.inbox().toLocalFile();
    const QList<Case> cases = {
        {"clipboard true", IncomingSettings::clipboardKey, true,
         [](const IncomingSettings &s) { EXPECT_TRUE(s.clipboardEnabled()); }},
        {"clipboard as the string yes", IncomingSettings::clipboardKey, QStringLiteral("yes"),
         [](const IncomingSettings &s) { EXPECT_TRUE(s.clipboardEnabled()); }},
        {"clipboard as the string true", IncomingSettings::clipboardKey, QStringLiteral("true"),
         [](const IncomingSettings &s) { EXPECT_TRUE(s.clipboardEnabled()); }},
        {"clipboard as a word that is no Boolean", IncomingSettings::clipboardKey, QStringLiteral("maybe"),
         [](const IncomingSettings &s) { EXPECT_FALSE(s.clipboardEnabled()); }},
        {"clipboard as a number", IncomingSettings::clipboardKey, 1,
         [](const IncomingSettings &s) { EXPECT_TRUE(s.clipboardEnabled()); }},
        {"auto reveal off", IncomingSettings::autoRevealKey, false,
         [](const IncomingSettings &s) { EXPECT_FALSE(s.autoReveal()); }},
        {"auto reveal as the string no", IncomingSettings::autoRevealKey, QStringLiteral("no"),
         [](const IncomingSettings &s) { EXPECT_FALSE(s.autoReveal()); }},
        {"auto reveal as the string False", IncomingSettings::autoRevealKey, QStringLiteral(" False "),
         [](const IncomingSettings &s) { EXPECT_FALSE(s.autoReveal()); }},
        {"auto reveal as a number", IncomingSettings::autoRevealKey, 0,
         [](const IncomingSettings &s) { EXPECT_FALSE(s.autoReveal()); }},
        {"auto reveal as a word that is no Boolean", IncomingSettings::autoRevealKey, QStringLiteral("never"),
         [](const IncomingSettings &s) { EXPECT_TRUE(s.autoReveal()); }},
        {"hover reveal off", IncomingSettings::hoverRevealKey, false,
         [](const IncomingSettings &s) { EXPECT_FALSE(s.hoverReveal()); }},
        {"hover reveal as bytes", IncomingSettings::hoverRevealKey, QByteArray("0"),
         [](const IncomingSettings &s) { EXPECT_TRUE(s.hoverReveal()); }},
        {"pointer exit retract off", IncomingSettings::retractOnPointerExitKey, false,
         [](const IncomingSettings &s) { EXPECT_FALSE(s.retractOnPointerExit()); }},
        {"idle retract off", IncomingSettings::retractWhenIdleKey, false,
         [](const IncomingSettings &s) { EXPECT_FALSE(s.retractWhenIdle()); }},
        {"idle retract as the string off", IncomingSettings::retractWhenIdleKey, QStringLiteral("off"),
         [](const IncomingSettings &s) { EXPECT_FALSE(s.retractWhenIdle()); }},
        {"pointer exit retract as the string false", IncomingSettings::retractOnPointerExitKey,
         QStringLiteral("false"), [](const IncomingSettings &s) { EXPECT_FALSE(s.retractOnPointerExit()); }},
        {"hover reveal as the string 0", IncomingSettings::hoverRevealKey, QStringLiteral("0"),
         [](const IncomingSettings &s) { EXPECT_FALSE(s.hoverReveal()); }},
        {"pointer exit delay 2", IncomingSettings::pointerExitDelayKey, 2.0,
         [](const IncomingSettings &s) { EXPECT_EQ(s.pointerExitDelay(), 5); }},
        {"pointer exit delay 10", IncomingSettings::pointerExitDelayKey, 10.0,
         [](const IncomingSettings &s) { EXPECT_EQ(s.pointerExitDelay(), 10); }},
        {"pointer exit delay stored as integer 3", IncomingSettings::pointerExitDelayKey, 3,
         [](const IncomingSettings &s) { EXPECT_EQ(s.pointerExitDelay(), 3); }},
        {"pointer exit delay as a string", IncomingSettings::pointerExitDelayKey, QStringLiteral("10"),
         [](const IncomingSettings &s) { EXPECT_EQ(s.pointerExitDelay(), 5); }},
        {"pointer exit delay 0", IncomingSettings::pointerExitDelayKey, 0.0,
         [](const IncomingSettings &s) { EXPECT_EQ(s.pointerExitDelay(), 5); }},
        {"idle delay 60", IncomingSettings::idleRetractDelayKey, 60.0,
         [](const IncomingSettings &s) { EXPECT_EQ(s.idleRetractDelay(), 60); }},
        {"idle delay 7", IncomingSettings::idleRetractDelayKey, 7.0,
         [](const IncomingSettings &s) { EXPECT_EQ(s.idleRetractDelay(), 8); }},
        {"idle delay as a Boolean", IncomingSettings::idleRetractDelayKey, true,
         [](const IncomingSettings &s) { EXPECT_EQ(s.idleRetractDelay(), 8); }},
        {"shortcut x", IncomingSettings::shortcutKey, QStringLiteral("x"),
         [](const IncomingSettings &s) { EXPECT_EQ(s.shortcut(), ShelfShortcut::t); }},
        {"shortcut p", IncomingSettings::shortcutKey, QStringLiteral("p"),
         [](const IncomingSettings &s) { EXPECT_EQ(s.shortcut(), ShelfShortcut::p); }},
        {"shortcut upper-case P", IncomingSettings::shortcutKey, QStringLiteral("P"),
         [](const IncomingSettings &s) { EXPECT_EQ(s.shortcut(), ShelfShortcut::t); }},
        {"shortcut as a number", IncomingSettings::shortcutKey, 5,
         [](const IncomingSettings &s) { EXPECT_EQ(s.shortcut(), ShelfShortcut::t); }},
        {"copy latest off", IncomingSettings::copyLatestShortcutKey, QStringLiteral("off"),
         [](const IncomingSettings &s) { EXPECT_EQ(s.copyLatestShortcut(), CopyLatestShortcut::off); }},
        {"copy latest l", IncomingSettings::copyLatestShortcutKey, QStringLiteral("l"),
         [](const IncomingSettings &s) { EXPECT_EQ(s.copyLatestShortcut(), CopyLatestShortcut::l); }},
        {"copy latest empty", IncomingSettings::copyLatestShortcutKey, QString(),
         [](const IncomingSettings &s) { EXPECT_EQ(s.copyLatestShortcut(), CopyLatestShortcut::c); }},
        {"onboarding done", IncomingSettings::onboardingKey, true,
         [](const IncomingSettings &s) { EXPECT_TRUE(s.onboardingCompleted()); }},
        {"onboarding as the string true", IncomingSettings::onboardingKey, QStringLiteral("true"),
         [](const IncomingSettings &s) { EXPECT_TRUE(s.onboardingCompleted()); }},
        {"onboarding as the string TRUE", IncomingSettings::onboardingKey, QStringLiteral("TRUE"),
         [](const IncomingSettings &s) { EXPECT_TRUE(s.onboardingCompleted()); }},
        {"onboarding as an empty string", IncomingSettings::onboardingKey, QString(),
         [](const IncomingSettings &s) { EXPECT_FALSE(s.onboardingCompleted()); }},
        {"folders normalised", IncomingSettings::foldersKey,
         QStringList{a + QStringLiteral("/b/"), a + QStringLiteral("/./b"), a + QStringLiteral("/c")},
         [a](const IncomingSettings &s) {
             EXPECT_EQ(pathsOf(s.folders()),
                       (QStringList{a + QStringLiteral("/b"), a + QStringLiteral("/c")}));
         }},
        {"folder paths that are not absolute", IncomingSettings::foldersKey,
         QStringList{QStringLiteral("relative/dir"), QStringLiteral("~/Shots"), QString(), a},
         [a](const IncomingSettings &s) { EXPECT_EQ(pathsOf(s.folders()), QStringList{a}); }},
        {"folders with a dot-dot", IncomingSettings::foldersKey, QStringList{a + QStringLiteral("/x/../y")},
         [a](const IncomingSettings &s) {
             EXPECT_EQ(pathsOf(s.folders()), QStringList{a + QStringLiteral("/y")});
         }},
        {"folders mixed with a number", IncomingSettings::foldersKey, QVariantList{a, 3},
         [](const IncomingSettings &s) { EXPECT_TRUE(s.folders().isEmpty()); }},
        {"folders as one string", IncomingSettings::foldersKey, a,
         [](const IncomingSettings &s) { EXPECT_TRUE(s.folders().isEmpty()); }},
        {"the inbox as a watched folder", IncomingSettings::foldersKey, QStringList{inbox + u'/', a},
         [inbox, a](const IncomingSettings &s) {
             EXPECT_EQ(pathsOf(s.folders()), (QStringList{inbox, a}));
             EXPECT_EQ(pathsOf(s.foldersToWatch()), QStringList{a});
         }},
        {"paused folders mixed with bytes", IncomingSettings::pausedFoldersKey,
         QVariantList{a, QByteArray("x")},
         [this](const IncomingSettings &s) {
             EXPECT_EQ(pathsOf(s.permissionPausedFolders()), tree.protectedFolders());
         }},
        {"paused folders duplicated", IncomingSettings::pausedFoldersKey, QStringList{a, a + u'/'},
         [this, a](const IncomingSettings &s) {
             EXPECT_EQ(pathsOf(s.permissionPausedFolders()), QStringList{a} + tree.protectedFolders());
         }},
        {"records", IncomingSettings::folderRecordsKey, QVariantMap{{a, QByteArray("r")}},
         [a](const IncomingSettings &s) { EXPECT_EQ(s.folderRecords().value(a), QByteArray("r")); }},
        {"records with a value that is not bytes", IncomingSettings::folderRecordsKey,
         QVariantMap{{a, QByteArray("r")}, {a + QStringLiteral("2"), QStringLiteral("text")}},
         [](const IncomingSettings &s) { EXPECT_TRUE(s.folderRecords().isEmpty()); }},
        {"records with a relative path", IncomingSettings::folderRecordsKey,
         QVariantMap{{a, QByteArray("r")}, {QStringLiteral("rel"), QByteArray("s")}},
         [a](const IncomingSettings &s) { EXPECT_EQ(s.folderRecords().keys(), QStringList{a}); }},
        {"records as a list", IncomingSettings::folderRecordsKey, QStringList{a},
         [](const IncomingSettings &s) { EXPECT_TRUE(s.folderRecords().isEmpty()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Defaults store;
        ASSERT_TRUE(store.set(c.key, c.stored));
        IncomingSettings settings(store, tree.inbox(), tree.protectedFolders());
        c.expect(settings);
    }
}

TEST_F(IncomingSettingsTest, EveryAssignmentIsWrittenAndAnnouncedEvenWhenUnchanged) {
    IncomingSettings &s = *make();
    struct Case {
        const char *name;
        std::function<void()> assign;
        QString key;
        QVariant written;
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Case> cases;
    auto add = [&](const char *name, auto signal, std::function<void()> assign, QString key,
                   QVariant written) {
        cases.push_back({name, std::move(assign), std::move(key), std::move(written),
                         std::make_unique<QSignalSpy>(&s, signal)});
    };
    add(
        "clipboard", &IncomingSettings::clipboardEnabledChanged, [&] { s.setClipboardEnabled(false); },
        IncomingSettings::clipboardKey, false);
    add(
        "auto reveal", &IncomingSettings::autoRevealChanged, [&] { s.setAutoReveal(true); },
        IncomingSettings::autoRevealKey, true);
    add(
        "hover reveal", &IncomingSettings::hoverRevealChanged, [&] { s.setHoverReveal(false); },
        IncomingSettings::hoverRevealKey, false);
    add(
        "pointer exit retract", &IncomingSettings::retractOnPointerExitChanged,
        [&] { s.setRetractOnPointerExit(true); }, IncomingSettings::retractOnPointerExitKey, true);
    add(
        "pointer exit delay", &IncomingSettings::pointerExitDelayChanged, [&] { s.setPointerExitDelay(15); },
        IncomingSettings::pointerExitDelayKey, 15.0);
    add(
        "idle retract", &IncomingSettings::retractWhenIdleChanged, [&] { s.setRetractWhenIdle(false); },
        IncomingSettings::retractWhenIdleKey, false);
    add(
        "idle delay", &IncomingSettings::idleRetractDelayChanged, [&] { s.setIdleRetractDelay(30); },
        IncomingSettings::idleRetractDelayKey, 30.0);
    add(
        "shortcut", &IncomingSettings::shortcutChanged, [&] { s.setShortcut(ShelfShortcut::s); },
        IncomingSettings::shortcutKey, QStringLiteral("s"));
    add(
        "copy latest", &IncomingSettings::copyLatestShortcutChanged,
        [&] { s.setCopyLatestShortcut(CopyLatestShortcut::off); }, IncomingSettings::copyLatestShortcutKey,
        QStringLiteral("off"));
    add(
        "onboarding", &IncomingSettings::onboardingCompletedChanged, [&] { s.setOnboardingCompleted(true); },
        IncomingSettings::onboardingKey, true);
    add(
        "folders", &IncomingSettings::foldersChanged, [&] { s.setFolders({tree.url(QStringLiteral("w"))}); },
        IncomingSettings::foldersKey, QStringList{tree.path(QStringLiteral("w"))});

    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.assign();
        EXPECT_EQ(c.spy->count(), 1);
        EXPECT_EQ(defaults.value(c.key), c.written);
        EXPECT_EQ(defaults.value(c.key).typeId(), c.written.typeId());
        c.assign(); // the same value again
        EXPECT_EQ(c.spy->count(), 2);
    }
}

TEST_F(IncomingSettingsTest, DelaysOutsideTheirChoicesAreReplacedInModelAndStore) {
    IncomingSettings &s = *make();
    QSignalSpy exitSpy(&s, &IncomingSettings::pointerExitDelayChanged);
    s.setPointerExitDelay(10);
    s.setPointerExitDelay(7);
    EXPECT_EQ(s.pointerExitDelay(), 5);
    EXPECT_EQ(defaults.value(IncomingSettings::pointerExitDelayKey), QVariant(5.0));
    ASSERT_EQ(exitSpy.count(), 3); // 10, then 7 as assigned, then the 5 that replaced it
    EXPECT_EQ(exitSpy.at(1).at(0).toDouble(), 7);
    EXPECT_EQ(exitSpy.at(2).at(0).toDouble(), 5);

    QSignalSpy idleSpy(&s, &IncomingSettings::idleRetractDelayChanged);
    s.setIdleRetractDelay(-1);
    EXPECT_EQ(s.idleRetractDelay(), 8);
    EXPECT_EQ(defaults.value(IncomingSettings::idleRetractDelayKey), QVariant(8.0));
    EXPECT_EQ(idleSpy.count(), 2);
    for (const double valid : IncomingSettings::idleRetractDelays) {
        s.setIdleRetractDelay(valid);
        EXPECT_EQ(s.idleRetractDelay(), valid);
    }
}

TEST_F(IncomingSettingsTest, FolderAssignmentIsNormalisedBeforeItIsStored) {
    IncomingSettings &s = *make();
    const QString b = tree.make(QStringLiteral("a/b"));
    const QString c = tree.path(QStringLiteral("a/c"));
    ASSERT_TRUE(QFile::link(b, tree.path(QStringLiteral("link-to-b"))));
    QSignalSpy spy(&s, &IncomingSettings::foldersChanged);

    const QList<QUrl> assigned = urls({b + u'/', tree.path(QStringLiteral("a/./b")), c,
                                       tree.path(QStringLiteral("link-to-b")), QStringLiteral("relative")});
    s.setFolders(assigned);
    EXPECT_EQ(pathsOf(s.folders()), (QStringList{b, c}));
    EXPECT_EQ(defaults.stringListValue(IncomingSettings::foldersKey), (QStringList{b, c}));
    // Observers see the list as assigned, then the normalised one.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).value<QList<QUrl>>(), assigned);
    EXPECT_EQ(pathsOf(spy.at(1).at(0).value<QList<QUrl>>()), (QStringList{b, c}));

    // A link given first is resolved to its target and keeps its place.
    s.setFolders(urls({c, tree.path(QStringLiteral("link-to-b")), b}));
    EXPECT_EQ(pathsOf(s.folders()), (QStringList{c, b}));
    // A list that is already normalised is announced once.
    s.setFolders(s.folders());
    EXPECT_EQ(spy.count(), 5);
}

TEST_F(IncomingSettingsTest, EverySettingSurvivesARebuiltModelWithItsType) {
    const QString w = tree.make(QStringLiteral("watched"));
    {
        IncomingSettings &s = *make();
        s.setClipboardEnabled(true);
        s.setFolders({QUrl::fromLocalFile(w)});
        s.setAutoReveal(false);
        s.setHoverReveal(false);
        s.setRetractOnPointerExit(false);
        s.setPointerExitDelay(30);
        s.setRetractWhenIdle(false);
        s.setIdleRetractDelay(60);
        s.setShortcut(ShelfShortcut::p);
        s.setCopyLatestShortcut(CopyLatestShortcut::v);
        s.setOnboardingCompleted(true);
        s.pauseFolder(QUrl::fromLocalFile(w));
    }
    IncomingSettings &r = *make();
    EXPECT_TRUE(r.clipboardEnabled());
    EXPECT_EQ(pathsOf(r.folders()), QStringList{w});
    EXPECT_EQ(pathsOf(r.permissionPausedFolders()), tree.protectedFolders() + QStringList{w});
    EXPECT_FALSE(r.autoReveal());
    EXPECT_FALSE(r.hoverReveal());
    EXPECT_FALSE(r.retractOnPointerExit());
    EXPECT_EQ(r.pointerExitDelay(), 30);
    EXPECT_FALSE(r.retractWhenIdle());
    EXPECT_EQ(r.idleRetractDelay(), 60);
    EXPECT_EQ(r.shortcut(), ShelfShortcut::p);
    EXPECT_EQ(r.copyLatestShortcut(), CopyLatestShortcut::v);
    EXPECT_TRUE(r.onboardingCompleted());

    const QList<std::pair<QString, int>> types = {
        {IncomingSettings::clipboardKey, QMetaType::Bool},
        {IncomingSettings::foldersKey, QMetaType::QStringList},
        {IncomingSettings::pausedFoldersKey, QMetaType::QStringList},
        {IncomingSettings::autoRevealKey, QMetaType::Bool},
        {IncomingSettings::hoverRevealKey, QMetaType::Bool},
        {IncomingSettings::retractOnPointerExitKey, QMetaType::Bool},
        {IncomingSettings::pointerExitDelayKey, QMetaType::Double},
        {IncomingSettings::retractWhenIdleKey, QMetaType::Bool},
        {IncomingSettings::idleRetractDelayKey, QMetaType::Double},
        {IncomingSettings::shortcutKey, QMetaType::QString},
        {IncomingSettings::copyLatestShortcutKey, QMetaType::QString},
        {IncomingSettings::onboardingKey, QMetaType::Bool},
        {IncomingSettings::explicitFolderAccessKey, QMetaType::Bool},
    };
    for (const auto &[key, type] : types) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(defaults.value(key).typeId(), type);
    }
}

TEST_F(IncomingSettingsTest, MigrationPausesWatchedProtectedFoldersOnceOnly) {
    const QString desktop = tree.make(QStringLiteral("home/Desktop"));
    const QString shots = tree.make(QStringLiteral("home/Desktop/Shots"));
    const QString desk = tree.make(QStringLiteral("home/Desk")); // a prefix of Desktop, not inside it
    const QString earlier = tree.path(QStringLiteral("elsewhere"));
    defaults.set(IncomingSettings::foldersKey, QStringList{desk, shots});
    defaults.set(IncomingSettings::pausedFoldersKey, QStringList{earlier});
    {
        IncomingSettings &s = *make();
        // Earlier entries first, then the watched protected ones, then the protected folders.
        EXPECT_EQ(pathsOf(s.permissionPausedFolders()),
                  (QStringList{earlier, shots} + tree.protectedFolders()));
        EXPECT_FALSE(s.mayReadFile(QUrl::fromLocalFile(shots + QStringLiteral("/a.png"))));
        EXPECT_TRUE(s.mayReadFile(QUrl::fromLocalFile(desk + QStringLiteral("/a.png"))));
        s.authorizeFolders({QUrl::fromLocalFile(desktop)});
        EXPECT_EQ(pathsOf(s.permissionPausedFolders()),
                  (QStringList{earlier, tree.path(QStringLiteral("home/Documents")),
                               tree.path(QStringLiteral("home/Downloads"))}));
    }
    IncomingSettings &again = *make();
    EXPECT_TRUE(again.mayReadFile(QUrl::fromLocalFile(desktop + QStringLiteral("/x.png"))));
    EXPECT_FALSE(again.permissionPausedFolders().contains(QUrl::fromLocalFile(desktop)));
    EXPECT_EQ(pathsOf(again.folders()), (QStringList{desk, shots, desktop}));
}

TEST_F(IncomingSettingsTest, TheInboxIsNeverPausedNorWatchedTwice) {
    // The inbox of the smoke test may lie in a protected folder that the migration pauses.
    const QString inbox = tree.make(QStringLiteral("home/Desktop/smoke"));
    ASSERT_TRUE(QFile::link(inbox, tree.path(QStringLiteral("inbox-link"))));
    const QString other = tree.make(QStringLiteral("other"));
    IncomingSettings s(defaults, QUrl::fromLocalFile(inbox + u'/'), tree.protectedFolders());
    EXPECT_TRUE(s.mayReadFile(QUrl::fromLocalFile(inbox + QStringLiteral("/Clipboard-1.png"))));
    EXPECT_TRUE(s.mayReadFile(QUrl::fromLocalFile(inbox)));
    EXPECT_FALSE(s.mayReadFile(tree.url(QStringLiteral("home/Desktop/b.png"))));

    QSignalSpy spy(&s, &IncomingSettings::permissionPausedFoldersChanged);
    s.pauseFolder(QUrl::fromLocalFile(inbox));
    s.pauseFolder(tree.url(QStringLiteral("inbox-link")));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(s.mayReadFile(QUrl::fromLocalFile(inbox + QStringLiteral("/a.png"))));

    const struct {
        QString given;
        bool inbox;
    } table[] = {
        {inbox, true},
        {inbox + u'/', true},
        {tree.path(QStringLiteral("home/Desktop/./smoke")), true},
        {tree.path(QStringLiteral("inbox-link")), true},
        {tree.path(QStringLiteral("home/Desktop")), false},
        {inbox + QStringLiteral("/sub"), false},
        {other, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.given.toStdString());
        EXPECT_EQ(s.isInbox(QUrl::fromLocalFile(row.given)), row.inbox);
    }
    s.setFolders(
        urls({tree.path(QStringLiteral("inbox-link")), other, tree.path(QStringLiteral("home/Desktop"))}));
    EXPECT_EQ(pathsOf(s.folders()), (QStringList{inbox, other, tree.path(QStringLiteral("home/Desktop"))}));
    EXPECT_EQ(pathsOf(s.foldersToWatch()), QStringList{other});
}

TEST_F(IncomingSettingsTest, ChangesArriveThroughQueuedConnections) {
    IncomingSettings &s = *make();
    QList<QUrl> folders;
    std::optional<ShelfShortcut> shortcut;
    std::optional<CopyLatestShortcut> copy;
    QObject context;
    QObject::connect(
        &s, &IncomingSettings::foldersChanged, &context, [&](const QList<QUrl> &f) { folders = f; },
        Qt::QueuedConnection);
    QObject::connect(
        &s, &IncomingSettings::shortcutChanged, &context, [&](ShelfShortcut v) { shortcut = v; },
        Qt::QueuedConnection);
    QObject::connect(
        &s, &IncomingSettings::copyLatestShortcutChanged, &context, [&](CopyLatestShortcut v) { copy = v; },
        Qt::QueuedConnection);
    s.setFolders({tree.url(QStringLiteral("q/"))});
    s.setShortcut(ShelfShortcut::s);
    s.setCopyLatestShortcut(CopyLatestShortcut::off);
    EXPECT_FALSE(shortcut.has_value()); // not before the next pass of the event loop
    QCoreApplication::processEvents();
    EXPECT_EQ(pathsOf(folders), QStringList{tree.path(QStringLiteral("q"))});
    EXPECT_EQ(shortcut, ShelfShortcut::s);
    EXPECT_EQ(copy, CopyLatestShortcut::off);
}
