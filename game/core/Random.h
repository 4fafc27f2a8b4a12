#pragma once
// The game's one random source: the POSIX 48-bit generator (srand48/lrand48) behind a seam
// that tests can pin. Every draw of dealing, trembling, pictures, families and music comes
// from Random::next().
namespace Random {

// A non-negative pseudo-random integer (lrand48).
long next();
// Seeds from the current time in seconds, as every new main screen does; does nothing once
// a fixed seed has been set, so a screen built inside a test cannot undo the test's seed.
void seedFromClock();
// Seeds with `seed` and keeps it: later seedFromClock calls are ignored.
void setFixedSeed(long seed);

} // namespace Random
