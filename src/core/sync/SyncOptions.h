#pragma once

namespace velmora {

// How a sync run is asked to go.
struct SyncOptions {
  // Check every listed Plaud recording again, not only those that look changed.
  bool full = false;
  // A rehearsal: the Plaud phase plans without acting, and the run neither
  // touches the storage nor writes any state.
  bool dryRun = false;

  bool operator==(const SyncOptions&) const = default;
};

} // namespace velmora
