#pragma once

#include "core/bucket/FileIdentity.h"

#include <cstdint>
#include <string>

namespace velmora {

// What was measured of one local file of a recording.
struct LocalFile {
  std::int64_t size = 0;
  // Modification time in milliseconds since 1970.
  std::int64_t modifiedMs = 0;
  // Lower-case hex SHA-256 of the contents.
  std::string sha256;
  // Whether size and time were older than the look's start by the file
  // system's clock tick, and so stand for the hash in a record.
  bool settled = false;
  // Which file this was, and when it last changed.
  FileIdentity identity = {};

  bool operator==(const LocalFile&) const = default;
};

} // namespace velmora
