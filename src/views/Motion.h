#pragma once

#include <optional>

// The desktop's "reduce motion" wish: VORMELIC_REDUCE_MOTION=1 (or 0) decides when set, otherwise GNOME's
// org.gnome.desktop.interface enable-animations = false asks for it. Read afresh at each call.
namespace Motion {

bool reduced();

// Tests pin the answer; an empty optional goes back to the environment and the desktop setting.
void setReducedOverride(std::optional<bool> reduced);

} // namespace Motion
