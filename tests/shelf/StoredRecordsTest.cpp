#include "StoredRecords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(StoredRecords, DatesCountFromTheReferenceDate) {
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), Qt::UTC)),
                     86401.5);
    const QDateTime when(QDate(2026, 12, 17), QTime(4, 9, 40, 123), Qt::UTC);
    EXPECT_EQ(dateFromReferenceSeconds(secondsSinceReferenceDate(when)), when);
}

TEST(StoredRecords, RoundTripKeepsEveryFieldAndLeavesAbsentOptionalsOut) {
    const QDateTime at(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    const StoredShot withReceived{QUuid::createUuid(), QUrl::fromLocalFile("/tmp/a b.png"), true, at,
                                  at.addSecs(-5)};
    const StoredShot without{QUuid::createUuid(), QUrl::fromLocalFile("/tmp/ü.png"), false, at, std::nullopt};
    const UndoJournal journal{{UndoEntry{withReceived, 3, true, QUrl::fromLocalFile("/t/a b.png")},
                               UndoEntry{without, 0, false, std::nullopt}},
                              at.addSecs(10)};
    const auto decoded = UndoJournal::decode(journal.encode());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->entries.size(), 2);
    EXPECT_EQ(decoded->expires, journal.expires);
    const UndoEntry &first = decoded->entries[0];
    EXPECT_EQ(first.shot.id, withReceived.id);
    EXPECT_EQ(first.shot.url, withReceived.url);
    EXPECT_TRUE(first.shot.pinned);
    EXPECT_EQ(first.shot.receivedAt, withReceived.receivedAt);
    EXPECT_EQ(first.index, 3);
    EXPECT_TRUE(first.wasRecent);
    EXPECT_EQ(first.trashedURL, QUrl::fromLocalFile("/t/a b.png"));
    EXPECT_FALSE(decoded->entries[1].shot.receivedAt);
    EXPECT_FALSE(decoded->entries[1].trashedURL);

    const QJsonObject json = without.toJson();
    EXPECT_FALSE(json.contains("receivedAt"));
    EXPECT_EQ(json.value("id").toString(), without.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value("url").toString(), QStringLiteral("file:///tmp/%C3%BC.png"));
}

TEST(StoredRecords, ReadersAcceptAnyKeyOrderAndIgnoreUnknownKeys) {
    const QByteArray json = R"({"recent":[],"extra":1,"hanging":[{"pinned":false,"collectedAt":1.5,
        "url":"file:///tmp/x.png","id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","note":"x"}]})";
    const auto library = Library::decode(json);
    ASSERT_TRUE(library);
    ASSERT_EQ(library->hanging.size(), 1);
    EXPECT_EQ(library->hanging[0].id,
              QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")));
}

TEST(StoredRecords, ALibraryIsReadRecordByRecord) {
    const char *good =
        R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","url":"file:///g","pinned":true,"collectedAt":0})";
    struct Case {
        const char *bad;
        int hanging;
    };
    const Case records[] = {
        {R"({"id":"nope","url":"file:///a","pinned":false,"collectedAt":0})", 1},
        {R"({"id":"1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","url":"","pinned":false,"collectedAt":0})", 1},
        {R"({"id":"1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","url":"file:///a","pinned":"perhaps","collectedAt":0})",
         1},
        {R"({"id":"1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","url":"file:///a","pinned":false,"collectedAt":"x"})",
         1},
        {R"({"id":"1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","url":"file:///a","pinned":false,"collectedAt":0,"receivedAt":null})",
         1},
        {R"(null)", 1},
        {good, 1}, // the same id again: the first stays
    };
    for (const Case &c : records) {
        const QByteArray json = QStringLiteral(R"({"hanging":[%1,%2],"recent":[%2]})")
                                    .arg(QLatin1String(good), QLatin1String(c.bad))
                                    .toUtf8();
        QStringList problems;
        const auto library = Library::decode(json, &problems);
        ASSERT_TRUE(library) << json.constData();
        ASSERT_EQ(library->hanging.size(), c.hanging) << json.constData();
        EXPECT_TRUE(library->hanging[0].pinned);
        EXPECT_TRUE(library->recent.isEmpty()) << json.constData();
        EXPECT_EQ(problems.size(), 2) << json.constData();
    }
    const auto onlyHanging = Library::decode(QByteArray(R"({"hanging":[)") + good + "]}");
    ASSERT_TRUE(onlyHanging);
    EXPECT_EQ(onlyHanging->hanging.size(), 1);
    EXPECT_TRUE(onlyHanging->recent.isEmpty());
    for (const char *json : {R"({"hanging":{},"recent":{}})", R"([])", R"({)", R"({"other":[]})"})
        EXPECT_FALSE(Library::decode(json)) << json;
}

// Another tool or an older file may write a Boolean as a word or a number: the card keeps its pin.
TEST(StoredRecords, BooleansWrittenAsWordsOrNumbersKeepTheirMeaning) {
    struct Case {
        const char *pinned;
        bool expected;
    };
    const Case cases[] = {{"true", true},       {"\"true\"", true}, {"\"YES\"", true}, {"1", true},
                          {"\"false\"", false}, {"\"no\"", false},  {"0", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pinned);
        const QByteArray shot =
            QStringLiteral(R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","url":"file:///a","pinned":%1,)"
                           R"("collectedAt":0})")
                .arg(QLatin1String(c.pinned))
                .toUtf8();
        const auto library = Library::decode(R"({"hanging":[)" + shot + R"(],"recent":[]})");
        ASSERT_TRUE(library);
        ASSERT_EQ(library->hanging.size(), 1);
        EXPECT_EQ(library->hanging[0].pinned, c.expected);

        const auto journal = UndoJournal::decode(R"({"entries":[{"shot":)" + shot +
                                                 R"(,"index":0,"wasRecent":"true"}],"expires":1})");
        ASSERT_TRUE(journal);
        ASSERT_EQ(journal->entries.size(), 1);
        EXPECT_EQ(journal->entries[0].shot.pinned, c.expected);
        EXPECT_TRUE(journal->entries[0].wasRecent);
    }
}

TEST(StoredRecords, AnyBadFieldMakesAnUndoJournalUndecodable) {
    EXPECT_FALSE(UndoJournal::decode(R"({"entries":[{"shot":{},"index":0,"wasRecent":false}],"expires":1})"));
    const char *shotJson =
        R"({"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","url":"file:///a","pinned":false,"collectedAt":0})";
    for (const char *index : {"-1", "1.5", "\"2\""})
        EXPECT_FALSE(UndoJournal::decode(
            QStringLiteral(R"({"entries":[{"shot":%1,"index":%2,"wasRecent":false}],"expires":1})")
                .arg(QLatin1String(shotJson), QLatin1String(index))
                .toUtf8()))
            << index;
    EXPECT_FALSE(UndoJournal::decodeList(R"({"entries":[],"expires":1})"));
}
