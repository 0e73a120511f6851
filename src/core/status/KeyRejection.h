#pragma once

#include "core/settings/ModelProvider.h"

#include <string>
#include <string_view>

// The sentences of a stored key that its service refused, as the warnings
// and the key rows tell it.
namespace velmora::KeyRejection {

// "OpenAI rejected the API key".
std::string modelKey(ModelProvider provider);
inline constexpr std::string_view storageKey = "The storage rejected the access key";

} // namespace velmora::KeyRejection
