#pragma once

#include "core/foundation/JobPhase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// One report of a pass: where it is, and how far within the current
// recording and transfer.
struct PassProgress {
  // Parts of the current recording finished and in all.
  struct Part {
    int done = 0;
    int total = 0;
    bool operator==(const Part&) const = default;
  };
  // Bytes of the current transfer moved and expected.
  struct Bytes {
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const Bytes&) const = default;
  };

  PassProgress(JobPhase phase, int done, int total) : phase(phase), done(done), total(total) {}
  PassProgress(JobPhase phase, std::optional<std::string> recordingID, int done, int total,
               std::optional<Part> part = std::nullopt, std::optional<Bytes> bytes = std::nullopt)
      : phase(phase), recordingID(std::move(recordingID)), done(done), total(total), part(part),
        bytes(bytes) {}

  JobPhase phase;
  std::optional<std::string> recordingID;
  int done = 0;
  int total = 0;
  std::optional<Part> part;
  std::optional<Bytes> bytes;

  bool operator==(const PassProgress&) const = default;
};

} // namespace velmora
