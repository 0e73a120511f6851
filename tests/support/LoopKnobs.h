#pragma once

namespace velmora::test {

// The knobs of long loops, read from the environment.

// The seed a loop replays: the variable's number, a fresh one for
// "random", else `fallback`, so that a run of the suite takes the same road
// every time.
unsigned seedFrom(const char* variable, unsigned fallback);

// The variable's number, else `fallback`.
int countFrom(const char* variable, int fallback);

} // namespace velmora::test
