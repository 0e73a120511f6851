#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

// A program to run: the file itself (no search along PATH) and its
// arguments, passed unchanged and without a shell.
struct ProcessCommand {
  std::filesystem::path executable;
  std::vector<std::string> arguments;

  // The path and the arguments joined by blanks, unquoted; for logs only.
  std::string description() const;
  bool operator==(const ProcessCommand&) const = default;
};

} // namespace velmora
