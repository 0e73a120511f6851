#pragma once

#include "core/speech/RawTranscript.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora {

// Turns the answer of an OpenAI-style transcription endpoint into the raw
// transcript document, in the very form the on-device engine writes. Only
// answers with word times, or with segments that all name a speaker, carry
// times; anything else is refused rather than guessed. Pure.
namespace OpenAITranscript {

enum class Failure {
  // Not the expected JSON, or more words than a raw transcript of `maxBytes` holds.
  unreadable,
  // Readable, but with neither word times nor speaker segments.
  noTimes,
};

// The raw transcript document, or why there is none. `language` is the
// request's language setting (none for detection); it wins over the answer's.
// The document is at most `maxBytes` long: a few bytes of answer make a
// word of some 150 bytes, so an answer's size does not bound it.
using Conversion = std::variant<std::string, Failure>;
Conversion body(std::string_view answer, const std::optional<std::string>& language,
                std::size_t maxBytes = RawTranscript::maxBytes);

// Whether an HTTP 400 answer says that the response format (word times) is refused.
bool refusesTimes(std::string_view answer);

} // namespace OpenAITranscript

} // namespace velmora
