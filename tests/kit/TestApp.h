#pragma once
// Engine-only test binaries name the application as the game does, so the engine's
// variables, data folder and user agent are the ones the tests expect.
#include "engine/base/AppInfo.h"

namespace testkit {
inline const bool kTestAppNamed = [] {
    engine::setAppInfo({"Flipnook", FLIPNOOK_VERSION});
    return true;
}();
} // namespace testkit
