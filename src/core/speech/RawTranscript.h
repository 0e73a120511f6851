#pragma once

#include "core/speech/TranscriptResponse.h"

#include <optional>
#include <string>

namespace velmora {

// One engine's answer before parsing: stored byte for byte as ".transcript.json".
struct RawTranscript {
  std::string body;
  // The service's request ID of the answer, when it gave one.
  std::optional<std::string> requestID = std::nullopt;

  // Fails with ScribeError parse.
  TranscriptResponse parse() const { return parseTranscript(body, requestID); }

  bool operator==(const RawTranscript&) const = default;
};

} // namespace velmora
