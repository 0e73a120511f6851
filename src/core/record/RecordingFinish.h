#pragma once

#include "core/archive/LocalRecording.h"

#include <utility>
#include <variant>

namespace velmora {

// What finishing a recording produced: the recording stored in the archive, or
// nothing, because it was too short to keep.
class RecordingFinish {
public:
  // The recording was too short and its folder was removed.
  struct Discarded {
    bool operator==(const Discarded&) const = default;
  };
  using Case = std::variant<LocalRecording, Discarded>;

  static RecordingFinish stored(LocalRecording recording) { return RecordingFinish(std::move(recording)); }
  static RecordingFinish discarded() { return RecordingFinish(Discarded{}); }

  const Case& value() const { return value_; }
  bool isStored() const { return std::holds_alternative<LocalRecording>(value_); }

  bool operator==(const RecordingFinish&) const = default;

private:
  explicit RecordingFinish(Case value) : value_(std::move(value)) {}

  Case value_;
};

} // namespace velmora
