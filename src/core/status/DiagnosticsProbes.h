#pragma once

#include "core/bucket/BucketCheck.h"
#include "core/foundation/APIKey.h"
#include "core/foundation/Timestamp.h"
#include "core/http/Transport.h"
#include "core/plaud/TokenSet.h"
#include "core/s3/S3Credentials.h"
#include "core/settings/Config.h"
#include "core/settings/ModelCapability.h"
#include "core/settings/ModelInfo.h"
#include "core/settings/ModelProvider.h"
#include "core/speech/Balance.h"
#include "core/speech/SpeechEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class PlaudProbeResult { reachable, notAuthenticated, failed };

enum class ModelKeyProbeResult { accepted, keyRejected, failed };

// What ElevenLabs answers to a balance read with a key.
struct ElevenLabsProbeResult {
  enum class Kind { balance, keyRejected, failed };

  Kind kind;
  // Only with `balance`.
  std::optional<Balance> balance = std::nullopt;

  static ElevenLabsProbeResult of(Balance balance) { return {Kind::balance, std::move(balance)}; }
  static ElevenLabsProbeResult keyRejected() { return {Kind::keyRejected}; }
  static ElevenLabsProbeResult failed() { return {Kind::failed}; }

  bool operator==(const ElevenLabsProbeResult&) const = default;
};

// What a provider answers when asked for its models.
struct ModelListProbeResult {
  enum class Kind {
    loaded,
    // Nothing listens at the local server's address.
    notRunning,
    failed,
  };

  Kind kind;
  // The list as the client returns it; only with `loaded`.
  std::vector<ModelInfo> models = {};

  static ModelListProbeResult loaded(std::vector<ModelInfo> models) {
    return {Kind::loaded, std::move(models)};
  }
  static ModelListProbeResult notRunning() { return {Kind::notRunning}; }
  static ModelListProbeResult failed() { return {Kind::failed}; }

  bool operator==(const ModelListProbeResult&) const = default;
};

namespace Diagnostics {

// Whether the login's callback server could listen on the port: on
// 127.0.0.1, and on ::1 where the machine has it, since a browser that
// opens "localhost" may try either. Nothing stays bound after the call.
bool portIsFree(std::uint16_t port);

} // namespace Diagnostics

// Every question the diagnostics ask the outside world, each as one
// operation that never throws: each failure is folded into its result and
// its text dropped. Tests give operations of their own.
struct DiagnosticsProbes {
  // Is Plaud reachable with these tokens?
  std::function<PlaudProbeResult(const TokenSet&)> plaud;
  // Does ElevenLabs accept the key, and what is the balance?
  std::function<ElevenLabsProbeResult(const APIKey&)> elevenLabs;
  std::function<bool(std::uint16_t)> portFree = Diagnostics::portIsFree;
  // Does the provider accept the key?
  std::function<ModelKeyProbeResult(ModelProvider, const APIKey&)> modelKey;
  // The provider's models that offer the capability.
  std::function<ModelListProbeResult(ModelProvider, ModelCapability, const std::optional<APIKey>&)> modelList;
  // Can the on-device engine load the model?
  std::function<bool(const std::string&)> speechEngine;
  // Can this key use the configured bucket?
  std::function<BucketCheck(const S3Credentials&)> storage;

  // The real probes, over copies of what they are given, taken now: a later
  // change of the settings reaches only probes made later. Each call builds
  // its client anew. Without a `models` transport each model call makes a
  // long-transfer one of its own; without `speech` no model loads.
  static DiagnosticsProbes live(const Config& config, std::shared_ptr<Transport> api,
                                std::shared_ptr<Transport> elevenLabs, std::shared_ptr<Transport> models,
                                std::shared_ptr<SpeechEngine> speech, std::shared_ptr<Transport> bucket,
                                WallClock clock);
};

} // namespace velmora
