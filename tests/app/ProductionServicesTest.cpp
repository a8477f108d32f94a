#include "AppDelegate.h"
#include "ProductionServices.h"
#include "Sounds.h"

#include <gtest/gtest.h>

namespace {

// The installed program plays the shelf's sounds: main() hands the delegate a real sound service (the shelf's
// "Sounds" switch decides whether it is used; a machine without a sound server stays silent).
TEST(ProductionServices, TheProgramGetsARealSoundService) {
    AppEnvironment environment;
    ASSERT_EQ(environment.sounds, nullptr);
    const ProductionServices services;
    services.fill(environment);
    ASSERT_NE(environment.sounds, nullptr);
    environment.sounds->play(QStringLiteral("Tink"), 0.5f); // no device here: silent, no error
}

} // namespace
