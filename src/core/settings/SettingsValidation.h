#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Rules the settings check shares with its callers. None of them fails.
namespace velmora {

// An http or https URL with a host and without query or fragment.
bool isHTTPURL(std::string_view text);

// "~" is the home folder and "~/rest" the rest inside it; any other text is
// returned unchanged. No trailing "/".
std::string expandTilde(std::string_view path, const std::filesystem::path& userHome);

// The text without its trailing "/" characters; "/" alone gives "".
std::string trimTrailingSlashes(std::string_view text);

// The name of the protected folder (Documents, iCloud Drive, ...) that holds
// the location, compared by whole path components after resolving "." and
// ".."; links are not resolved.
std::optional<std::string> protectedLocation(const std::filesystem::path& location,
                                             const std::filesystem::path& userHome);

} // namespace velmora
