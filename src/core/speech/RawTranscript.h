#pragma once

#include "core/speech/TranscriptResponse.h"

#include <cstddef>
#include <optional>
#include <string>

namespace velmora {

// One engine's answer before parsing: stored byte for byte as ".transcript.json".
struct RawTranscript {
  // The largest the archive reads back. A raw transcript of a day-long
  // recording stays far below this.
  static constexpr std::size_t maxBytes = std::size_t{256} * 1024 * 1024;

  std::string body;
  // The service's request ID of the answer, when it gave one.
  std::optional<std::string> requestID = std::nullopt;

  // Fails with ScribeError parse.
  TranscriptResponse parse() const { return parseTranscript(body, requestID); }

  bool operator==(const RawTranscript&) const = default;
};

} // namespace velmora
