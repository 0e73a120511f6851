#pragma once

#include "core/foundation/Timestamp.h"
#include "core/settings/StoragePause.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The pause and notices of the storage sync.
struct StorageState {
  std::optional<StoragePause> paused;
  bool pauseNotified = false;
  // Recordings whose storage failure was notified.
  std::vector<std::string> failuresAlerted;
  std::optional<Timestamp> lastSuccessAt;

  // A new reason starts a new pause (and a new notice); the same reason changes nothing.
  void pause(StoragePause reason);
  void resume();
  bool isEmpty() const { return !paused && !pauseNotified && failuresAlerted.empty() && !lastSuccessAt; }

  bool operator==(const StorageState&) const = default;
};

// Reading takes a pause reason it does not know as not paused.
JsonValue toJson(const StorageState& state);
StorageState fromJson(const JsonReader& reader, JsonType<StorageState>);

} // namespace velmora
