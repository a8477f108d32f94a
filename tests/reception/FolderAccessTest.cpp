#include "FolderAccess.h"
#include "Defaults.h"
#include "IncomingSettings.h"
#include "ReceptionFixture.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QVariantMap>

namespace {
QStringList pathsOf(const QList<QUrl> &urls) {
    QStringList result;
    for (const QUrl &url : urls)
        result << url.toLocalFile();
    return result;
}

// A store that already ran the migration, with the given paused folders and access records.
void seed(Defaults &store, const QStringList &paused, const QStringList &recorded,
          const QStringList &watched = {}) {
    QVariantMap records;
    for (const QString &path : recorded)
        records.insert(path, QByteArray("record"));
    store.set(IncomingSettings::explicitFolderAccessKey, true);
    store.set(IncomingSettings::pausedFoldersKey, paused);
    store.set(IncomingSettings::folderRecordsKey, records);
    store.set(IncomingSettings::foldersKey, watched);
}
} // namespace

TEST(FolderAccessTest, ReadCheckFollowsTheMostSpecificPausedFolderAndRecord) {
    const QString h = QStringLiteral("/home/u");
    const struct {
        const char *name;
        QStringList paused;
        QStringList recorded;
        QString file;
        bool readable;
    } table[] = {
        {"record inside the paused folder covers the file",
         {h + "/Desktop"},
         {h + "/Desktop/Shots"},
         h + "/Desktop/Shots/a.png",
         true},
        {"record inside the paused folder, file beside it",
         {h + "/Desktop"},
         {h + "/Desktop/Shots"},
         h + "/Desktop/b.png",
         false},
        {"paused folder inside the recorded one",
         {h + "/Desktop/Shots"},
         {h + "/Desktop"},
         h + "/Desktop/Shots/a.png",
         false},
        {"recorded folder, outside its paused subfolder",
         {h + "/Desktop/Shots"},
         {h + "/Desktop"},
         h + "/Desktop/Other/c.png",
         true},
        {"a record of the paused folder itself",
         {h + "/Desktop"},
         {h + "/Desktop"},
         h + "/Desktop/a.png",
         false},
        {"a paused prefix that is not a parent", {"/Users/x/Desk"}, {}, "/Users/x/Desktop/a.png", true},
        {"in no paused folder", {h + "/Desktop"}, {h + "/Documents"}, h + "/Pictures/a.png", true},
        {"no paused folders, no records", {}, {}, h + "/Desktop/a.png", true},
        {"the paused folder itself", {h + "/Desktop"}, {}, h + "/Desktop", false},
        {"dot-dot out of the recorded folder",
         {h + "/Desktop"},
         {h + "/Desktop/Shots"},
         h + "/Desktop/Shots/../b.png",
         false},
        {"two paused folders, the deeper one counts",
         {h + "/Desktop", h + "/Desktop/Shots/Deep"},
         {h + "/Desktop/Shots"},
         h + "/Desktop/Shots/Deep/a.png",
         false},
        {"trailing slash on the file", {h + "/Desktop"}, {}, h + "/Desktop/Dir/", false},
    };
    FolderTree tree;
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        Defaults store;
        seed(store, row.paused, row.recorded);
        IncomingSettings settings(store, tree.inbox(), tree.protectedFolders());
        EXPECT_EQ(settings.mayReadFile(QUrl::fromLocalFile(row.file)), row.readable);
    }
}

TEST(FolderAccessTest, ReadCheckAllowsUrlsThatAreNotLocalFiles) {
    FolderTree tree;
    Defaults store;
    seed(store, {QStringLiteral("/")}, {});
    IncomingSettings settings(store, tree.inbox(), tree.protectedFolders());
    EXPECT_FALSE(settings.mayReadFile(QUrl::fromLocalFile(QStringLiteral("/any/file.png"))));
    EXPECT_TRUE(settings.mayReadFile(QUrl(QStringLiteral("https://example.org/a.png"))));
}

TEST(FolderAccessTest, PausingAppendsOnceAndIsStored) {
    FolderTree tree;
    Defaults store;
    seed(store, {}, {});
    IncomingSettings settings(store, tree.inbox(), tree.protectedFolders());
    QSignalSpy spy(&settings, &IncomingSettings::permissionPausedFoldersChanged);
    const QString a = tree.make(QStringLiteral("a"));
    const QString b = tree.make(QStringLiteral("b"));

    settings.pauseFolder(QUrl::fromLocalFile(a + u'/'));
    settings.pauseFolder(QUrl::fromLocalFile(b));
    settings.pauseFolder(QUrl::fromLocalFile(a)); // already paused: stays first
    EXPECT_EQ(pathsOf(settings.permissionPausedFolders()), (QStringList{a, b}));
    EXPECT_EQ(store.stringListValue(IncomingSettings::pausedFoldersKey), (QStringList{a, b}));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(settings.mayReadFile(QUrl::fromLocalFile(a + QStringLiteral("/x.png"))));

    settings.pauseFolder(QUrl(QStringLiteral("relative")));
    EXPECT_EQ(spy.count(), 3);
}

TEST(FolderAccessTest, AuthorizingResumesTheFolderAndItsSubfoldersOnly) {
    FolderTree tree;
    const QString desktop = tree.make(QStringLiteral("home/Desktop"));
    const QString shots = desktop + QStringLiteral("/Shots");
    const QString documents = tree.path(QStringLiteral("home/Documents"));
    Defaults store;
    IncomingSettings settings(store, tree.inbox(), tree.protectedFolders());
    settings.pauseFolder(QUrl::fromLocalFile(shots));
    settings.setFolders({QUrl::fromLocalFile(documents)});
    QSignalSpy folders(&settings, &IncomingSettings::foldersChanged);

    settings.authorizeFolders({QUrl::fromLocalFile(desktop + u'/')});
    EXPECT_EQ(pathsOf(settings.permissionPausedFolders()),
              (QStringList{documents, tree.path(QStringLiteral("home/Downloads"))}));
    EXPECT_EQ(store.stringListValue(IncomingSettings::pausedFoldersKey),
              (QStringList{documents, tree.path(QStringLiteral("home/Downloads"))}));
    EXPECT_EQ(pathsOf(settings.folders()), (QStringList{documents, desktop}));
    EXPECT_GE(folders.count(), 1);
    EXPECT_TRUE(settings.mayReadFile(QUrl::fromLocalFile(shots + QStringLiteral("/a.png"))));
    EXPECT_FALSE(settings.mayReadFile(QUrl::fromLocalFile(documents + QStringLiteral("/a.png"))));
    EXPECT_EQ(pathsOf(settings.accessedFolders()), QStringList{desktop});

    const QVariant records = store.value(IncomingSettings::folderRecordsKey);
    ASSERT_EQ(records.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(records.toMap().keys(), QStringList{desktop});
    EXPECT_EQ(records.toMap().value(desktop).typeId(), QMetaType::QByteArray);

    // Choosing it again keeps its place in the list.
    settings.authorizeFolders({QUrl::fromLocalFile(desktop)});
    EXPECT_EQ(pathsOf(settings.folders()), (QStringList{documents, desktop}));
}

TEST(FolderAccessTest, AFolderThatCannotBeExaminedIsStillResumedWithoutARecord) {
    FolderTree tree;
    Defaults store;
    IncomingSettings settings(store, tree.inbox(), tree.protectedFolders());
    const QString missing = tree.path(QStringLiteral("home/Downloads"));
    settings.authorizeFolders({QUrl::fromLocalFile(missing)});
    EXPECT_FALSE(settings.permissionPausedFolders().contains(QUrl::fromLocalFile(missing)));
    EXPECT_TRUE(settings.folderRecords().isEmpty());
    EXPECT_TRUE(settings.accessedFolders().isEmpty());
    EXPECT_EQ(pathsOf(settings.folders()), QStringList{missing});
    EXPECT_TRUE(settings.mayReadFile(QUrl::fromLocalFile(missing + QStringLiteral("/a.png"))));
}

TEST(FolderAccessTest, RecordsAreCheckedAtCreation) {
    FolderTree tree;
    const QString kept = tree.make(QStringLiteral("home/Desktop/kept"));
    const QString replaced = tree.make(QStringLiteral("home/Desktop/replaced"));
    const QString removed = tree.make(QStringLiteral("home/Desktop/removed"));
    const QString garbled = tree.make(QStringLiteral("home/Desktop/garbled"));
    const QString unwatched = tree.make(QStringLiteral("home/Desktop/unwatched"));
    Defaults store;
    {
        IncomingSettings settings(store, tree.inbox(), tree.protectedFolders());
        settings.authorizeFolders({QUrl::fromLocalFile(kept), QUrl::fromLocalFile(replaced),
                                   QUrl::fromLocalFile(removed), QUrl::fromLocalFile(garbled),
                                   QUrl::fromLocalFile(unwatched)});
        settings.setFolders({QUrl::fromLocalFile(kept), QUrl::fromLocalFile(replaced),
                             QUrl::fromLocalFile(removed), QUrl::fromLocalFile(garbled)});
    }
    // Another folder now stands where the chosen one was (the old one still exists, so the inode differs).
    ASSERT_TRUE(QDir().rename(replaced, tree.path(QStringLiteral("moved-away"))));
    tree.make(QStringLiteral("home/Desktop/replaced"));
    ASSERT_TRUE(QDir(removed).removeRecursively());
    ASSERT_TRUE(QDir(unwatched).removeRecursively());
    QVariantMap records = store.value(IncomingSettings::folderRecordsKey).toMap();
    records.insert(garbled, QByteArray("not a record"));
    store.set(IncomingSettings::folderRecordsKey, records);

    IncomingSettings settings(store, tree.inbox(), tree.protectedFolders());
    EXPECT_EQ(pathsOf(settings.permissionPausedFolders()),
              (tree.protectedFolders() + QStringList{garbled, removed, replaced}));
    EXPECT_EQ(pathsOf(settings.accessedFolders()), QStringList{kept});
    EXPECT_TRUE(settings.mayReadFile(QUrl::fromLocalFile(kept + QStringLiteral("/a.png"))));
    EXPECT_FALSE(settings.mayReadFile(QUrl::fromLocalFile(replaced + QStringLiteral("/a.png"))));
    // The records themselves stay.
    EXPECT_EQ(settings.folderRecords().size(), 5);
    EXPECT_EQ(store.value(IncomingSettings::folderRecordsKey).toMap().size(), 5);
}

TEST(FolderAccessTest, NormalisationResolvesLinksAndDropsWhatIsNotAnAbsoluteFolder) {
    FolderTree tree;
    const QString real = tree.make(QStringLiteral("real"));
    ASSERT_TRUE(QFile::link(real, tree.path(QStringLiteral("link"))));
    const QList<QUrl> result = FolderAccess::unique({
        tree.url(QStringLiteral("link/sub/")), // resolved through the link, the rest kept as written
        tree.url(QStringLiteral("real//sub")), // the same folder
        QUrl(QStringLiteral("https://example.org/a")),
        QUrl::fromLocalFile(QStringLiteral("relative/dir")),
        QUrl(),
        QUrl::fromLocalFile(QStringLiteral("/")),
    });
    EXPECT_EQ(pathsOf(result), (QStringList{real + QStringLiteral("/sub"), QStringLiteral("/")}));
}

TEST(FolderAccessTest, ProtectedFoldersAreTheXdgUserFoldersExceptHome) {
    const QString home = QDir::homePath();
    EXPECT_EQ(FolderAccess::protectedFolders(),
              (QStringList{home + QStringLiteral("/Desktop"), home + QStringLiteral("/Documents"),
                           home + QStringLiteral("/Downloads")}));

    const QString userDirs = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             QStringLiteral("/user-dirs.dirs");
    QFile file(userDirs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    file.close();
    EXPECT_EQ(FolderAccess::protectedFolders(),
              (QStringList{home + QStringLiteral("/Papers"), home + QStringLiteral("/Downloads")}));
    QFile::remove(userDirs);
}

TEST(FolderAccessTest, RecordsNoticeAReplacedFolder) {
    FolderTree tree;
    const QString folder = tree.make(QStringLiteral("f"));
    const Result<QByteArray> record = FolderAccess::makeRecord(folder);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(FolderAccess::resolveRecord(folder, record.value()), FolderAccess::Resolution::current);
    ASSERT_TRUE(QDir().rename(folder, tree.path(QStringLiteral("g"))));
    EXPECT_EQ(FolderAccess::resolveRecord(folder, record.value()), FolderAccess::Resolution::failed);
    tree.make(QStringLiteral("f"));
    EXPECT_EQ(FolderAccess::resolveRecord(folder, record.value()), FolderAccess::Resolution::stale);

    QFile plain(tree.path(QStringLiteral("file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(FolderAccess::makeRecord(plain.fileName()).ok());
    EXPECT_FALSE(FolderAccess::makeRecord(tree.path(QStringLiteral("missing"))).ok());
}
