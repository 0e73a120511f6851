#pragma once

#include "core/update/UpdateState.h"

#include <filesystem>
#include <functional>

namespace velmora {

// Reads and writes "update.json". Keeps nothing but the file's location and
// no lock: its one user runs one operation at a time.
class UpdateStore {
public:
  explicit UpdateStore(std::filesystem::path url);

  const std::filesystem::path& url() const { return url_; }

  // Never fails and logs nothing: a missing, unreadable or undecodable file
  // (one bad member is enough) is the empty state, that is, never checked.
  UpdateState load() const;
  // Pretty JSON without a final line feed, written atomically with the
  // default mode; throws the write's error and leaves the old file then.
  void save(const UpdateState& state) const;
  // Loads, changes, saves and returns the new state. A change that throws
  // writes nothing.
  UpdateState update(const std::function<void(UpdateState&)>& change) const;

private:
  std::filesystem::path url_;
};

} // namespace velmora
