#pragma once
// The engine's UTF-8 is the protocol library's codec (it depends on nothing).
#include "protocol/Utf8.h"

namespace engine {
namespace utf8 = flipnook::utf8;
} // namespace engine
