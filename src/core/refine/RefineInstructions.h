#pragma once

#include <optional>
#include <string>
#include <string_view>

// The fixed English instructions that refinement sends as the system part
// of a request: one for the cleanup of numbered items, one for the title and
// summary. "{language}" in each is filled with the English name of the
// recording's language.
namespace velmora::RefineInstructions {

extern const std::string_view cleanupTemplate;
extern const std::string_view summaryTemplate;

std::string cleanup(const std::optional<std::string>& language);
std::string summary(const std::optional<std::string>& language);
// The English name of a language code; "the language of the transcript"
// without a code, and the code itself (trimmed) when no name is known.
std::string languageName(const std::optional<std::string>& code);

} // namespace velmora::RefineInstructions
