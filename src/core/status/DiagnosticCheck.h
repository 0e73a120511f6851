#pragma once

#include "core/settings/ModelProvider.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// One line of the diagnostics list: which check it is, whether it leaves
// nothing to fix, and the sentence shown (without a final full stop).
struct DiagnosticCheck {
  // The raw value of each kind is its name.
  enum class Kind {
    settings,
    session,
    plaudReachable,
    archiveWritable,
    archiveLocation,
    // Folders that hold a recording another folder holds.
    archiveFolders,
    callbackPort,
    elevenLabsKey,
    elevenLabsAPI,
    elevenLabsBalance,
    transcription,
    speechModel,
    speechEngine,
    modelKey,
    modelServer,
    cleanupModel,
    summaryModel,
    speechToTextModel,
    storageKey,
    storageReachable,
    storageWritable,
    microphone,
    systemAudio,
    screenRecording,
    notifications,
    loginItem,
  };

  // What tells two lines of one list apart: a kind occurs once, except the
  // provider-key lines, once per provider.
  struct ID {
    Kind kind;
    std::optional<ModelProvider> provider;
    bool operator==(const ID&) const = default;
  };

  Kind kind;
  bool ok;
  std::string message;
  // Only on provider-key and model-server lines.
  std::optional<ModelProvider> provider = std::nullopt;

  DiagnosticCheck(Kind kind, bool ok, std::string message,
                  std::optional<ModelProvider> provider = std::nullopt)
      : kind(kind), ok(ok), message(std::move(message)), provider(provider) {}

  ID id() const { return {kind, provider}; }

  bool operator==(const DiagnosticCheck&) const = default;
};

inline constexpr std::size_t diagnosticKindCount = 26;

// Every kind in declaration order.
extern const std::array<DiagnosticCheck::Kind, diagnosticKindCount> allDiagnosticKinds;

std::string_view rawValue(DiagnosticCheck::Kind kind);
// Exactly the names of the kinds; none for any other text.
std::optional<DiagnosticCheck::Kind> diagnosticKindFromRawValue(std::string_view text);

} // namespace velmora

template <> struct std::hash<velmora::DiagnosticCheck::ID> {
  std::size_t operator()(const velmora::DiagnosticCheck::ID& id) const noexcept {
    const auto provider = id.provider ? static_cast<std::size_t>(*id.provider) + 1 : 0;
    return static_cast<std::size_t>(id.kind) * 8 + provider;
  }
};
