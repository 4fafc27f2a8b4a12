#pragma once
// The desktop platform loop: an SDL2 window, mouse as touches, frame pacing, lifecycle
// events, screenshots and scripted play. Runs the Application's launch handler first.
namespace engine {

// Flags: --width N --height N (window, default 450 x 800), --resources DIR,
// --writable-dir DIR, --script FILE (scripted play), --shot-at SECONDS:FILE.png,
// --headless (no window: the headless renderer, for scripted tests without a display).
// Returns the process exit code: 0 on a normal close, 2 when no display can be opened.
int runDesktop(int argc, char** argv);

} // namespace engine
