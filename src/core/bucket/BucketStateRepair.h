#pragma once

#include "core/foundation/Timestamp.h"

#include <optional>
#include <set>
#include <string>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// What a repair of a damaged storage state file cost, kept beside it
// (storage-state.repair.json) until the syncs have made up for it: the
// recordings whose records were lost, and whether the user was told.
struct BucketStateRepair {
  // The place of the state repaired: a note of another place is not used.
  std::optional<std::string> place = std::nullopt;
  // When the file was last found damaged, until a sync has told the user.
  std::optional<Timestamp> repairedAt = std::nullopt;
  // Recordings some of whose records were lost: a file of theirs that
  // differs here and in the storage without a record may be an edit made
  // here, which no sync may take for a conflict's loser.
  std::set<std::string> recordsLost = {};
  // The damaged file lost records of recordings it no longer names: every
  // local recording without records counts as one of `recordsLost`.
  bool unnamedRecordsLost = false;

  // Nothing left to make up for.
  bool isSettled() const { return !repairedAt && recordsLost.empty() && !unnamedRecordsLost; }
  // Adds what a later repair lost.
  void add(const BucketStateRepair& later);

  bool operator==(const BucketStateRepair&) const = default;
};

JsonValue toJson(const BucketStateRepair& repair);
BucketStateRepair fromJson(const JsonReader& reader, JsonType<BucketStateRepair>);

} // namespace velmora
