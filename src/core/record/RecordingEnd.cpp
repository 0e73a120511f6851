/*
 * Gives the ends of a recording their text and tells the two that the user asks for from the rest.
 */
#include "core/record/RecordingEnd.h"

namespace velmora {

std::string_view rawValue(RecordingEnd end) {
  switch (end) {
  case RecordingEnd::stop:
    return "stop";
  case RecordingEnd::quit:
    return "quit";
  case RecordingEnd::sleep:
    return "sleep";
  case RecordingEnd::deviceLost:
    return "deviceLost";
  case RecordingEnd::diskFull:
    return "diskFull";
  }
  // Only a value outside the enum gets here.
  return {};
}

bool isByItself(RecordingEnd end) { return end != RecordingEnd::stop && end != RecordingEnd::quit; }

} // namespace velmora
