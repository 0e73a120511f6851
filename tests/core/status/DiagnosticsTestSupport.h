/*
 * Helpers for tests of the diagnostics: scripted probes, lookups over the resulting check lines,
 * and functions that put model keys and speech model files in place. A test sets the public fields
 * of ScriptedProbes, hands probes() to the code under test and then reads calls(). The probes hold
 * a pointer to the ScriptedProbes object, so it must outlive them and stay at its address. They
 * read the fields when called, so an answer changed after probes() still counts for the next call.
 */
#pragma once

#include "StatusTestSupport.h"

#include "core/models/ModelKeyStore.h"
#include "core/speech/SpeechModelFolder.h"
#include "core/speech/SpeechModelLayout.h"
#include "core/status/Diagnostics.h"

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// GoogleTest finds this by argument-dependent lookup, which is why it stands in velmora and not in
// velmora::test.
inline void PrintTo(const DiagnosticCheck& check, std::ostream* stream) {
  *stream << rawValue(check.kind) << (check.provider ? " " + std::string(rawValue(*check.provider)) : "")
          << (check.ok ? " ok: " : " not ok: ") << check.message;
}

} // namespace velmora

namespace velmora::test {

// Probes that answer as the test scripts them and note every call as a short
// text ("plaud", "modelList local text", ...), so that a test sees which
// were asked and in which order.
class ScriptedProbes {
public:
  PlaudProbeResult plaud = PlaudProbeResult::reachable;
  ElevenLabsProbeResult elevenLabs = ElevenLabsProbeResult::of(balanceOf(10.0));
  bool portFree = true;
  // Accepted unless scripted otherwise.
  std::map<ModelProvider, ModelKeyProbeResult> modelKeys;
  // Failed unless scripted otherwise.
  std::map<std::pair<ModelProvider, ModelCapability>, ModelListProbeResult> lists;
  bool speechLoads = true;
  BucketCheck storage = BucketCheck::ok();

  static Balance balanceOf(double hours, bool usageKnown = true) {
    Balance balance;
    balance.hours = hours;
    balance.usageKnown = usageKnown;
    return balance;
  }

  DiagnosticsProbes probes() {
    return DiagnosticsProbes{
        .plaud = [this](const TokenSet&) { return note("plaud", plaud); },
        .elevenLabs = [this](const APIKey&) { return note("elevenLabs", elevenLabs); },
        .portFree = [this](std::uint16_t port) { return note("portFree " + std::to_string(port), portFree); },
        .modelKey =
            [this](ModelProvider provider, const APIKey&) {
              const auto found = modelKeys.find(provider);
              return note("modelKey " + std::string(rawValue(provider)),
                          found == modelKeys.end() ? ModelKeyProbeResult::accepted : found->second);
            },
        .modelList =
            [this](ModelProvider provider, ModelCapability capability, const std::optional<APIKey>& key) {
              const auto found = lists.find({provider, capability});
              // Only the presence of a key is noted, never its text, so a test can tell a call
              // with a key from one without.
              return note("modelList " + std::string(rawValue(provider)) + " " +
                              std::string(rawValue(capability)) + (key ? " with key" : ""),
                          found == lists.end() ? ModelListProbeResult::failed() : found->second);
            },
        .speechEngine =
            [this](const std::string& modelID) { return note("speechEngine " + modelID, speechLoads); },
        .storage = [this](const S3Credentials&) { return note("storage", storage); },
    };
  }

  // Returns a copy made under the lock, so a probe still running on another thread can append
  // meanwhile.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

private:
  // The mutex guards the list of calls and nothing else. The answer is copied into result before
  // the lock is taken, so a scripted field must not change while another thread may be calling a
  // probe.
  template <typename T> T note(std::string call, T result) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return result;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

inline std::vector<DiagnosticCheck::Kind> kindsOf(const std::vector<DiagnosticCheck>& checks) {
  std::vector<DiagnosticCheck::Kind> kinds;
  for (const auto& check : checks) kinds.push_back(check.kind);
  return kinds;
}

// The line of this kind (and provider); a test failure when there is none.
inline DiagnosticCheck lineOf(const std::vector<DiagnosticCheck>& checks, DiagnosticCheck::Kind kind,
                              std::optional<ModelProvider> provider = std::nullopt) {
  // Both parts must match: with provider left out, only a line that has no provider is found, not
  // the first of that kind.
  for (const auto& check : checks)
    if (check.kind == kind && check.provider == provider) return check;
  ADD_FAILURE() << "no line " << rawValue(kind);
  // ADD_FAILURE does not end the test, so the caller still needs a line to go on with.
  return {kind, false, "(missing)"};
}

inline void storeModelKey(const Config& config, ModelProvider provider,
                          std::string_view key = "sk-test-0123") {
  ModelKeyStore(config).save(APIKey::parse(std::string(key)), provider);
}

// A key file that exists but holds no valid key.
inline void breakModelKey(const Config& config, ModelProvider provider) {
  writeFile(*ModelKeyStore(config).url(provider), "two words\n");
}

// The on-device model's files, complete.
inline void makeReadyModel(const Config& config, const std::string& modelID) {
  const SpeechModelFolder folder(config.paths.models());
  const auto layout = SpeechModelLayout::forModel(modelID);
  // ASSERT_TRUE returns from this helper alone, which therefore has to be void; the calling test
  // runs on.
  ASSERT_TRUE(layout) << modelID;
  // The listed size 2 is the length of "ok", written below. Change one and the other has to
  // follow.
  folder.writeList(*layout, {modelID, {{"whisper/model.bin", 2}}});
  writeFile(folder.url("whisper/model.bin"), "ok");
}

} // namespace velmora::test
