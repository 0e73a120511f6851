#pragma once

#include "core/record/RecordingText.h"

#include <optional>
#include <string>

namespace velmora {

// What the panel's recording row shows: the start buttons, a line while a
// start is under way, or the bar of the running recording.
struct RecordingControls {
  enum class Kind { start, starting, bar };

  Kind kind = Kind::start;
  // Only for `start`.
  bool enabled = false;
  // Only for `starting`.
  std::string startingText = {};
  // Only for `bar`.
  std::optional<RecordingText> text = {};

  // A session's text wins over a start under way.
  static RecordingControls of(const std::optional<RecordingText>& text, bool isStarting, bool available);

  bool operator==(const RecordingControls&) const = default;
};

} // namespace velmora
