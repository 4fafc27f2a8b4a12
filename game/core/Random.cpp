/*
 * Wraps the C library's lrand48 generator; one process-wide flag decides whether the clock may
 * reseed it.
 */
#include "game/core/Random.h"

#include <cstdlib>
#include <ctime>

namespace {
bool fixedSeed = false;
} // namespace

long Random::next() {
    return lrand48();
}

void Random::seedFromClock() {
    if (fixedSeed) return;
    srand48(static_cast<long>(std::time(nullptr)));
}

void Random::setFixedSeed(long seed) {
    fixedSeed = true;
    srand48(seed);
}
