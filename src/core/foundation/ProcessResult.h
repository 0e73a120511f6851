#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// What a finished program produced. The output fields are not called
// stdout/stderr because those names are macros of <cstdio>.
struct ProcessResult {
  // The exit status, or -1 when the program reported none (it was ended by
  // a signal).
  std::int32_t exitCode = -1;
  std::string standardOutput;
  std::string standardError;

  bool succeeded() const { return exitCode == 0; }
  bool operator==(const ProcessResult&) const = default;
};

} // namespace velmora
