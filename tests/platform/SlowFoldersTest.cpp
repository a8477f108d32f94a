#include "SlowFolders.h"
#include "StuckListing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {
constexpr double testDeadline = 0.1;
constexpr int promptMs = 10000; // far below the stuck listing's own guard
} // namespace

// A call on a folder that hangs costs its caller one deadline; later calls there give up at once without
// starting another thread, calls elsewhere go on, and once the hung call returns the folder is called again.
TEST(SlowFolders, AHungFolderCostsOneDeadlineAndHoldsUpNoOtherFolder) {
    QTemporaryDir root;
    const QString dead = root.path() + "/dead";
    const QString alive = root.path() + "/alive";
    QDir().mkpath(dead);
    QDir().mkpath(alive);
    StuckListing stuck(root.path() + "/share.fifo");
    const auto list = stuck.reader(dead);

    QElapsedTimer clock;
    clock.start();
    const std::optional<int> hung = SlowFolders::call<int>(
        dead, [list, dead] { return int(list(dead).ok()); }, testDeadline);
    EXPECT_FALSE(hung.has_value());
    EXPECT_LT(clock.elapsed(), promptMs);
    EXPECT_TRUE(SlowFolders::isStuck(dead + "/inner/file.png"));
    EXPECT_FALSE(SlowFolders::isStuck(alive));
    EXPECT_FALSE(SlowFolders::isStuck(root.path() + "/dead-end")); // a sibling with a longer name

    std::atomic<int> ran = 0;
    EXPECT_FALSE(SlowFolders::run(
        dead, [&] { ++ran; }, testDeadline));
    EXPECT_EQ(
        SlowFolders::examineAll({dead + "/a.png", alive + "/b.png"}, {}, testDeadline),
        (QList<SlowFolders::FileState>{SlowFolders::FileState::unanswered, SlowFolders::FileState::absent}));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(stuck.entered(), 1);
    EXPECT_EQ(SlowFolders::call<int>(
                  alive, [] { return 7; }, testDeadline),
              std::optional(7));

    stuck.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SlowFolders::isStuck(dead); }, promptMs));
    EXPECT_TRUE(SlowFolders::run(
        dead, [&] { ++ran; }, testDeadline));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_FALSE(stuck.guardFired());
}
