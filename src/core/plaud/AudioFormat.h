#pragma once

#include <optional>
#include <string>
#include <string_view>

// The two rules that choose a downloaded audio file's extension.
namespace velmora::AudioFormat {

// The last path piece's extension: 1 to 5 ASCII letters or digits, lower-cased.
std::optional<std::string> fileExtensionFromURL(std::string_view link);
// The extension of a known audio media type; parameters and case do not matter.
std::optional<std::string> fileExtensionFromContentType(std::string_view contentType);

} // namespace velmora::AudioFormat
