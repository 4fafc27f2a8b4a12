#pragma once
// Shared timing rules of the actions (engine-internal).
#include <algorithm>

namespace engine::detail {

// Frame times summed in float drift by a few ulps; a moment within this many seconds
// of an end counts as the end, so a 0.5 s delay stepped at 1/60 ends on frame 30.
inline constexpr float kTimeSlack = 1e-4f;

inline bool reached(float time, float end) {
    return time + kTimeSlack >= end;
}

// Progress in [0, 1]; exactly 1 once the end is reached.
inline float progressAt(float time, float duration) {
    if (duration <= 0 || reached(time, duration)) return 1.0f;
    return std::clamp(time / duration, 0.0f, 1.0f);
}

} // namespace engine::detail
