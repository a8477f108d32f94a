#include "Defaults.h"

#include <QPointF>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(MemoryDefaults, TypedReadsRefuseOtherTypes)
{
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

TEST(MemoryDefaults, AnnouncesEveryChangeAndRefusesUnstorableValues)
{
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
