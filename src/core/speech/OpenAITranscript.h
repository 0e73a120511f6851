#pragma once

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
  // Not the expected JSON.
  unreadable,
  // Readable, but with neither word times nor speaker segments.
  noTimes,
};

// The raw transcript document, or why there is none. `language` is the
// request's language setting (none for detection); it wins over the answer's.
using Conversion = std::variant<std::string, Failure>;
Conversion body(std::string_view answer, const std::optional<std::string>& language);

// Whether an HTTP 400 answer says that the response format (word times) is refused.
bool refusesTimes(std::string_view answer);

} // namespace OpenAITranscript

} // namespace velmora
