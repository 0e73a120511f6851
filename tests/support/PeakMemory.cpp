/*
 * Measures memory growth from /proc/self/status, as the peak since construction less the resident
 * size at construction.
 */
#include "support/PeakMemory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace velmora::test {
namespace {

// A "VmRSS:"-style line of /proc/self/status, in bytes.
std::size_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives kB: "VmRSS:  2048 kB" becomes 2048 * 1024 = 2097152.
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

} // namespace

PeakMemory::PeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
  start_ = statusBytes("VmRSS:");
}

std::size_t PeakMemory::growth() const {
  const auto peak = statusBytes("VmHWM:");
  // The values are unsigned, so a peak below the start would wrap around.
  return peak > start_ ? peak - start_ : 0;
}

} // namespace velmora::test
