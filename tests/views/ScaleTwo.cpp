#include <QGuiApplication>

#include <gtest/gtest.h>

// The tests linked with this file draw at twice the pixel density: the factor is set before the test
// program makes its application.
namespace {
const bool scaled = qputenv("QT_SCALE_FACTOR", "2");
} // namespace

TEST(ScaleTwo, TheViewsAreDrawnAtTwiceThePixelDensity) {
    ASSERT_TRUE(scaled);
    EXPECT_EQ(qApp->devicePixelRatio(), 2.0);
}
