/*
 * Puts a user's API key through a check with its provider before storing it, deletes stored keys,
 * and builds the clients that such checks talk through. A save goes through fixed steps: parse the
 * text, build a client, ask the provider, write the key, lift the pauses. The first step that
 * fails up to the write ends the job with its own problem, so a key that was refused or could not
 * be checked never reaches the key store. Pauses come last because they may end only once a
 * working key is on disk.
 */
#include "core/jobs/ModelKeyJobs.h"

#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/models/ModelClients.h"
#include "core/models/ModelError.h"
#include "core/models/ModelKeyStore.h"
#include "core/settings/StateStore.h"
#include "core/speech/ElevenLabsClient.h"

namespace velmora::ModelKeyJobs {

namespace {

// The problem of a failed key check, with its log line.
JobProblem checkProblem(ModelProvider provider, const std::exception_ptr& error, std::stop_token cancelled) {
  // The stop token is asked as well as the error, since a cancelled request can surface as some
  // other failure; without it a cancel would be reported as a failed check.
  if (isCancellation(error) || cancelled.stop_requested()) return JobProblem::cancelled();
  try {
    std::rethrow_exception(error);
  } catch (const ModelError& modelError) {
    // Only an API answer of class key proves the key bad. Everything else, a network failure for
    // instance, ends in keyCheckFailed, which does not blame the key.
    if (modelError.kind() == ModelError::Kind::api && modelError.errorClass() == ErrorClass::key) {
      Log::models().error("{} key rejected (code {}); not stored", pub(rawValue(provider)),
                          pub(modelError.code()));
      return JobProblem::keyRejected(provider);
    }
  } catch (...) {
  }
  Log::models().error("cannot check the {} key; not stored", pub(rawValue(provider)));
  return JobProblem::keyCheckFailed();
}

// A pause for a refused key ends with a new key; a quota pause stays.
void liftKeyPauses(ModelProvider provider, const Config& config, const JobDependencies& deps) {
  try {
    StateStore(config.paths.state(), deps.clock).update([&](AppState& state) {
      // The transcription pause names no provider, so it is lifted only when the configured engine
      // is the one whose key was saved. Processing pauses are kept per provider and are looked up
      // below.
      if (config.transcription().engine == provider && state.transcription.paused == Pause::key)
        state.transcription.resume();
      const auto paused = state.processing.paused.find(provider);
      if (paused != state.processing.paused.end() && paused->second == Pause::key)
        state.processing.resume(provider);
    });
  } catch (...) {
    // The key is already stored by now, so a failed state write is only logged and the save still
    // succeeds.
    Log::state().error("cannot write state.json: {}", priv(describeError(std::current_exception())));
  }
}

} // namespace

JobReport runSaveModelKey(ModelProvider provider, const std::string& text, const Config& config,
                          const JobDependencies& deps, std::stop_token cancelled) {
  std::optional<APIKey> key;
  try {
    key = APIKey::parse(text);
  } catch (const APIKey::ParseError&) {
    return JobReport::ofUserJob(JobKind::saveModelKey, JobProblem::invalidKey());
  }
  if (!needsKey(provider)) return JobReport::ofUserJob(JobKind::saveModelKey, JobProblem::failed());
  const auto client = providerClient(provider, config, key, deps);
  if (!client) return JobReport::ofUserJob(JobKind::saveModelKey, JobProblem::failed());

  try {
    client->checkKey(cancelled);
  } catch (...) {
    return JobReport::ofUserJob(JobKind::saveModelKey,
                                checkProblem(provider, std::current_exception(), cancelled));
  }

  try {
    // The key is engaged here, as a failed parse has already returned.
    ModelKeyStore(config).save(*key, provider);
  } catch (...) {
    Log::models().error("cannot store the {} key", pub(rawValue(provider)));
    return JobReport::ofUserJob(JobKind::saveModelKey, JobProblem::failed());
  }
  liftKeyPauses(provider, config, deps);
  Log::models().info("{} key stored", pub(rawValue(provider)));
  return JobReport::ofUserJob(JobKind::saveModelKey, std::nullopt);
}

JobReport runRemoveModelKey(ModelProvider provider, const Config& config) {
  bool removed = false;
  try {
    // The result tells whether there was a key to remove; it goes to the log only, and false still
    // reports success.
    removed = ModelKeyStore(config).remove(provider);
  } catch (...) {
    Log::models().error("cannot delete the {} key file", pub(rawValue(provider)));
    return JobReport::ofUserJob(JobKind::removeModelKey, JobProblem::failed());
  }
  Log::models().info("{} key removed: {}", pub(rawValue(provider)), pub(removed ? "true" : "false"));
  return JobReport::ofUserJob(JobKind::removeModelKey, std::nullopt);
}

std::shared_ptr<ProviderClient> providerClient(ModelProvider provider, const Config& config,
                                               const std::optional<APIKey>& key,
                                               const JobDependencies& deps) {
  if (provider != ModelProvider::elevenlabs) return ModelClients::live(provider, config, key, deps.models);
  if (!key) return nullptr;
  return std::make_shared<ElevenLabsClient>(scribeClient(config, *key, deps), deps.clock);
}

ScribeClient scribeClient(const Config& config, const APIKey& key, const JobDependencies& deps) {
  // The production client needs just the configuration and the key; over a given transport the
  // address, retry policy, sleeper and upload timeout have to be passed along here.
  if (!deps.scribe) return ScribeClient::live(config, key);
  return ScribeClient(config.modelAPIBase(ModelProvider::elevenlabs), key, deps.scribe,
                      ScribeClient::retryPolicy, Sleeper::task(), ScribeClient::defaultUploadTimeout);
}

} // namespace velmora::ModelKeyJobs
