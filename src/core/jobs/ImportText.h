#pragma once

#include "core/jobs/JobReport.h"

#include <optional>
#include <string>
#include <string_view>

// The texts the application shows around importing audio files, and the
// one-line summary of a finished import.
namespace velmora::ImportText {

inline constexpr std::string_view button = "Import audio\u2026";
inline constexpr std::string_view panelPrompt = "Import";
inline constexpr std::string_view panelMessage =
    "Each file becomes a recording of the archive and is transcribed. Ogg Opus and MP3 are kept as they "
    "are, other audio is converted to Ogg Opus; the original file is left where it is.";
inline constexpr std::string_view cancelHelp = "Stop before the next file; the file in hand is not imported";

// The summary of an import job's report; none when there is nothing to say.
std::optional<std::string> result(const JobReport& report);

} // namespace velmora::ImportText
