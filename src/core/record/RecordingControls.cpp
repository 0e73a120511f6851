/*
 * Picks the row's state by the first check that holds, so `available` counts only with no text and
 * no start under way.
 */
#include "core/record/RecordingControls.h"

namespace velmora {

RecordingControls RecordingControls::of(const std::optional<RecordingText>& text, bool isStarting,
                                        bool available) {
  if (text) return {.kind = Kind::bar, .text = text};
  if (isStarting) return {.kind = Kind::starting, .startingText = std::string(RecordingText::starting)};
  return {.kind = Kind::start, .enabled = available};
}

} // namespace velmora
