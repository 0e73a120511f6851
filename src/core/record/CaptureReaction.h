#pragma once

#include "core/record/RecordingEnd.h"
#include "core/record/VideoEnd.h"

#include <optional>

namespace velmora {

// How the recorder answers a capture event: stop the whole recording, stop
// only its video while the audio goes on, build the audio capture again on
// the new default device, or do nothing.
struct CaptureReaction {
  enum class Kind { finish, endVideo, none, rebuild };

  Kind kind = Kind::none;
  // Only for `finish`.
  std::optional<RecordingEnd> end;
  // Only for `endVideo`.
  std::optional<VideoEnd> videoEnd;

  static CaptureReaction finish(RecordingEnd end) { return {Kind::finish, end, {}}; }
  static CaptureReaction endVideo(VideoEnd reason) { return {Kind::endVideo, {}, reason}; }
  static CaptureReaction none() { return {}; }
  static CaptureReaction rebuild() { return {Kind::rebuild, {}, {}}; }

  bool operator==(const CaptureReaction&) const = default;
};

} // namespace velmora
