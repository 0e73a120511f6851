#pragma once

#include "core/transcribe/CleanedTranscript.h"
#include "core/transcribe/TranscriptEdits.h"
#include "core/speech/TranscriptResponse.h"
#include "core/transcribe/Transcript.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one place that decides which layers of a recording's transcript
// belong to its current raw transcript (the cleaned text, the user's
// corrections) and renders them together: a correction over the cleaned
// text over the raw text. Every writer of "transcript.md" goes through here.
// Nothing here fails: a layer that does not apply is left out silently.
namespace velmora::TranscriptRendering {

// The lower-case hexadecimal SHA-256 of the bytes as stored.
std::string sha256(std::string_view bytes);

// Renders with the side files found in the recording's folder.
Transcript::Rendered render(std::string_view raw, const TranscriptResponse& response,
                            const std::filesystem::path& dir, const Transcript::Names& names);
Transcript::Rendered render(const TranscriptResponse& response, std::string_view rawSHA256,
                            const std::optional<CleanedTranscript>& cleaned,
                            const std::optional<TranscriptEdits>& edits, const Transcript::Names& names);
std::vector<Transcript::Turn> turns(const TranscriptResponse& response, std::string_view rawSHA256,
                                    const std::optional<CleanedTranscript>& cleaned,
                                    const std::optional<TranscriptEdits>& edits,
                                    const Transcript::Names& names);

} // namespace velmora::TranscriptRendering
