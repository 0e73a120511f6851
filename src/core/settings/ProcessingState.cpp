/*
 * Tracks which providers are paused and why, and which of those pauses have been notified. A
 * changed reason or a resume clears the notified mark, so the next pause can be notified afresh.
 */
#include "core/settings/ProcessingState.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/settings/RecordFields.h"

#include <algorithm>
#include <string>

namespace velmora {

void ProcessingState::pause(ModelProvider provider, Pause reason) {
  auto existing = paused.find(provider);
  // The same reason again keeps the mark, so a repeated pause is not notified twice.
  if (existing != paused.end() && existing->second == reason) return;
  paused[provider] = reason;
  std::erase(pauseNotified, provider);
}

void ProcessingState::resume(ModelProvider provider) {
  paused.erase(provider);
  std::erase(pauseNotified, provider);
}

void ProcessingState::markNotified(ModelProvider provider) {
  // Keeps each provider once, in the order first marked.
  if (std::find(pauseNotified.begin(), pauseNotified.end(), provider) == pauseNotified.end())
    pauseNotified.push_back(provider);
}

JsonValue toJson(const ProcessingState& state) {
  // Keyed by the providers' names, so the keys sort by name, not by case order.
  std::map<std::string, Pause> paused;
  for (const auto& [provider, reason] : state.paused) paused.emplace(rawValue(provider), reason);
  return JsonObjectBuilder().set("paused", paused).set("pause_notified", state.pauseNotified).build();
}

ProcessingState fromJson(const JsonReader& reader, JsonType<ProcessingState>) {
  ProcessingState state;
  // Read as plain text, so that an entry with an unknown provider or reason is skipped instead of
  // failing the whole state.
  std::map<std::string, std::string> paused;
  readField(reader, "paused", paused);
  for (const auto& [name, reasonText] : paused) {
    auto provider = modelProviderFromRawValue(name);
    auto reason = pauseFromRawValue(reasonText);
    if (provider && reason) state.paused[*provider] = *reason;
  }
  std::vector<std::string> notified;
  readField(reader, "pause_notified", notified);
  // Going through markNotified drops repeated names; unknown ones are skipped.
  for (const auto& name : notified)
    if (auto provider = modelProviderFromRawValue(name)) state.markNotified(*provider);
  return state;
}

} // namespace velmora
