#pragma once
// A file layer for SQLite that gathers the writes a commit makes to the write-ahead log
// into one system call. SQLite writes each log frame as two calls (a 24-byte header, then
// the page), about eight calls a score raise, and the kernel's cost per call, not the
// bytes, was most of the writer's time. The writes are held only while they follow one
// another and sent before anything else touches the log, and at the latest with the page
// of the frame that commits: a commit is in the file (or fails with the write's error)
// before SQLite makes it visible to anyone.
//
// Other files (the database, its shared index) go straight to the system's layer; the
// files themselves are SQLite's own, so any other program may open them.

namespace flipnook::service {

// Registers the layer once (not as the default) and answers its name for sqlite3_open_v2.
const char* walWriteVfs();

} // namespace flipnook::service
