#pragma once

#include "core/archive/RacyClean.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

// What one look at the archive saw of some of the recordings' files: the
// status of each (links followed) by folder and name, and the moment before
// the look began on the archive's file system. A reader that must look at
// the same files within the same work takes them from here rather than ask
// again: it then sees each file as it was at that look, and judges its
// stamps by that moment (RacyClean), so a change made since is found by the
// next look, never taken as seen.
struct FileLooks {
  std::optional<RacyClean> started;

  void note(const std::string& folder, std::string_view name, const struct stat& status) {
    seen_.insert_or_assign(key(folder, name), status);
  }
  // None when the look did not see the file.
  const struct stat* of(const std::string& folder, std::string_view name) const {
    const auto found = seen_.find(key(folder, name));
    return found == seen_.end() ? nullptr : &found->second;
  }

private:
  static std::string key(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    return path.append(folder).append(1, '/').append(name);
  }

  std::unordered_map<std::string, struct stat> seen_;
};

} // namespace velmora
