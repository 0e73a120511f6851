/*
 * Guards one sync's configuration with a mutex: readers get copies, and a reload changes the
 * speaker names and the reloaded flag together.
 */
#include "core/jobs/SyncConfig.h"

#include "core/foundation/Log.h"
#include "core/settings/SettingsStore.h"

namespace velmora {

SyncConfig::State SyncConfig::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SyncConfig::reloadSpeakerNames() {
  const auto settingsFile = state().config.paths.settingsFile;
  std::optional<Settings> settings;
  try {
    settings = SettingsStore::read(settingsFile, SettingsStore::IfMissing::none);
  } catch (...) {
    Log::settings().error("cannot read settings.json again; the speaker names wait");
    return;
  }
  if (!settings) return;

  // Taken only now, so callers of `state` do not wait for the file read.
  std::lock_guard lock(mutex_);
  state_.config.settings.transcription.speakerNames = std::move(settings->transcription.speakerNames);
  state_.reloaded = true;
}

} // namespace velmora
