#pragma once

#include <optional>
#include <string>
#include <string_view>

// The two rules that choose a downloaded audio file's extension, and the
// check that a file's first bytes are audio of the kind an extension names.
namespace velmora::AudioFormat {

// The last path piece's extension: 1 to 5 ASCII letters or digits, lower-cased.
std::optional<std::string> fileExtensionFromURL(std::string_view link);
// The extension of a known audio media type; parameters and case do not matter.
std::optional<std::string> fileExtensionFromContentType(std::string_view contentType);
// Whether `head`, the first bytes of a file, begins audio of the kind that
// `extension` names (one of the extensions above); for another extension or
// none, audio of any of those kinds.
bool startsLikeAudio(std::string_view head, std::optional<std::string_view> extension);

} // namespace velmora::AudioFormat
