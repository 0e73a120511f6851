#pragma once

#include "core/settings/ModelProvider.h"
#include "core/settings/Pause.h"

#include <map>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The pauses of refinement, per provider.
struct ProcessingState {
  std::map<ModelProvider, Pause> paused;
  // Providers whose pause notice was posted, in the order noted, each once.
  std::vector<ModelProvider> pauseNotified;

  // A new reason replaces the pause and is notified again; the same reason changes nothing.
  void pause(ModelProvider provider, Pause reason);
  void resume(ModelProvider provider);
  void markNotified(ModelProvider provider);
  bool isEmpty() const { return paused.empty() && pauseNotified.empty(); }

  bool operator==(const ProcessingState&) const = default;
};

// Reading drops entries naming no provider or no reason, and repeated
// providers, rather than failing.
JsonValue toJson(const ProcessingState& state);
ProcessingState fromJson(const JsonReader& reader, JsonType<ProcessingState>);

} // namespace velmora
