/*
 * Both the Markdown and the turn list go through current(), which keeps a side layer only if that
 * layer accepts the raw transcript's hash and turn count. What remains is handed to the transcript
 * model, which does the rendering. A caller with just the raw bytes and a folder gets the hash
 * computed and the side files loaded first.
 */
#include "core/transcribe/TranscriptRendering.h"

#include "core/foundation/Digest.h"

namespace velmora::TranscriptRendering {

namespace {

// What the transcript model gets of the layers that apply.
struct Layers {
  Transcript::Names localNames;
  // Stays unset, rather than becoming an empty list, when no cleaned text applies.
  std::optional<std::vector<std::string>> cleaned;
  Transcript::Edits corrections;
};

Layers current(const TranscriptResponse& response, std::string_view rawSHA256,
               const std::optional<CleanedTranscript>& cleaned, const std::optional<TranscriptEdits>& edits) {
  // Counted from the response alone, because each side file is matched against the raw transcript
  // and not against the other layer.
  const auto baseTurns = Transcript::baseTurns(response).size();
  Layers layers;
  if (cleaned && cleaned->applies(rawSHA256, baseTurns)) layers.cleaned = cleaned->turns;
  // Judged apart from the cleaned text, so either layer can drop out while the other stays.
  if (edits && edits->applies(rawSHA256, baseTurns)) {
    layers.localNames = edits->speakerNames;
    layers.corrections = edits->corrections();
  }
  return layers;
}

} // namespace

std::string sha256(std::string_view bytes) { return Digest::sha256Hex(bytes); }

// The response must be the one decoded from raw, since the hash comes from one and the turn count
// from the other.
Transcript::Rendered render(std::string_view raw, const TranscriptResponse& response,
                            const std::filesystem::path& dir, const Transcript::Names& names) {
  return render(response, sha256(raw), CleanedTranscript::load(dir), TranscriptEdits::load(dir), names);
}

Transcript::Rendered render(const TranscriptResponse& response, std::string_view rawSHA256,
                            const std::optional<CleanedTranscript>& cleaned,
                            const std::optional<TranscriptEdits>& edits, const Transcript::Names& names) {
  const auto layers = current(response, rawSHA256, cleaned, edits);
  return Transcript::render(response, names, layers.localNames, layers.cleaned, layers.corrections);
}

std::vector<Transcript::Turn> turns(const TranscriptResponse& response, std::string_view rawSHA256,
                                    const std::optional<CleanedTranscript>& cleaned,
                                    const std::optional<TranscriptEdits>& edits,
                                    const Transcript::Names& names) {
  const auto layers = current(response, rawSHA256, cleaned, edits);
  return Transcript::turns(response, names, layers.localNames, layers.cleaned, layers.corrections);
}

} // namespace velmora::TranscriptRendering
