#include "HandledNames.h"

#include <gtest/gtest.h>

// The names stay sorted and each is kept once, whatever order they come in, so that the stored list needs no
// sorting and a lookup no set.
TEST(HandledNames, StaySortedAndUniqueThroughInsertsAndRemovals) {
    HandledNames names(QStringList{"b.png", "a.png", "c 2.png", "b.png", "C.png"});
    EXPECT_EQ(names.list(), (QStringList{"C.png", "a.png", "b.png", "c 2.png"}));

    EXPECT_TRUE(names.insert("ab.png"));
    EXPECT_FALSE(names.insert("a.png")) << "already there";
    EXPECT_TRUE(names.insert("0.png"));
    EXPECT_TRUE(names.insert("z.png"));
    EXPECT_EQ(names.list(), (QStringList{"0.png", "C.png", "a.png", "ab.png", "b.png", "c 2.png", "z.png"}));

    for (const char *name : {"0.png", "C.png", "ab.png", "z.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    for (const char *name : {"c.png", "A.png", "", "zz.png"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(name))) << name;

    EXPECT_TRUE(names.removeAll({"a.png", "z.png", "never.png"}));
    EXPECT_FALSE(names.removeAll({"never.png"}));
    EXPECT_FALSE(names.removeAll({}));
    EXPECT_EQ(names.list(), (QStringList{"0.png", "C.png", "ab.png", "b.png", "c 2.png"}));
    EXPECT_EQ(names.size(), 5);
}
