/*
 * Checks how a settings suite is seeded from files in a directory. Each test writes a file under
 * the name the seeding reads, runs it on a new suite, and compares what the suite then holds,
 * including which keys must be absent.
 */
#include "SmokeSeed.h"
#include "Defaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The file is closed when the function returns, so its bytes are on disk before the seeding reads
// them.
void write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

TEST(SmokeSeed, SettingsFileSeedsTheTwoFixedKeysAndCopiesTheListedOnes) {
    struct Case {
        const char *name;
        QByteArray json;
        QVariantMap expected; // every key the suite must hold afterwards
    };
    // Any JSON object seeds the two fixed keys, while an array or broken text seeds nothing. A
    // list with one wrong element becomes empty instead of keeping "/a". In the last case
    // "hoverRevealShelf" and "other" are not expected, so they must not be copied.
    const Case cases[] = {
        {"empty object", "{}", {{"clipboardImagesEnabled", false}, {"screenshotFolders", QStringList()}}},
        {"array", "[1,2]", {}},
        {"not json", "{", {}},
        {"string true is not a Boolean",
         R"({"clipboardImagesEnabled":"true","screenshotFolders":["/a",2]})",
         {{"clipboardImagesEnabled", false}, {"screenshotFolders", QStringList()}}},
        {"copied as they are",
         R"({"clipboardImagesEnabled":true,"screenshotFolders":["/a","/b"],"pointerExitDelay":2,
             "idleRetractDelay":7.5,"shelfShortcut":"s","autoRevealScreenshots":false,"hoverRevealShelf":false,
             "other":1})",
         {{"clipboardImagesEnabled", true},
          {"screenshotFolders", QStringList{"/a", "/b"}},
          {"pointerExitDelay", qlonglong(2)},
          {"idleRetractDelay", 7.5},
          {"shelfShortcut", "s"},
          {"autoRevealScreenshots", false}}},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        write(dir.filePath("incoming-settings.json"), c.json);
        Defaults suite;
        seedSmokeSuite(suite, dir.path());
        // Comparing the complete sorted key lists also catches a key that should not have been
        // stored.
        QStringList keys = suite.keys();
        keys.sort();
        QStringList expectedKeys = c.expected.keys();
        expectedKeys.sort();
        EXPECT_EQ(keys, expectedKeys) << c.name;
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(suite.value(it.key()), Defaults::normalized(it.value()))
                << c.name << " " << it.key().toStdString();
    }
}

TEST(SmokeSeed, LibraryFileIsStoredUnparsed) {
    QTemporaryDir dir;
    // Deliberately not valid JSON: the bytes must arrive unchanged under the library key.
    write(dir.filePath("library.json"), "not really a shelf");
    Defaults suite;
    seedSmokeSuite(suite, dir.path());
    EXPECT_EQ(suite.dataValue("libraryV2"), QByteArray("not really a shelf"));
    EXPECT_FALSE(suite.contains("clipboardImagesEnabled")); // no settings file: nothing seeded
}
