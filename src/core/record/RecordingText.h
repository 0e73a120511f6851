#pragma once

#include "core/foundation/Timestamp.h"
#include "core/record/CapturePermissions.h"
#include "core/record/RecordingMode.h"
#include "core/record/RecordingSession.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Every text of the recorder and of recordings made on this computer, and the
// texts of a running session for the panel's recording row.
struct RecordingText {
  static constexpr std::string_view start = "Start recording";
  static constexpr std::string_view pause = "Pause";
  static constexpr std::string_view resume = "Resume";
  static constexpr std::string_view stop = "Stop";
  static constexpr std::string_view recordedHere = "Recorded on a computer";
  static constexpr std::string_view imported = "Imported from a file";
  static constexpr std::string_view openVideo = "Open video";
  static constexpr std::string_view videoEnded = "Video ended";
  static constexpr std::string_view captureFailed =
      "The microphone and the sound of the computer cannot be recorded; nothing was recorded";
  static constexpr std::string_view starting = "Starting the recording\u2026";
  // Names the gigabytes (10^9 bytes) a video needs to start.
  static std::string notEnoughSpaceForVideo();

  // The elapsed recorded time.
  std::string time = {};
  bool paused = false;
  // "Screen" or "Window" while the video runs, "Video ended" after it ended
  // early, absent for an audio-only recording.
  std::optional<std::string> video = {};
  // The recording is being stored.
  bool saving = false;

  // The texts of a session; absent while it is idle.
  static std::optional<RecordingText> of(const RecordingSession& session, Timestamp now);

  std::string_view pauseTitle() const { return paused ? resume : pause; }

  // "mm:ss" under an hour, else "h:mm:ss"; negative spans read as zero.
  static std::string timeText(std::chrono::nanoseconds duration);
  // A video file's size: "under 1 MB", whole megabytes, or gigabytes with one decimal.
  static std::string videoSize(std::uint64_t bytes);
  // The detail view's origin line of a manifest origin; absent for
  // recordings that came from the cloud or the storage.
  static std::optional<std::string> origin(const std::optional<std::string>& origin,
                                           std::optional<std::uint64_t> videoBytes);
  // The archive overview's video line; absent without video.
  static std::optional<std::string> archiveVideo(std::uint64_t bytes);
  // The start button of a mode.
  static std::string_view title(RecordingMode mode);
  // Why a recording cannot use what the permission covers, and where to allow it.
  static std::string_view refused(CapturePermission permission);

  bool operator==(const RecordingText&) const = default;
};

} // namespace velmora
