#pragma once

#include "core/foundation/Timestamp.h"
#include "core/settings/ProcessingState.h"
#include "core/settings/RunSummary.h"
#include "core/settings/StorageState.h"
#include "core/settings/TranscriptionState.h"

#include <map>
#include <optional>
#include <string>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The content of state.json: what is remembered between runs that is
// neither a setting nor part of the archive.
struct AppState {
  std::optional<RunSummary> lastRun;
  // The notice that the Plaud session ended was posted.
  bool authNotificationSent = false;
  TranscriptionState transcription;
  ProcessingState processing;
  // Recordings deleted by the user, with the time the deletion was recorded.
  std::map<std::string, Timestamp> deleted;
  StorageState storage;

  bool operator==(const AppState&) const = default;
};

// "processing", "deleted" and "storage" are left out while at their defaults.
JsonValue toJson(const AppState& state);
AppState fromJson(const JsonReader& reader, JsonType<AppState>);

} // namespace velmora
