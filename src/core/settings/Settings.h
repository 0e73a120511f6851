#pragma once

#include "core/settings/Defaults.h"
#include "core/settings/ProcessingSettings.h"
#include "core/settings/StorageSettings.h"
#include "core/settings/TranscriptionSettings.h"
#include "core/settings/UpdateSettings.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The user's settings as settings.json stores them.
struct Settings {
  // The archive folder; "~" and a leading "~/" stand for the home folder.
  std::string dataDir = "~/Velmora";
  std::int64_t intervalMinutes = 15;
  std::int64_t requestDelayMs = 250;
  std::string apiBase = std::string(Defaults::apiBase);
  bool startAtLogin = false;
  bool trashRemovedRecordings = false;
  TranscriptionSettings transcription;
  ProcessingSettings processing;
  UpdateSettings updates;
  StorageSettings storage;

  // Runs every rule in order and fails with SettingsError::invalid at the
  // first one broken. Changes nothing.
  void validate(const std::filesystem::path& userHome) const;

  bool operator==(const Settings&) const = default;
};

// Reading refuses unknown keys at every level; absent and null keys take
// their defaults. Writing leaves out "updates" and "storage" while they hold
// their defaults.
JsonValue toJson(const Settings& settings);
Settings fromJson(const JsonReader& reader, JsonType<Settings>);

} // namespace velmora
