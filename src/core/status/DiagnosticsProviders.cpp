// The diagnostics of the transcription engine, the on-device speech model
// and the language-model providers.
#include "core/status/Diagnostics.h"

#include "core/models/ModelKeyStore.h"
#include "core/settings/StateStore.h"
#include "core/speech/SpeechModelFolder.h"
#include "core/speech/SpeechModelStatus.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::Diagnostics {

namespace {

using Kind = DiagnosticCheck::Kind;

// Returns a std::string so that callers can join it to literals with +.
std::string nameOf(ModelProvider provider) { return std::string(displayName(provider)); }

// A rejected key or a failed call gives one bad line and no balance line; a balance gives two
// lines, since reading it also proves that the key works.
std::vector<DiagnosticCheck> elevenLabsLines(const ElevenLabsProbeResult& result, double lowCreditHours) {
  switch (result.kind) {
  case ElevenLabsProbeResult::Kind::keyRejected:
    return {{Kind::elevenLabsAPI, false, "ElevenLabs rejected the API key"}};
  case ElevenLabsProbeResult::Kind::failed:
    return {{Kind::elevenLabsAPI, false, "ElevenLabs could not be reached"}};
  case ElevenLabsProbeResult::Kind::balance:
    break;
  }
  // Only the balance kind gets this far, and that kind carries a value; the other two have
  // returned above.
  const auto& balance = *result.balance;
  // With 1.5 hours left and a limit of 2 the text reads "About 1.5 hours of transcription left
  // (warning below 2.0)" and the line is bad. Exactly 2 hours is still good.
  auto message = fmt::format("About {:.1f} hours of transcription left (warning below {:.1f})", balance.hours,
                             lowCreditHours);
  // Unknown usage only adds to the text; the verdict still follows from the hours.
  if (!balance.usageKnown) message += "; usage data unavailable";
  return {{Kind::elevenLabsAPI, true, "ElevenLabs accepts the key"},
          {Kind::elevenLabsBalance, balance.hours >= lowCreditHours, std::move(message)}};
}

// Finds the key first and probes only when there is one. Both early returns leave out the pause as
// well, so their one line is all the user sees.
std::vector<DiagnosticCheck> elevenLabsChecks(const Config& config, const DiagnosticsProbes& probes,
                                              bool paused) {
  std::vector<DiagnosticCheck> checks;
  // The environment's key wins: when it is set, the key file is not opened here.
  auto key = config.elevenLabsEnvKey;
  if (key) {
    checks.emplace_back(Kind::elevenLabsKey, true,
                        "API key from the ELEVEN_LABS_API_KEY environment variable");
  } else {
    try {
      key = ModelKeyStore(config).loadFile(ModelProvider::elevenlabs);
    } catch (...) {
      return {{Kind::elevenLabsKey, false, "The ElevenLabs key file cannot be read"}};
    }
    // A missing key is a good line, because running without transcription is a valid set-up; only
    // an unreadable file is a fault.
    if (!key)
      return {
          {Kind::elevenLabsKey, true, "No ElevenLabs API key; transcription is off until one is entered"}};
    checks.emplace_back(Kind::elevenLabsKey, true, "API key stored");
  }
  for (auto& line : elevenLabsLines(probes.elevenLabs(*key), config.transcription().lowCreditHours))
    checks.push_back(std::move(line));
  // The pause comes last and does not stop the probe, so key and balance are reported while
  // transcription is paused.
  if (paused) checks.emplace_back(Kind::transcription, false, "Transcription is paused");
  return checks;
}

// A hosted engine other than ElevenLabs: its key is probed with the model
// providers, not here.
DiagnosticCheck hostedEngineCheck(const Config& config, ModelProvider engine) {
  const auto name = nameOf(engine);
  try {
    // Only whether a key is there counts; its value is dropped.
    if (ModelKeyStore(config).loadFile(engine))
      return {Kind::transcription, true, "Transcription with " + name};
  } catch (...) {
    return {Kind::transcription, false, "The " + name + " key file cannot be read"};
  }
  return {Kind::transcription, true, "No " + name + " API key; transcription is off until one is entered"};
}

// One chosen model to look for in its provider's list.
struct Role {
  // Begins the line's text, as in "Cleanup model is in ...". The view points at string literals,
  // so it stays valid however the Role is copied.
  std::string_view name;
  Kind kind;
  ModelChoice choice;
  // Decides which of the provider's lists is searched: one provider can have a speech list and a
  // text list.
  ModelCapability capability;
};

// The state of one run of the model checks: the keys found, the providers
// whose key file cannot be read, and the lists fetched.
class ModelCheckRun {
public:
  // Keeps references only, so both arguments must outlive the object.
  ModelCheckRun(const Config& config, const DiagnosticsProbes& probes) : config_(config), probes_(probes) {}

  // Keys go first, because roles() and checkRole() rely on what that step recorded in keys_ and
  // unreadable_. The lines are moved out at the end, so an object serves for one call.
  std::vector<DiagnosticCheck> lines() {
    checkProviderKeys();
    for (const auto& role : roles()) checkRole(role);
    return std::move(checks_);
  }

private:
  void checkProviderKeys() {
    for (const auto provider : modelProvidersOffering(ModelCapability::text)) {
      // A provider that works without a key gets no key line here.
      if (!needsKey(provider)) continue;
      const auto key = readKeyFile(provider);
      // Asked before the key, since readKeyFile returns nothing both for a missing file's key and
      // for an unreadable file. Only the unreadable case gets a line; a provider without a key is
      // passed over in silence.
      if (unreadable_.contains(provider)) {
        checks_.emplace_back(Kind::modelKey, false, "The " + nameOf(provider) + " key file cannot be read",
                             provider);
      } else if (key) {
        checks_.push_back(keyLine(provider, probes_.modelKey(provider, *key)));
      }
    }
  }

  // The key in the provider's file, also recorded; a file that cannot be
  // read puts the provider among the unreadable ones.
  std::optional<APIKey> readKeyFile(ModelProvider provider) {
    try {
      auto key = ModelKeyStore(config_).loadFile(provider);
      if (key) keys_.insert_or_assign(provider, *key);
      return key;
    } catch (...) {
      unreadable_.insert(provider);
      return std::nullopt;
    }
  }

  // Accepted is the one good outcome. A failed probe is worded as a provider out of reach, so that
  // the user does not replace a key that may be fine.
  static DiagnosticCheck keyLine(ModelProvider provider, ModelKeyProbeResult result) {
    const auto name = nameOf(provider);
    switch (result) {
    case ModelKeyProbeResult::accepted:
      return {Kind::modelKey, true, name + " API key accepted", provider};
    case ModelKeyProbeResult::keyRejected:
      return {Kind::modelKey, false, name + " rejected the API key", provider};
    case ModelKeyProbeResult::failed:
      break;
    }
    return {Kind::modelKey, false, name + " could not be reached", provider};
  }

  // The chosen models, in order. An engine whose key is simply missing
  // has nothing to check.
  std::vector<Role> roles() {
    std::vector<Role> roles;
    const auto& transcription = config_.transcription();
    if (transcription.enabled) {
      const auto engine = transcription.engine;
      // The engine need not offer text models, so its key may not have been looked for yet. A
      // provider already found or already known as unreadable is not read again.
      if (needsKey(engine) && !keys_.contains(engine) && !unreadable_.contains(engine)) {
        // Same precedence as in elevenLabsChecks: the environment's key is taken without opening
        // the file.
        if (engine == ModelProvider::elevenlabs && config_.elevenLabsEnvKey)
          keys_.insert_or_assign(engine, *config_.elevenLabsEnvKey);
        else
          readKeyFile(engine);
      }
      // An unreadable key file still yields a role, so that checkRole can give the reason the
      // model was not checked.
      if (!needsKey(engine) || keys_.contains(engine) || unreadable_.contains(engine)) {
        // The local and the hosted engines keep their model choice in separate settings.
        const auto& model = engine == ModelProvider::local ? transcription.localModel : transcription.model;
        roles.push_back(
            {"Speech-to-text", Kind::speechToTextModel, {engine, model}, ModelCapability::speech});
      }
    }
    // Cleanup and summary are added without looking at keys. If their provider needs a key and has
    // none, checkRole reports a bad line, unlike for the transcription engine.
    const auto& processing = config_.processing();
    if (processing.enabled) {
      if (processing.cleanupModel)
        roles.push_back({"Cleanup", Kind::cleanupModel, *processing.cleanupModel, ModelCapability::text});
      if (processing.summaryModel)
        roles.push_back({"Summary", Kind::summaryModel, *processing.summaryModel, ModelCapability::text});
    }
    return roles;
  }

  void checkRole(const Role& role) {
    const auto provider = role.choice.provider;
    const auto name = nameOf(provider);
    const auto roleName = std::string(role.name);
    // Stays empty for a provider that needs no key, and is passed on like that.
    std::optional<APIKey> key;
    if (needsKey(provider)) {
      const auto found = keys_.find(provider);
      // Returns before any list is asked for, so a missing key costs no request.
      if (found == keys_.end()) {
        const auto reason = unreadable_.contains(provider) ? "the " + name + " key file cannot be read"
                                                           : "no " + name + " API key is stored";
        checks_.emplace_back(role.kind, false, roleName + " model not checked: " + reason);
        return;
      }
      key = found->second;
    }
    // May add the local server's line to checks_, which therefore stands before the line of the
    // role that caused the fetch.
    const auto& list = modelList(provider, role.capability, key);
    // Without a list there is no telling whether the model exists, so the text says "not checked"
    // rather than "not in".
    if (list.kind != ModelListProbeResult::Kind::loaded) {
      checks_.emplace_back(role.kind, false,
                           roleName + " model not checked: " + name + "'s list could not be loaded");
      return;
    }
    // The ID must match exactly, including case. An empty list that loaded well gives false, so
    // the model is reported as not in it.
    const bool listed =
        std::ranges::any_of(list.models, [&](const ModelInfo& info) { return info.id == role.choice.model; });
    checks_.emplace_back(role.kind, listed,
                         roleName + " model is " + (listed ? "" : "not ") + "in " + name + "'s list");
  }

  // Each list is fetched once; the first fetch of the local server's text
  // models also says whether the server answers.
  const ModelListProbeResult& modelList(ModelProvider provider, ModelCapability capability,
                                        const std::optional<APIKey>& key) {
    // The API key is not part of the lookup, as a run holds at most one per provider. If cleanup
    // and summary use the same provider, the second role finds the first one's list; speech has an
    // entry of its own.
    const auto cached = lists_.find({provider, capability});
    if (cached != lists_.end()) return cached->second;
    // Failed results are stored too, so a server that is down is not asked again for the same
    // list. A std::map keeps its elements in place, so the returned reference survives later
    // insertions.
    const auto& list =
        lists_.emplace(std::pair(provider, capability), probes_.modelList(provider, capability, key))
            .first->second;
    // Tied to the text list, so that a run which also fetches the local speech list does not
    // report the server twice.
    if (provider == ModelProvider::local && capability == ModelCapability::text)
      checks_.push_back(serverLine(list, config_.modelServerAddress(ModelProvider::local)));
    return list;
  }

  static DiagnosticCheck serverLine(const ModelListProbeResult& list, const std::string& address) {
    switch (list.kind) {
    case ModelListProbeResult::Kind::loaded:
      return {Kind::modelServer, true, "The local model server answers (" + address + ")",
              ModelProvider::local};
    case ModelListProbeResult::Kind::notRunning:
      return {Kind::modelServer, false, "The local model server is not running (" + address + ")",
              ModelProvider::local};
    case ModelListProbeResult::Kind::failed:
      break;
    }
    return {Kind::modelServer, false,
            "The local model server answered, but not with its models (" + address + ")",
            ModelProvider::local};
  }

  // The members below fill up in the course of one run: keys_ and unreadable_ before the first
  // role is checked, lists_ while the roles are checked, and checks_ throughout, in the order the
  // lines are shown.
  const Config& config_;
  const DiagnosticsProbes& probes_;
  std::map<ModelProvider, APIKey> keys_;
  std::set<ModelProvider> unreadable_;
  std::map<std::pair<ModelProvider, ModelCapability>, ModelListProbeResult> lists_;
  std::vector<DiagnosticCheck> checks_;
};

} // namespace

// The order of the tests decides what is shown: turned off, then the local engine, then the pause
// and the hosted engines.
std::vector<DiagnosticCheck> transcriptionChecks(const Config& config, const DiagnosticsProbes& probes,
                                                 bool speechEngineBusy) {
  const auto& transcription = config.transcription();
  if (!transcription.enabled) return {{Kind::elevenLabsKey, true, "Transcription is turned off"}};
  // Returns before the state file is read, so a recorded pause does not show for the local engine.
  if (transcription.engine == ModelProvider::local) return speechChecks(config, probes, speechEngineBusy);
  // Read only: an unreadable state file counts as no pause and stays where it is.
  const bool paused = StateStore(config.paths.state()).peek().transcription.paused.has_value();
  if (transcription.engine == ModelProvider::elevenlabs) return elevenLabsChecks(config, probes, paused);
  // For a hosted engine other than ElevenLabs the pause replaces the key's line, whereas
  // elevenLabsChecks adds it to the others.
  if (paused) return {{Kind::transcription, false, "Transcription is paused"}};
  return {hostedEngineCheck(config, transcription.engine)};
}

// Looks at the files first and tries to load only a model that is ready, so missing files give one
// bad line instead of two.
std::vector<DiagnosticCheck> speechChecks(const Config& config, const DiagnosticsProbes& probes, bool busy) {
  const auto& modelID = config.transcription().localModel;
  const auto status = SpeechModelStatus::read(modelID, SpeechModelFolder(config.paths.models()));
  const bool ready = status.state.kind == SpeechModelFiles::State::Kind::ready;
  std::vector<DiagnosticCheck> checks{
      {Kind::speechModel, ready, "Speech model " + modelID + ": " + status.text()}};
  if (!ready) return checks;
  // A running job makes this a good line: not having looked is no fault. The probe is not called
  // at all in that case.
  if (busy)
    checks.emplace_back(Kind::speechEngine, true,
                        "Not checked whether the speech model loads: a job is running");
  else if (probes.speechEngine(modelID))
    checks.emplace_back(Kind::speechEngine, true, "The speech model loads");
  else
    checks.emplace_back(Kind::speechEngine, false, "The speech model cannot be loaded");
  return checks;
}

// Each call makes a run of its own, so keys and lists are read anew and nothing cached outlives
// the call.
std::vector<DiagnosticCheck> modelChecks(const Config& config, const DiagnosticsProbes& probes) {
  return ModelCheckRun(config, probes).lines();
}

} // namespace velmora::Diagnostics
