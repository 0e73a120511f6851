#pragma once

namespace velmora {

// Which Plaud recordings a sync looks at.
enum class SyncScope {
  // Those that look changed.
  changed,
  // Every listed one again: a full check.
  full,
};

} // namespace velmora
