#pragma once

#include "core/archive/SummaryAnswer.h"
#include "core/foundation/StopRequest.h"
#include "core/models/ModelClient.h"
#include "core/refine/CleanupStats.h"
#include "core/settings/ModelChoice.h"
#include "core/speech/TranscriptResponse.h"
#include "core/transcribe/CleanedTranscript.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// The two conversations refinement has with a language model, touching no
// file: the cleanup of a raw transcript in checked chunks, and the title
// and summary of its Markdown. One request at a time, on the caller's thread.
namespace velmora::RefineSteps {

// The most characters of transcript Markdown one summary request may carry.
inline constexpr std::int64_t maxSummaryInput = 300000;
// The largest answer to a cleanup or summary request that is read: far more
// than the output budget of a request lets a model write (and than the
// growth allowance of the largest chunk lets pass).
inline constexpr std::size_t maxAnswerBytes = std::size_t{1} << 20;

// The output budget of one request: the model's own limit when it is
// below the default budget, else the default.
std::int64_t maxOutputTokens(std::optional<std::int64_t> modelLimit);

struct CleanupResult {
  CleanedTranscript cleaned;
  CleanupStats stats;
};

// Called with the chunks finished and the chunks in all.
using ChunkProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Cleans every base turn of the response with the model, chunk by chunk; a
// chunk whose answer fails the checks is sent once more. Throws what the
// client throws, ModelError (answer, tooLong) at once for an answer over
// `maxAnswerBytes`, ModelError (answer, invalid) after a second unusable
// answer, RefineStopped when a stop is asked for between chunks, and
// CancellationError when `cancel` is triggered.
CleanupResult cleanup(const TranscriptResponse& response, const std::string& rawSHA256,
                      const std::optional<std::string>& language, const ModelChoice& model,
                      const ModelClient& client, std::int64_t maxOutputTokens, const StopRequest& stop,
                      const ChunkProgress& onChunk, std::stop_token cancel = {});

// The title and summary of the Markdown; an answer that does not parse is
// asked for once more. Throws what the client throws, ModelError (answer,
// tooLong) for Markdown over `maxSummaryInput` without sending it, ModelError
// (answer, invalid) after a second unusable answer, and CancellationError.
SummaryAnswer summarize(std::string_view markdown, const std::optional<std::string>& language,
                        const ModelChoice& model, const ModelClient& client, std::int64_t maxOutputTokens,
                        std::stop_token cancel = {});

} // namespace velmora::RefineSteps
