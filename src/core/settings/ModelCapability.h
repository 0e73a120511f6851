#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// What a provider or a model can do.
enum class ModelCapability { text, speech };

inline constexpr std::array<ModelCapability, 2> allModelCapabilities{ModelCapability::text,
                                                                     ModelCapability::speech};

std::string_view rawValue(ModelCapability capability);
// Exact, case-sensitive match of the raw text; none for any other text.
std::optional<ModelCapability> modelCapabilityFromRawValue(std::string_view text);

} // namespace velmora
