#pragma once
// The desktop platform loop: an SDL2 window, mouse as touches, frame pacing, lifecycle
// events, screenshots and scripted play. Runs the Application's launch handler first.
namespace engine {

// Flags: --width N --height N (window, default 450 x 800), --resources DIR,
// --writable-dir DIR, --script FILE (scripted play, see platform/desktop/Script.h),
// --shot-at SECONDS:FILE.png (repeatable), --quit-after SECONDS, --headless (no window:
// the headless renderer; screenshots are drawn in memory), --unpaced (scripted frames
// back to back). Unknown flags (the host's) are skipped with their value.
//
// Frames: the director's frame interval, paced by sleeping (or by vsync where it
// really blocks), never caught up in bursts. Unscripted, dt is the real time elapsed,
// at most kMaxFrameDelta; scripted or headless, every frame is exactly one interval.
// In the background (window minimised or hidden) nothing is drawn and the loop waits
// for window events only.
//
// Returns the process exit code: 0 on a normal close, 1 on bad flags, a bad script or
// a failed script step, 2 when no display can be opened.
int runDesktop(int argc, char** argv);

// Longest time one frame may advance the game (a debugger stop, a suspended laptop).
inline constexpr double kMaxFrameDelta = 0.25;

} // namespace engine
