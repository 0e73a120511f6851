#pragma once

#include <optional>
#include <string>

namespace velmora {

// A model's answer to one prompt.
struct GenerateResult {
  // Exactly as the provider sent it, not trimmed.
  std::string text;
  // The provider's request id from the response headers, when there was one.
  std::optional<std::string> requestID = std::nullopt;

  bool operator==(const GenerateResult&) const = default;
};

} // namespace velmora
