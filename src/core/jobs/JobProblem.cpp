/*
 * Words the sentence for each kind of problem and gives typed access to the value a problem
 * carries. A single variant holds that value, so at most one of the four accessors returns
 * something. The description relies on the factories having paired each kind with its value.
 */
#include "core/jobs/JobProblem.h"

#include "core/archive/TitleText.h"
#include "core/record/VideoSpace.h"

#include <fmt/format.h>

namespace velmora {

std::optional<JobKind> JobProblem::runningKind() const {
  // get_if gives null when the variant holds another type, so the answer follows from the carried
  // type; kind_ is not consulted.
  if (const auto* kind = std::get_if<JobKind>(&carried_)) return *kind;
  return std::nullopt;
}

std::optional<ModelProvider> JobProblem::provider() const {
  if (const auto* provider = std::get_if<ModelProvider>(&carried_)) return *provider;
  return std::nullopt;
}

std::optional<BucketCheck> JobProblem::storageCheck() const {
  if (const auto* check = std::get_if<BucketCheck>(&carried_)) return *check;
  return std::nullopt;
}

std::optional<SummaryUnavailableReason> JobProblem::summaryReason() const {
  if (const auto* reason = std::get_if<SummaryUnavailableReason>(&carried_)) return *reason;
  return std::nullopt;
}

std::string JobProblem::description() const {
  switch (kind_) {
  case Kind::busy:
    return "Another job is running";
  case Kind::keyRejected:
    // The unchecked dereference holds because the keyRejected factory is the only maker of this
    // kind and stores a provider. storageKeyRefused and summaryUnavailable below depend on their
    // factories in the same way.
    return fmt::format("{} rejected the API key; it was not stored", sentenceName(*provider()));
  case Kind::storageKeyRefused:
    return "The access key was not stored: " + storageCheck()->description();
  case Kind::locked:
    return "Another sync is already running";
  case Kind::cancelled:
    return "Cancelled";
  case Kind::transcriptionUnavailable:
    return "Transcription is off, or no API key is stored for its provider";
  case Kind::invalidKey:
    return "That is not a valid API key";
  case Kind::keyCheckFailed:
    return "The API key could not be checked; it was not stored";
  case Kind::invalidStorageKey:
    return "That is not a valid access key ID and secret";
  case Kind::storageNotConfigured:
    return "Turn the storage on and save its settings first";
  case Kind::loginFailed:
    return "The login did not complete";
  case Kind::invalidTitle:
    return fmt::format("The name is too long (at most {} characters)", TitleText::maxCharacters);
  case Kind::notEnoughSpaceForVideo:
    // Gigabytes are decimal here: 5,000,000,000 bytes would read as 5 GB.
    return fmt::format("A video needs at least {} GB of free disk space; nothing was recorded",
                       VideoSpace::startBytes / 1'000'000'000);
  case Kind::failed:
    return "Something went wrong; see Diagnostics";
  case Kind::summaryUnavailable:
    return summaryReason()->description();
  }
  // Every declared kind returns above, so only a value outside the enum gets here; it reads like
  // failed.
  return "Something went wrong; see Diagnostics";
}

std::string_view sentenceName(ModelProvider provider) {
  switch (provider) {
  case ModelProvider::elevenlabs:
    return "ElevenLabs";
  case ModelProvider::anthropic:
    return "Anthropic";
  case ModelProvider::openai:
    return "OpenAI";
  case ModelProvider::openrouter:
    return "OpenRouter";
  case ModelProvider::local:
    return "Local";
  }
  return "Local";
}

} // namespace velmora
