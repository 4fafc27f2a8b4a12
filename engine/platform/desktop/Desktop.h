#pragma once
// The desktop platform loop: an SDL2 window, mouse as touches, frame pacing, lifecycle
// events, screenshots and scripted play. Runs the Application's launch handler first.
namespace engine {

// Flags (desktop::flagHelp lists them): --width N --height N (window, default 450 x 800),
// --resources DIR, --writable-dir DIR, --script FILE (scripted play, see
// platform/desktop/Script.h), --shot-at SECONDS:FILE.png (repeatable), --quit-after SECONDS,
// --headless (no window: the headless renderer; screenshots are drawn in memory), --unpaced
// (scripted frames back to back). The host takes its own flags off first; any other is refused.
//
// Frames: the director's frame interval, paced by sleeping (or by vsync where it
// really blocks), never caught up in bursts. Unscripted, dt is the real time elapsed,
// at most kMaxFrameDelta; scripted or headless, every frame is exactly one interval.
// In the background (window minimised or hidden) nothing is drawn and the loop waits
// for window events only.
//
// Returns the process exit code: 0 on a normal close, 2 on an unknown flag, a bad value
// or a script that cannot be opened (the user's mistakes) and when no display can be
// opened, 1 on a bad script line or a failed script step. `startHook` (the application's
// start: its log line and its Application object) runs once the flags are known good.
int runDesktop(int argc, char** argv, void (*startHook)() = nullptr);

// Longest time one frame may advance the game (a debugger stop, a suspended laptop).
inline constexpr double kMaxFrameDelta = 0.25;

} // namespace engine
