#pragma once

#include <cstdint>
#include <map>
#include <string>

// The rule that turns a model's listed file sizes and the sizes found on disk
// into the state of its files.
namespace velmora::SpeechModelFiles {

struct State {
  enum class Kind { incomplete, notDownloaded, ready };

  Kind kind = Kind::notDownloaded;
  // Listed files missing or of another size; only for `incomplete`, at least 1.
  std::int64_t missing = 0;

  static State incomplete(std::int64_t missing) { return {Kind::incomplete, missing}; }
  static State notDownloaded() { return {}; }
  static State ready() { return {Kind::ready, 0}; }

  // "notDownloaded", "ready", or for example "incomplete(2)".
  std::string text() const;

  bool operator==(const State&) const = default;
};

// Both maps go from the path relative to the models folder to a size.
// Nothing listed, or nothing listed present with its size: notDownloaded;
// everything: ready; otherwise incomplete with the count of the others.
State state(const std::map<std::string, std::uint64_t>& needed,
            const std::map<std::string, std::uint64_t>& onDisk);

} // namespace velmora::SpeechModelFiles
