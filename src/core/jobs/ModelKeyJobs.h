#pragma once

#include "core/foundation/APIKey.h"
#include "core/jobs/JobDependencies.h"
#include "core/jobs/JobReport.h"
#include "core/models/ProviderClient.h"
#include "core/settings/Config.h"
#include "core/settings/ModelProvider.h"
#include "core/speech/ScribeClient.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

// The bodies of the jobs that save and remove a provider's API key, and the
// building of a provider's client for a key check or a model list. Each job
// ends in its report; none throws.
namespace velmora::ModelKeyJobs {

// Parses the text, has the provider check the key, and stores it only when
// accepted; a stored key lifts the pauses a refused key had set. Once the key
// is checked and stored the job succeeds, even when a cancel arrives later.
JobReport runSaveModelKey(ModelProvider provider, const std::string& text, const Config& config,
                          const JobDependencies& deps, std::stop_token cancelled);

// Deletes the provider's key file; a missing file is no failure.
JobReport runRemoveModelKey(ModelProvider provider, const Config& config);

// The provider's API client with the key; none for a hosted provider
// without a key. The local server's client needs none.
std::shared_ptr<ProviderClient> providerClient(ModelProvider provider, const Config& config,
                                               const std::optional<APIKey>& key, const JobDependencies& deps);

// The ElevenLabs client with the key: over the dependencies' transport when
// they give one, else the production client.
ScribeClient scribeClient(const Config& config, const APIKey& key, const JobDependencies& deps);

} // namespace velmora::ModelKeyJobs
