#include "FileDefaults.h"
#include "FileSizeLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// QVariant's == converts between numbers (2 == 2.0); a restart must keep the exact type, so compare types
// too.
::testing::AssertionResult sameTyped(const QVariant &actual, const QVariant &expected,
                                     const QString &where = {}) {
    if (actual.typeId() != expected.typeId())
        return ::testing::AssertionFailure() << where.toStdString() << ": type " << actual.typeName()
                                             << " instead of " << expected.typeName();
    switch (expected.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap a = actual.toMap(), e = expected.toMap();
        if (a.keys() != e.keys())
            return ::testing::AssertionFailure() << where.toStdString() << ": keys differ";
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            if (auto r = sameTyped(a.value(it.key()), it.value(), where + QLatin1Char('.') + it.key()); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    case QMetaType::QVariantList: {
        const QVariantList a = actual.toList(), e = expected.toList();
        if (a.size() != e.size())
            return ::testing::AssertionFailure() << where.toStdString() << ": lengths differ";
        for (qsizetype i = 0; i < e.size(); ++i)
            if (auto r = sameTyped(a[i], e[i], where + QStringLiteral("[%1]").arg(i)); !r)
                return r;
        return ::testing::AssertionSuccess();
    }
    case QMetaType::Double: {
        const double a = actual.toDouble(), e = expected.toDouble();
        if ((std::isnan(a) && std::isnan(e)) || a == e)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << where.toStdString() << ": " << a << " instead of " << e;
    }
    default:
        if (actual == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << where.toStdString() << ": " << actual.toString().toStdString()
                                             << " instead of " << expected.toString().toStdString();
    }
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

QByteArray allBytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// Every kind of value the store keeps, including the cases a naive JSON mapping gets wrong.
QVariantMap everyType() {
    QVariantMap nested{{"inner", QVariantList{1, 2.0, QByteArray("x"), QStringList{"s"}}},
                       {"$data", QStringLiteral("a key that looks like a tag")},
                       {"flag", false}};
    return {
        {"bool", true},
        {"false", false},
        {"integer", qlonglong(42)},
        {"negative", qlonglong(-7)},
        {"big", qlonglong(9007199254740993LL)}, // not exact as a double
        {"max", std::numeric_limits<qlonglong>::max()},
        {"integralDouble", 2.0},
        {"zeroDouble", 0.0},
        {"hugeDouble", 1e300},
        {"fraction", 0.1},
        {"negativeFraction", -1234.5678},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"nan", std::nan("")},
        {"string", QStringLiteral("Grüße 你好 \"quoted\" \n new line")},
        {"emptyString", QString()},
        {"numberString", QStringLiteral("2")},
        {"stringList", QStringList{"/a", "/b c"}},
        {"emptyStringList", QStringList{}},
        {"bytes", allBytes()},
        {"emptyBytes", QByteArray()},
        {"map", nested},
        {"emptyMap", QVariantMap{}},
        {"listOfStrings", QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"emptyList", QVariantList{}},
        {"mixedList", QVariantList{QStringLiteral("a"), 1, true, 2.5, QVariantMap{{"k", QByteArray("v")}}}},
        {"dataLookalike", QVariantMap{{"$data", QStringLiteral("not base64!")}}},
    };
}

class FileDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", previousConfig); }
    QString configFolder() const { return dir.filePath(QStringLiteral("config/vormelic")); }

    QTemporaryDir dir;
    QByteArray previousConfig;
};

} // namespace

TEST_F(FileDefaultsTest, FilesLiveInTheVormelicConfigFolder) {
    EXPECT_EQ(FileDefaults::folder(), configFolder());
    EXPECT_EQ(FileDefaults::standard()->filePath(), configFolder() + QStringLiteral("/standard.json"));
    auto smoke = FileDefaults::suite(QStringLiteral("app.vormelic.smoke"));
    ASSERT_TRUE(smoke);
    EXPECT_EQ(smoke->filePath(), configFolder() + QStringLiteral("/app.vormelic.smoke.json"));
    for (const char *bad : {"", "standard", "../x", "a/b", ".hidden"})
        EXPECT_FALSE(FileDefaults::suite(QString::fromLatin1(bad))) << bad;
}

TEST_F(FileDefaultsTest, EveryTypeSurvivesARestartExactly) {
    const QVariantMap values = everyType();
    {
        auto first = FileDefaults::standard();
        ASSERT_FALSE(QFileInfo::exists(configFolder())) << "nothing is written before the first change";
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_TRUE(first->set(it.key(), it.value())) << it.key().toStdString();
        EXPECT_TRUE(first->lastWriteStatus().ok());
    }
    auto second = FileDefaults::standard();
    EXPECT_TRUE(second->corruptCopyPath().isEmpty());
    EXPECT_EQ(second->keys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_TRUE(sameTyped(second->value(it.key()), Defaults::normalized(it.value()), it.key()));

    EXPECT_EQ(second->integerValue("big"), 9007199254740993LL);
    EXPECT_EQ(second->value("integralDouble").typeId(), QMetaType::Double);
    EXPECT_EQ(second->value("integer").typeId(), QMetaType::LongLong);
    EXPECT_EQ(second->value("stringList").typeId(), QMetaType::QStringList);
    EXPECT_EQ(second->value("listOfStrings").typeId(), QMetaType::QVariantList);
    EXPECT_EQ(second->dataValue("bytes"), allBytes());
    EXPECT_EQ(second->stringValue("numberString"), QStringLiteral("2"));

    // A third generation written by the second reads the same again.
    second->set(QStringLiteral("bool"), false);
    auto third = FileDefaults::standard();
    EXPECT_FALSE(third->boolValue("bool"));
    EXPECT_TRUE(sameTyped(third->value("map"), Defaults::normalized(values.value("map"))));
}

TEST_F(FileDefaultsTest, TheFileIsValidJsonAfterEveryChangeWithTaggedValues) {
    auto defaults = FileDefaults::suite(QStringLiteral("app.vormelic.smoke"));
    const QString file = defaults->filePath();
    defaults->set(QStringLiteral("delay"), 2.0);
    defaults->set(QStringLiteral("blob"), QByteArray("hi"));
    defaults->set(QStringLiteral("count"), 3);
    defaults->set(QStringLiteral("ratio"), 0.25);

    QJsonParseError error{};
    QJsonObject object = QJsonDocument::fromJson(readAll(file), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(object.value("delay").toObject().value("$double").toDouble(), 2.0);
    EXPECT_EQ(object.value("blob").toObject().value("$data").toString(), QStringLiteral("aGk="));
    EXPECT_EQ(object.value("count").toInteger(), 3);
    EXPECT_EQ(object.value("ratio").toDouble(), 0.25);

    defaults->remove(QStringLiteral("blob"));
    object = QJsonDocument::fromJson(readAll(file), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_FALSE(object.contains("blob"));
    defaults->clear();
    EXPECT_EQ(QJsonDocument::fromJson(readAll(file), &error).object(), QJsonObject());

    // QSaveFile leaves no temporary files behind.
    EXPECT_EQ(QDir(configFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("app.vormelic.smoke.json")});
}

TEST_F(FileDefaultsTest, ChangesAreAnnouncedAsInTheMemoryStore) {
    auto defaults = FileDefaults::standard();
    QSignalSpy spy(defaults.get(), &Defaults::changed);
    defaults->set(QStringLiteral("a"), true);
    defaults->remove(QStringLiteral("a"));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(FileDefaultsTest, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    const QList<QByteArray> corruptions = {
        "{\"flag\": true, ",          // cut short
        "[1, 2, 3]",                  // not an object
        "{\"blob\": {\"$data\": 5}}", // a tag of the wrong type
        "{\"blob\": {\"$data\": \"*not base64*\"}}",
        "{\"gone\": null}",
        "",
    };
    for (const QByteArray &content : corruptions) {
        SCOPED_TRACE(content.toStdString());
        QDir(configFolder()).removeRecursively();
        QDir().mkpath(configFolder());
        const QString file = configFolder() + QStringLiteral("/standard.json");
        writeAll(file, content);

        auto defaults = FileDefaults::standard();
        EXPECT_TRUE(defaults->keys().isEmpty());
        const QString aside = defaults->corruptCopyPath();
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_TRUE(aside.startsWith(file + QStringLiteral(".corrupt-")));
        EXPECT_EQ(readAll(aside), content);
        EXPECT_TRUE(defaults->isWritable());

        defaults->set(QStringLiteral("flag"), true);
        EXPECT_EQ(readAll(aside), content) << "the kept copy is never overwritten";
        EXPECT_TRUE(FileDefaults::standard()->boolValue("flag"));
    }
}

TEST_F(FileDefaultsTest, AnUnreadableValueIsDroppedAloneAndTheRestIsKept) {
    QDir().mkpath(configFolder());
    const QString file = configFolder() + QStringLiteral("/standard.json");
    const QByteArray content = R"({"flag": true, "gone": null, "blob": {"$data": "*not base64*"},
        "libraryV2": {"$data": "e30="}, "saved": {"tool": {"location": "/home/me/Shots", "bad": null}},
        "names": ["a", "b"], "mixed": [1, null]})";
    writeAll(file, content);

    auto defaults = FileDefaults::standard();
    EXPECT_EQ(defaults->keys(), (QStringList{"flag", "libraryV2", "names", "saved"}));
    EXPECT_TRUE(defaults->boolValue("flag"));
    EXPECT_EQ(defaults->dataValue("libraryV2"), QByteArray("{}"));
    EXPECT_EQ(defaults->value("saved").toMap().value("tool").toMap(),
              (QVariantMap{{"location", QStringLiteral("/home/me/Shots")}}));
    ASSERT_FALSE(defaults->corruptCopyPath().isEmpty());
    EXPECT_EQ(readAll(defaults->corruptCopyPath()), content) << "the file as it was is kept";

    // The rest was written back at once: the next start reads it cleanly and keeps no second copy.
    auto again = FileDefaults::standard();
    EXPECT_TRUE(again->corruptCopyPath().isEmpty());
    EXPECT_EQ(again->keys(), defaults->keys());
}

TEST_F(FileDefaultsTest, AnUnreadableFileIsKeptAsideToo) {
    // A folder where the file should be cannot be read as a file (and, unlike permissions, this also holds
    // for root).
    const QString file = configFolder() + QStringLiteral("/standard.json");
    ASSERT_TRUE(QDir().mkpath(file));
    writeAll(file + QStringLiteral("/keep-me"), "precious");
    auto defaults = FileDefaults::standard();
    EXPECT_TRUE(defaults->keys().isEmpty());
    ASSERT_FALSE(defaults->corruptCopyPath().isEmpty());
    EXPECT_EQ(readAll(defaults->corruptCopyPath() + QStringLiteral("/keep-me")), QByteArray("precious"));
    defaults->set(QStringLiteral("x"), 1);
    EXPECT_TRUE(defaults->lastWriteStatus().ok());
    EXPECT_TRUE(QFileInfo(file).isFile());
}

TEST_F(FileDefaultsTest, TheFolderIsCreatedWhenMissing) {
    const QString deep = dir.filePath(QStringLiteral("not/yet/there"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(deep));
    auto defaults = FileDefaults::standard();
    ASSERT_TRUE(defaults->set(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_TRUE(defaults->lastWriteStatus().ok());
    EXPECT_TRUE(QFileInfo::exists(deep + QStringLiteral("/vormelic/standard.json")));
}

TEST_F(FileDefaultsTest, AWriteFailureIsReportedWithItsStepAndKeepsTheValues) {
    writeAll(dir.filePath(QStringLiteral("plain-file")), "x");
    FileDefaults defaults(dir.filePath(QStringLiteral("plain-file/sub/standard.json")));
    EXPECT_TRUE(defaults.set(QStringLiteral("k"), 1));
    ASSERT_FALSE(defaults.lastWriteStatus().ok());
    EXPECT_EQ(defaults.lastWriteStatus().failure().step, QStringLiteral("create folder"));
    EXPECT_EQ(defaults.integerValue("k"), 1);
}

// A full disk refuses the write only when the small document leaves Qt's buffer. The file keeps every earlier
// value (it used to be replaced by an empty one, which the next start put aside with everything in it), in
// the foreground and in the background alike.
TEST_F(FileDefaultsTest, ADiskThatRefusesTheWriteLeavesTheFileAsItWas) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        const QString path = dir.filePath(background ? QStringLiteral("b.json") : QStringLiteral("f.json"));
        QByteArray before;
        {
            FileDefaults defaults(path);
            defaults.setWritesInBackground(background);
            ASSERT_TRUE(defaults.set(QStringLiteral("folders"), QStringList{"/home/a/Shots"}));
            ASSERT_TRUE(defaults.set(QStringLiteral("libraryV2"), QByteArray(R"({"hanging":[]})")));
            ASSERT_TRUE(defaults.flush());
            before = readAll(path);
            {
                const FileSizeLimit full(0);
                defaults.set(QStringLiteral("soundOff"), true);
                const Status flushed = defaults.flush();
                ASSERT_FALSE(flushed);
                EXPECT_EQ(flushed.failure().step, QStringLiteral("flush"));
            }
            EXPECT_EQ(readAll(path), before);
            EXPECT_TRUE(defaults.boolValue(QStringLiteral("soundOff"))) << "kept in memory";
        }
        // The destructor's last write, with space again, brings the newest values.
        const FileDefaults restarted(path);
        EXPECT_TRUE(restarted.corruptCopyPath().isEmpty());
        EXPECT_EQ(restarted.stringListValue(QStringLiteral("folders")), QStringList{"/home/a/Shots"});
        EXPECT_TRUE(restarted.boolValue(QStringLiteral("soundOff")));
    }
}

// Writing that begins to fail is announced once, however many writes fail, and so is its end.
TEST_F(FileDefaultsTest, AFailingDiskIsAnnouncedOnceAndSoIsItsEnd) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        FileDefaults defaults(dir.filePath(background ? QStringLiteral("b.json") : QStringLiteral("f.json")));
        defaults.setWritesInBackground(background);
        QSignalSpy spy(&defaults, &FileDefaults::writingFailedChanged);
        ASSERT_TRUE(defaults.set(QStringLiteral("a"), 1));
        defaults.flush();
        {
            const FileSizeLimit full(0);
            for (int i = 2; i <= 4; ++i) {
                defaults.set(QStringLiteral("a"), i);
                defaults.flush();
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }));
        defaults.set(QStringLiteral("a"), 5);
        ASSERT_TRUE(defaults.flush());
        ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 2; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(spy.count(), 2);
        EXPECT_EQ(spy.at(0).at(0), true);
        EXPECT_EQ(spy.at(1).at(0), false);
    }
}

TEST_F(FileDefaultsTest, RemoveSuiteDeletesItsFile) {
    {
        auto smoke = FileDefaults::suite(QStringLiteral("app.vormelic.smoke"));
        smoke->set(QStringLiteral("inbox"), QStringLiteral("/tmp/x"));
    }
    auto standard = FileDefaults::standard();
    standard->set(QStringLiteral("keep"), true);
    const QString file = FileDefaults::suiteFilePath(QStringLiteral("app.vormelic.smoke"));
    ASSERT_TRUE(QFileInfo::exists(file));

    EXPECT_TRUE(FileDefaults::removeSuite(QStringLiteral("app.vormelic.smoke")).ok());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(FileDefaults::suite(QStringLiteral("app.vormelic.smoke"))->keys().isEmpty());
    EXPECT_TRUE(FileDefaults::removeSuite(QStringLiteral("app.vormelic.smoke")).ok())
        << "already gone is fine";
    EXPECT_TRUE(FileDefaults::standard()->boolValue("keep"));

    const Status bad = FileDefaults::removeSuite(QStringLiteral("../standard"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.failure().errorNumber, EINVAL);
    EXPECT_FALSE(FileDefaults::removeSuite(QStringLiteral("standard")).ok());
    EXPECT_TRUE(QFileInfo::exists(configFolder() + QStringLiteral("/standard.json")));
}

// Written in the background, every type still survives a restart exactly, and the destructor waits for the
// last write.
TEST_F(FileDefaultsTest, BackgroundWritesKeepEveryTypeAndTheLastOneIsWaitedForAtTheEnd) {
    const QVariantMap values = everyType();
    {
        auto first = FileDefaults::standard();
        first->setWritesInBackground(true);
        EXPECT_TRUE(first->writesInBackground());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_TRUE(first->set(it.key(), it.value())) << it.key().toStdString();
        first->set(QStringLiteral("last"), QStringLiteral("written at the end"));
    }
    auto second = FileDefaults::standard();
    EXPECT_EQ(second->stringValue("last"), QStringLiteral("written at the end"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_TRUE(sameTyped(second->value(it.key()), Defaults::normalized(it.value()), it.key()));
    EXPECT_EQ(QDir(configFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"standard.json"})
        << "no temporary file is left behind";
}

// Keys changed together are written together: whatever moment another reader looks at the file, it sees the
// suite as it stood after one whole change, never half of one; and after flush() it sees the newest.
TEST_F(FileDefaultsTest, BackgroundWritesNeverSplitABatchAndFlushWaitsForTheNewest) {
    auto defaults = FileDefaults::standard();
    defaults->setWritesInBackground(true);
    const QString file = defaults->filePath();
    constexpr int changes = 300;
    int looks = 0;
    for (int i = 1; i <= changes; ++i) {
        {
            const Defaults::Batch batch(*defaults);
            defaults->set(QStringLiteral("library"), QByteArray(64 * 1024, char('a' + i % 26)));
            defaults->set(QStringLiteral("count"), i);
            defaults->set(QStringLiteral("handled"), QStringList(i, QStringLiteral("name")));
        }
        if (i == 1) { // the first write, so that every later look finds a file
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(file) && waited.elapsed() < 30000)
                QThread::msleep(1);
        }
        const QByteArray json = readAll(file);
        ASSERT_FALSE(json.isEmpty());
        const Result<QVariantMap> seen = FileDefaults::decode(json);
        ASSERT_TRUE(seen) << "the file reads as a whole at every moment";
        const int count = int(seen.value().value("count").toLongLong());
        ASSERT_GE(count, 1);
        ASSERT_LE(count, i);
        EXPECT_EQ(seen.value().value("library").toByteArray(), QByteArray(64 * 1024, char('a' + count % 26)));
        EXPECT_EQ(seen.value().value("handled").toStringList().size(), count);
        ++looks;
    }
    EXPECT_EQ(looks, changes);
    EXPECT_TRUE(defaults->flush().ok());
    const FileDefaults reader(file);
    EXPECT_EQ(reader.integerValue("count"), changes);
    EXPECT_EQ(reader.stringListValue("handled")->size(), changes);
}

TEST_F(FileDefaultsTest, ABackgroundWriteFailureIsReportedAfterTheFlushAndTheValuesStay) {
    writeAll(dir.filePath(QStringLiteral("plain-file")), "x");
    FileDefaults defaults(dir.filePath(QStringLiteral("plain-file/sub/standard.json")));
    defaults.setWritesInBackground(true);
    EXPECT_TRUE(defaults.set(QStringLiteral("k"), 1));
    const Status flushed = defaults.flush();
    ASSERT_FALSE(flushed.ok());
    EXPECT_EQ(flushed.failure().step, QStringLiteral("create folder"));
    EXPECT_EQ(defaults.lastWriteStatus().failure().step, QStringLiteral("create folder"));
    EXPECT_EQ(defaults.integerValue("k"), 1);

    // Back to writing at once: the outcome stays known, and the next write reports its own.
    defaults.setWritesInBackground(false);
    EXPECT_FALSE(defaults.lastWriteStatus().ok());
    QFile::remove(dir.filePath(QStringLiteral("plain-file")));
    EXPECT_TRUE(defaults.set(QStringLiteral("k"), 2));
    EXPECT_TRUE(defaults.lastWriteStatus().ok());
    EXPECT_EQ(FileDefaults(defaults.filePath()).integerValue("k"), 2);
}

// Turning background writing off waits for what is pending: from then on a change is on disk when set()
// returns.
TEST_F(FileDefaultsTest, LeavingBackgroundWritingFlushesFirst) {
    auto defaults = FileDefaults::standard();
    defaults->setWritesInBackground(true);
    for (int i = 0; i < 50; ++i)
        defaults->set(QStringLiteral("n"), i);
    defaults->setWritesInBackground(false);
    EXPECT_EQ(FileDefaults(defaults->filePath()).integerValue("n"), 49);
    defaults->set(QStringLiteral("n"), 50);
    EXPECT_EQ(FileDefaults(defaults->filePath()).integerValue("n"), 50);
}

// A file another tool or an older version wrote keeps its Booleans as words and numbers: they read as the
// Booleans they mean, and the file is not rewritten for it.
TEST_F(FileDefaultsTest, BooleansWrittenAsWordsInTheFileReadAsBooleans) {
    QDir().mkpath(configFolder());
    const QString file = configFolder() + QStringLiteral("/standard.json");
    const QByteArray content = R"({"soundOff": "true", "keyboardHintSeenV2": "YES", "welcomed": 1,
        "inboxEnabled": "false", "onboardingCompletedV1": "off", "clipboardImagesEnabled": "sometimes"})";
    writeAll(file, content);

    auto defaults = FileDefaults::standard();
    EXPECT_TRUE(defaults->boolValue("soundOff"));
    EXPECT_TRUE(defaults->boolValue("keyboardHintSeenV2"));
    EXPECT_TRUE(defaults->boolValue("welcomed"));
    EXPECT_EQ(defaults->booleanValue("inboxEnabled"), false);
    EXPECT_EQ(defaults->booleanValue("onboardingCompletedV1"), false);
    EXPECT_EQ(defaults->booleanValue("clipboardImagesEnabled"), std::nullopt);
    EXPECT_TRUE(defaults->corruptCopyPath().isEmpty());
    EXPECT_EQ(readAll(file), content);
}
