#pragma once
// The callbacks this library hands to its host. The host gets a number and gives it back
// later; only a number handed out here is ever called, and only with the arguments its
// function takes, so a wrong or stale number from the host cannot make us jump anywhere.
#include <cstdint>

namespace hostcallbacks {

using Address = std::int64_t; // the function's whole address; 0 for none
using Callback = void (*)();
using IntCallback = void (*)(int);

Address handOut(Callback fn);
Address handOut(IntCallback fn);

// The host's calls back (on the engine's thread): an address not handed out, or handed
// out for the other kind, is logged and ignored; 0 is ignored silently.
void call(Address address);
void callWithInt(Address address, int value);

} // namespace hostcallbacks
