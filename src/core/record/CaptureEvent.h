#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

// Something the capture reports to the recorder. Only `streamStopped` and
// `freeSpace` carry a payload; the other kinds leave both fields empty.
struct CaptureEvent {
  enum class Kind {
    // The screen stream stopped, with its error code when it gave one.
    streamStopped,
    // Free bytes on the archive's volume measured during a video; absent
    // when they could not be read.
    freeSpace,
    // The default input or output device changed.
    defaultDeviceChanged,
    // The audio capture failed, or could not be started again after a pause
    // or a change of device.
    captureFailed,
    // The recorded audio could not be written.
    audioNotWritten,
    // The recorded screen or window is gone.
    sourceGone,
    // The movie writer failed.
    movieFailed,
  };

  Kind kind = Kind::captureFailed;
  std::optional<std::int64_t> code;
  std::optional<std::uint64_t> freeBytes;

  static CaptureEvent streamStopped(std::optional<std::int64_t> code) {
    return {Kind::streamStopped, code, {}};
  }
  static CaptureEvent freeSpace(std::optional<std::uint64_t> bytes) { return {Kind::freeSpace, {}, bytes}; }
  static CaptureEvent of(Kind kind) { return {kind, {}, {}}; }

  bool operator==(const CaptureEvent&) const = default;
};

} // namespace velmora
