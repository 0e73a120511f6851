/*
 * Carries out the two model steps on text in memory and writes no files. The cleanup cuts the
 * turns into pieces, sends them in chunks one after another and builds the turns again from the
 * answers; the summary sends its whole text in one request. Both go through askTwice, which
 * repeats a request once when the answer is unusable. Cancelling ends either step, a stop only the
 * cleanup. A step that throws returns nothing, so chunks already cleaned are lost with it.
 */
#include "core/refine/RefineSteps.h"

#include "core/foundation/CancellationError.h"
#include "core/foundation/Unicode.h"
#include "core/models/ModelClients.h"
#include "core/models/ModelError.h"
#include "core/refine/CleanupChunks.h"
#include "core/refine/RefineInstructions.h"
#include "core/refine/RefineStopped.h"
#include "core/transcribe/Transcript.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace velmora::RefineSteps {

namespace {

void checkCancellation(const std::stop_token& cancel) {
  if (cancel.stop_requested()) throw CancellationError();
}

// Counts what a reader sees as characters, not bytes: an e followed by a combining accent is one.
std::int64_t characterCount(std::string_view text) {
  return static_cast<std::int64_t>(Unicode::graphemeCount(text));
}

// Sends the request until an answer passes `read`, at most twice; the second
// unusable answer fails with its request id. An answer beyond any sensible
// size fails at once: asking again would bring another as large.
template <typename Read>
auto askTwice(const GenerateRequest& request, const ModelChoice& model, const ModelClient& client,
              const std::stop_token& cancel, const std::function<void()>& beforeSend, Read read) {
  // read gives an empty optional for an answer that cannot be used, which leads to the second
  // attempt. An exception from generate is not caught, so a failed request is not repeated here.
  // beforeSend runs for each attempt and thus counts repeats too.
  for (int attempt = 1;; ++attempt) {
    checkCancellation(cancel);
    beforeSend();
    const auto answer = client.generate(request, cancel);
    if (answer.text.size() > maxAnswerBytes)
      throw ModelError::answer(model.provider, ModelError::AnswerProblem::tooLong, answer.requestID);
    if (auto value = read(answer)) return std::move(*value);
    if (attempt == 2)
      throw ModelError::answer(model.provider, ModelError::AnswerProblem::invalid, answer.requestID);
  }
}

// Turns a failed check into an empty result, so that askTwice asks again. Other exceptions pass
// through.
std::optional<std::vector<std::string>> checkedItems(std::string_view answer,
                                                     const CleanupChunks::Chunk& chunk) {
  try {
    return CleanupChunks::validate(answer, chunk);
  } catch (const CleanupChunks::Problem&) {
    return std::nullopt;
  }
}

// Counts all pieces, also those not sent to the model, so the figure can be compared with the
// characters of the finished turns. A long turn cut into three pieces adds three texts but only
// one turn, hence the set.
CleanupStats countsBefore(const std::vector<CleanupChunks::Piece>& pieces,
                          const std::vector<CleanupChunks::Chunk>& chunks) {
  std::set<std::int64_t> turns;
  CleanupStats stats;
  for (const auto& piece : pieces) {
    turns.insert(piece.turn);
    stats.charactersBefore += characterCount(piece.text);
  }
  stats.turns = static_cast<std::int64_t>(turns.size());
  stats.chunks = static_cast<std::int64_t>(chunks.size());
  return stats;
}

} // namespace

std::int64_t maxOutputTokens(std::optional<std::int64_t> modelLimit) {
  // The general maximum is a ceiling. It also stands in for an unknown limit, and only a smaller
  // limit of the model lowers it.
  if (!modelLimit || *modelLimit >= ModelClients::maxOutputTokens) return ModelClients::maxOutputTokens;
  return *modelLimit;
}

CleanupResult cleanup(const TranscriptResponse& response, const std::string& rawSHA256,
                      const std::optional<std::string>& language, const ModelChoice& model,
                      const ModelClient& client, std::int64_t maxOutputTokens, const StopRequest& stop,
                      const ChunkProgress& onChunk, std::stop_token cancel) {
  std::vector<std::string> texts;
  for (auto& turn : Transcript::baseTurns(response)) texts.push_back(std::move(turn.text));
  const auto limit = limits(model.provider).cleanupChunkCharacters;
  const auto pieces = CleanupChunks::pieces(texts, limit);
  // Only the cleanable pieces are packed and sent. The full list is kept, because withUncleanable
  // needs it to put the others back.
  std::vector<CleanupChunks::Piece> cleanable;
  std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(cleanable), CleanupChunks::isCleanable);
  const auto chunks = CleanupChunks::pack(cleanable, limit);
  const auto system = RefineInstructions::cleanup(language);

  auto stats = countsBefore(pieces, chunks);
  const auto total = stats.chunks;
  const auto report = [&](std::int64_t done) {
    if (onChunk) onChunk(done, total);
  };
  report(0);
  std::vector<std::string> cleanedItems;
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    // Cancel is tested before stop, so it wins when both are requested. The first chunk ignores a
    // stop: with three chunks, a stop can end the step before the second or the third.
    checkCancellation(cancel);
    // A running request is never abandoned for a stop: it is asked only between chunks.
    if (index > 0 && stop.isRequested()) throw RefineStopped();
    const auto& chunk = chunks[index];
    const GenerateRequest request{model.model, system, chunk.message(), maxOutputTokens};
    auto items = askTwice(
        request, model, client, cancel, [&] { ++stats.requests; },
        [&](const GenerateResult& answer) { return checkedItems(answer.text, chunk); });
    // Appended in chunk order, since the items carry no index of their own.
    cleanedItems.insert(cleanedItems.end(), std::make_move_iterator(items.begin()),
                        std::make_move_iterator(items.end()));
    report(static_cast<std::int64_t>(index) + 1);
  }

  auto turns = CleanupChunks::assemble(texts.size(), pieces,
                                       CleanupChunks::withUncleanable(pieces, std::move(cleanedItems)));
  // Must be counted before the turns are moved into the result below.
  for (const auto& turn : turns) stats.charactersAfter += characterCount(turn);
  return {{CleanedTranscript::currentVersion, rawSHA256, std::string(rawValue(model.provider)), model.model,
           std::move(turns)},
          stats};
}

SummaryAnswer summarize(std::string_view markdown, const std::optional<std::string>& language,
                        const ModelChoice& model, const ModelClient& client, std::int64_t maxOutputTokens,
                        std::stop_token cancel) {
  // Refused before anything is sent, which is why the error has no request id. A text of exactly
  // the maximum still passes.
  if (characterCount(markdown) > maxSummaryInput)
    throw ModelError::answer(model.provider, ModelError::AnswerProblem::tooLong, std::nullopt);
  const GenerateRequest request{model.model, RefineInstructions::summary(language), std::string(markdown),
                                maxOutputTokens};
  // An answer that parse cannot read is asked for once more. Nothing is counted here, unlike in
  // the cleanup.
  return askTwice(
      request, model, client, cancel, [] {},
      [](const GenerateResult& answer) { return SummaryAnswer::parse(answer.text); });
}

} // namespace velmora::RefineSteps
