/*
 * Turns recorder state, byte counts and enum values into the words a user reads. `of` reads a
 * session once and copies what it finds into a plain value, so a caller asks again with a later
 * time to refresh the row. The other functions depend on their arguments alone, and `videoSize`
 * gives the origin line and the archive line the same rounding.
 */
#include "core/record/RecordingText.h"

#include "core/record/VideoSpace.h"

#include <fmt/format.h>

namespace velmora {

namespace {

std::optional<std::string> videoLine(const RecordingSession& session) {
  const auto& video = session.video();
  if (!video) return std::nullopt;
  // An ended video is reported before the mode is looked at, so it reads the same for a screen and
  // a window.
  if (!video->isRunning()) return std::string(RecordingText::videoEnded);
  return session.mode() == RecordingMode::window ? "Window" : "Screen";
}

} // namespace

std::string RecordingText::notEnoughSpaceForVideo() {
  // The whole-number division turns 5'000'000'000 into 5; a limit of 5.5 GB would also read as 5.
  return fmt::format("A video needs at least {} GB of free disk space; nothing was recorded",
                     VideoSpace::startBytes / 1'000'000'000);
}

std::optional<RecordingText> RecordingText::of(const RecordingSession& session, Timestamp now) {
  using Phase = RecordingSession::State::Phase;
  const auto phase = session.state().phase;
  if (phase == Phase::idle) return std::nullopt;
  return RecordingText{
      .time = timeText(session.elapsed(now)),
      .paused = phase == Phase::paused,
      .video = videoLine(session),
      .saving = phase == Phase::finishing,
  };
}

std::string RecordingText::timeText(std::chrono::nanoseconds duration) {
  const auto seconds =
      std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(duration).count(), 0);
  // 3725 seconds give 62 % 60 = 2 minutes and 5 seconds, "02:05"; the hour is put in front below
  // as "1:02:05".
  const auto minutesAndSeconds = fmt::format("{:02}:{:02}", seconds / 60 % 60, seconds % 60);
  if (seconds < 3600) return minutesAndSeconds;
  return fmt::format("{}:{}", seconds / 3600, minutesAndSeconds);
}

std::string RecordingText::videoSize(std::uint64_t bytes) {
  // Half a megabyte is added so that the division rounds to the nearest: 1'500'000 bytes read as 2
  // MB. 999'500'000 bytes reach the gigabyte branch and read as "1.0 GB", not "1000 MB".
  const std::uint64_t rounded = bytes + 500'000;
  if (rounded < 1'000'000) return "under 1 MB";
  if (rounded < 1'000'000'000) return fmt::format("{} MB", rounded / 1'000'000);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

std::optional<std::string> RecordingText::origin(const std::optional<std::string>& origin,
                                                 std::optional<std::uint64_t> videoBytes) {
  // An absent origin equals neither literal and so ends at the last return.
  if (origin == "local") {
    if (!videoBytes) return std::string(recordedHere);
    return fmt::format("{} \u00B7 video {}", recordedHere, videoSize(*videoBytes));
  }
  if (origin == "import") return std::string(imported);
  return std::nullopt;
}

std::optional<std::string> RecordingText::archiveVideo(std::uint64_t bytes) {
  if (bytes == 0) return std::nullopt;
  return videoSize(bytes) + " of video";
}

std::string_view RecordingText::title(RecordingMode mode) {
  switch (mode) {
  case RecordingMode::audioOnly:
    return start;
  case RecordingMode::screen:
    return "Audio and screen";
  case RecordingMode::window:
    return "Audio and window\u2026";
  }
  return start;
}

// The sound server treats the computer's sound (the monitor of the output)
// as one more input, so the desktop's microphone setting governs both; the
// screen-cast source asks each time a screen is shared.
std::string_view RecordingText::refused(CapturePermission permission) {
  switch (permission) {
  case CapturePermission::microphone:
    return "velmora may not use the microphone; allow it in the system settings, Privacy, Microphone";
  case CapturePermission::systemAudio:
    return "velmora may not record the sound of the computer; allow it in the system settings, Privacy, "
           "Microphone";
  case CapturePermission::screen:
    return "velmora may not record the screen; allow it when the system asks to share the screen";
  }
  return {};
}

} // namespace velmora
