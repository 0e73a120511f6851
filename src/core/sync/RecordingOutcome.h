#pragma once

namespace velmora {

// What happened to one recording of a Plaud pass.
struct RecordingOutcome {
  enum class Kind {
    // In the archive with its manifest written.
    synced,
    // The cloud answered its detail with "not found".
    removedInCloud,
    // Its folder went to the Trash.
    trashed,
    // An imported file that arrived during the pass stands for it; nothing was kept.
    importArrived,
  };

  Kind kind = Kind::synced;
  // For synced: it is new, its folder moved, its audio was downloaded, or its
  // name, start, duration or serial number changed.
  bool changed = false;

  static RecordingOutcome synced(bool changed) { return {Kind::synced, changed}; }
  static RecordingOutcome removedInCloud() { return {Kind::removedInCloud, false}; }
  static RecordingOutcome trashed() { return {Kind::trashed, false}; }
  static RecordingOutcome importArrived() { return {Kind::importArrived, false}; }

  bool operator==(const RecordingOutcome&) const = default;
};

} // namespace velmora
