#pragma once

#include "core/settings/ModelProvider.h"
#include "core/settings/Pause.h"

#include <optional>
#include <string>

namespace velmora {

// Why a summary cannot be asked for right now, with the sentence the user reads.
struct SummaryUnavailableReason {
  enum class Kind { noKey, paused, notRunning, processingOff, noModel };

  Kind kind = Kind::processingOff;
  // noKey, paused, notRunning.
  std::optional<ModelProvider> provider = std::nullopt;
  // paused.
  std::optional<Pause> pause = std::nullopt;

  static SummaryUnavailableReason noKey(ModelProvider provider) { return {Kind::noKey, provider}; }
  static SummaryUnavailableReason paused(ModelProvider provider, Pause pause) {
    return {Kind::paused, provider, pause};
  }
  static SummaryUnavailableReason notRunning(ModelProvider provider) { return {Kind::notRunning, provider}; }
  static SummaryUnavailableReason processingOff() { return {Kind::processingOff}; }
  static SummaryUnavailableReason noModel() { return {Kind::noModel}; }

  // Without a full stop, e.g. "No OpenAI API key is stored".
  std::string description() const;

  bool operator==(const SummaryUnavailableReason&) const = default;
};

} // namespace velmora
