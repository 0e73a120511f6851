#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// One entry of a provider's model list, identified by its id.
struct ModelInfo {
  std::string id;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::int64_t> maxOutputTokens = std::nullopt;
  std::optional<std::int64_t> maxInputTokens = std::nullopt;

  bool operator==(const ModelInfo&) const = default;
};

} // namespace velmora
