/*
 * Names a correction by its variant position, so the cases follow the declared order, and refuses
 * whitespace-only turn texts.
 */
#include "core/refine/RecordingChange.h"

#include "core/foundation/Unicode.h"

namespace velmora {

std::string_view RecordingChange::kind() const {
  switch (value.index()) {
  case 0:
    return "title";
  case 1:
    return "speaker name";
  default:
    return "turn text";
  }
}

bool RecordingChange::canSave(std::string_view turnText) {
  return !Unicode::trimmingWhitespace(turnText).empty();
}

} // namespace velmora
