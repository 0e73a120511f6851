#pragma once

#include "core/settings/Config.h"

#include <mutex>

namespace velmora {

// The configuration one sync runs with, shared by the callbacks of its run.
// When the storage pull brings speaker names from another machine, they are
// read again from the settings file, so that the later phases of the same
// run already use them and the report hands them back to the coordinator.
class SyncConfig {
public:
  struct State {
    Config config;
    // The speaker names were read again; never goes back to false.
    bool reloaded = false;
  };

  explicit SyncConfig(Config config) : state_{std::move(config), false} {}

  // A copy, taken under the lock; callers work on the copy.
  State state() const;

  // Takes over the speaker names of the settings file, and nothing else of
  // it. A missing file changes nothing; an unreadable one is logged and
  // changes nothing, so the names wait for a later reload.
  void reloadSpeakerNames();

private:
  mutable std::mutex mutex_;
  State state_;
};

} // namespace velmora
