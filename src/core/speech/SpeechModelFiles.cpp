/*
 * Compares listed with present file sizes and names the resulting state.
 */
#include "core/speech/SpeechModelFiles.h"

#include <fmt/format.h>

namespace velmora::SpeechModelFiles {

std::string State::text() const {
  switch (kind) {
  case Kind::incomplete:
    return fmt::format("incomplete({})", missing);
  case Kind::notDownloaded:
    return "notDownloaded";
  case Kind::ready:
    return "ready";
  }
  return {};
}

State state(const std::map<std::string, std::uint64_t>& needed,
            const std::map<std::string, std::uint64_t>& onDisk) {
  std::int64_t missing = 0;
  for (const auto& [path, size] : needed) {
    const auto found = onDisk.find(path);
    // Files on disk that are not listed are never looked at.
    if (found == onDisk.end() || found->second != size) ++missing;
  }
  // Tested before ready, because an empty list also has nothing missing. With three listed files,
  // 3 missing gives notDownloaded and 1 gives incomplete(1).
  if (needed.empty() || missing == static_cast<std::int64_t>(needed.size())) return State::notDownloaded();
  if (missing == 0) return State::ready();
  return State::incomplete(missing);
}

} // namespace velmora::SpeechModelFiles
