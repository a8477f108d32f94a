#include "Defaults.h"

#include <QPointF>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(MemoryDefaults, TypedReadsRefuseOtherTypes) {
    Defaults d;
    d.set("flag", true);
    d.set("count", 3);
    d.set("delay", 1.5);
    d.set("name", QStringLiteral("x"));
    d.set("paths", QStringList{"/a", "/b"});
    d.set("blob", QByteArray("{}"));

    EXPECT_TRUE(d.boolValue("flag"));
    EXPECT_FALSE(d.boolValue("missing"));
    EXPECT_FALSE(d.boolValue("name"));
    EXPECT_EQ(d.integerValue("count"), 3);
    EXPECT_EQ(d.value("count").typeId(), QMetaType::LongLong);
    EXPECT_EQ(d.doubleValue("delay"), 1.5);
    EXPECT_FALSE(d.doubleValue("name").has_value());
    EXPECT_EQ(d.stringValue("name"), QStringLiteral("x"));
    EXPECT_EQ(d.stringListValue("paths"), (QStringList{"/a", "/b"}));
    EXPECT_FALSE(d.stringListValue("blob").has_value());
    EXPECT_EQ(d.dataValue("blob"), QByteArray("{}"));
    EXPECT_FALSE(d.dataValue("paths").has_value());
    EXPECT_FALSE(d.stringListValue("mixed").has_value());
    d.set("mixed", QVariantList{QStringLiteral("a"), 1});
    EXPECT_FALSE(d.stringListValue("mixed").has_value());
}

TEST(MemoryDefaults, BooleansWrittenAsWordsOrNumbersReadAsBooleans) {
    struct Case {
        const char *name;
        QVariant stored;
        std::optional<bool> expected;
    };
    const QList<Case> cases{
        {"Boolean true", true, true},
        {"Boolean false", false, false},
        {"true", QStringLiteral("true"), true},
        {"false", QStringLiteral("false"), false},
        {"YES", QStringLiteral("YES"), true},
        {"No", QStringLiteral("No"), false},
        {"on", QStringLiteral("on"), true},
        {"off", QStringLiteral("off"), false},
        {"1 as text", QStringLiteral("1"), true},
        {"0 as text", QStringLiteral("0"), false},
        {"blanks around", QStringLiteral("  true\n"), true},
        {"integer 1", 1, true},
        {"integer 0", 0, false},
        {"double 0.5", 0.5, true},
        {"other word", QStringLiteral("truthy"), std::nullopt},
        {"2 as text", QStringLiteral("2"), std::nullopt},
        {"empty text", QString(), std::nullopt},
        {"bytes", QByteArray("true"), std::nullopt},
        {"list", QStringList{QStringLiteral("true")}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Defaults d;
        ASSERT_TRUE(d.set("flag", c.stored));
        EXPECT_EQ(d.booleanValue("flag"), c.expected);
        EXPECT_EQ(d.boolValue("flag"), c.expected.value_or(false));
    }
    Defaults empty;
    EXPECT_EQ(empty.booleanValue("missing"), std::nullopt);
}

TEST(MemoryDefaults, AnnouncesEveryChangeAndRefusesUnstorableValues) {
    Defaults d;
    QSignalSpy spy(&d, &Defaults::changed);
    d.set("a", true);
    d.set("a", true);
    d.remove("a");
    d.remove("a"); // nothing to remove: no announcement
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(d.set("point", QVariant::fromValue(QPointF(1, 2))));
    EXPECT_FALSE(d.contains("point"));
    d.set("b", 1);
    d.set("c", 2);
    spy.clear();
    d.clear();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(d.keys().isEmpty());
}
