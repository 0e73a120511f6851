/*
 * Gives each kind of failure its text for the user, handed to the Error base on construction,
 * while the kind itself is kept for the caller to act on.
 */
#include "core/status/RecordingDetailError.h"

namespace velmora {

namespace {

std::string descriptionOf(RecordingDetailError::Kind kind) {
  switch (kind) {
  case RecordingDetailError::Kind::notFound:
    return "The recording is no longer in the archive";
  case RecordingDetailError::Kind::noTranscript:
    return "The recording has no transcript";
  case RecordingDetailError::Kind::unreadable:
    return "The transcript cannot be read";
  }
  return "The transcript cannot be read";
}

} // namespace

RecordingDetailError::RecordingDetailError(Kind kind) : Error(descriptionOf(kind)), kind_(kind) {}

} // namespace velmora
