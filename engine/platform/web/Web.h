#pragma once
// The browser platform loop: the engine's software renderer drawing into the page's
// canvas, pointer events as the one touch, the tab's visibility as background and
// foreground, and the page's test hook running the desktop's script commands.
//
// The page (web/shell/page.js) owns the timing: it calls the exported frame function
// from requestAnimationFrame (real time, dt clamped to kMaxWebFrameDelta), or, for the
// test hook, steps fixed frames of the director's interval as the script needs them.
namespace engine {

// Sets the platform up and runs the application's launch handler; returns 0 when the
// game started (the page then drives the frames), 1 when it did not.
int runWeb(void (*startHook)() = nullptr);

inline constexpr double kMaxWebFrameDelta = 0.25;

} // namespace engine
