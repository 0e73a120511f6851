/*
 * Turns environment variables into numbers for test loops, using the fallback only when a variable
 * is unset.
 */
#include "support/LoopKnobs.h"

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace velmora::test {

unsigned seedFrom(const char* variable, unsigned fallback) {
  const char* chosen = std::getenv(variable);
  if (!chosen) return fallback;
  if (std::string_view(chosen) == "random") return std::random_device()();
  // An empty or non-numeric value makes std::stoul throw instead of giving the fallback.
  return static_cast<unsigned>(std::stoul(chosen));
}

int countFrom(const char* variable, int fallback) {
  const char* chosen = std::getenv(variable);
  return chosen ? std::stoi(chosen) : fallback;
}

} // namespace velmora::test
