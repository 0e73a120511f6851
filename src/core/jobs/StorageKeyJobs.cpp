/*
 * Saves and removes the access key of the storage bucket. A save first makes sure that a storage
 * is configured and that both parts parse, then leaves checking and storing to BucketAccess and
 * translates its answer into a report. A removal works on the key store alone and needs neither
 * network nor a configured storage.
 */
#include "core/jobs/StorageKeyJobs.h"

#include "core/bucket/BucketAccess.h"
#include "core/bucket/BucketKeyStore.h"
#include "core/foundation/Log.h"
#include "core/http/CurlTransport.h"

#include <optional>

namespace velmora::StorageKeyJobs {

namespace {

// Each part trimmed of white space and line breaks, the access key ID first.
std::optional<S3Credentials> parseCredentials(const std::string& accessKeyID,
                                              const std::string& secretAccessKey) {
  // A parse error becomes an empty result, which the caller reports as an invalid key.
  try {
    return S3Credentials(accessKeyID, secretAccessKey);
  } catch (const S3Credentials::ParseError&) {
    return std::nullopt;
  }
}

} // namespace

JobReport runSaveStorageKey(const std::string& accessKeyID, const std::string& secretAccessKey,
                            const Config& config, const JobDependencies& deps, std::stop_token cancelled) {
  // Comes before parsing, so a missing storage is reported even when the key is malformed too.
  if (!config.storage().isConfigured())
    return JobReport::ofUserJob(JobKind::saveStorageKey, JobProblem::storageNotConfigured());
  const auto credentials = parseCredentials(accessKeyID, secretAccessKey);
  if (!credentials) return JobReport::ofUserJob(JobKind::saveStorageKey, JobProblem::invalidStorageKey());

  const auto transport = deps.bucket ? deps.bucket : CurlTransport::storage();
  const auto check = BucketAccess::store(*credentials, config, transport, deps.clock, cancelled);
  // Asked before the check is read, so a cancelled run is not reported as a refused key.
  if (cancelled.stop_requested())
    return JobReport::ofUserJob(JobKind::saveStorageKey, JobProblem::cancelled());
  if (check != BucketCheck::ok())
    return JobReport::ofUserJob(JobKind::saveStorageKey, JobProblem::storageKeyRefused(check));
  return JobReport::ofUserJob(JobKind::saveStorageKey, std::nullopt);
}

JobReport runRemoveStorageKey(const Config& config) {
  bool removed = false;
  try {
    // False means there was no key to remove, which is logged and still counts as success.
    removed = BucketKeyStore(config).remove();
  } catch (...) {
    Log::storage().error("cannot delete the storage key file");
    return JobReport::ofUserJob(JobKind::removeStorageKey, JobProblem::failed());
  }
  Log::storage().info("storage key removed: {}", pub(removed ? "true" : "false"));
  return JobReport::ofUserJob(JobKind::removeStorageKey, std::nullopt);
}

} // namespace velmora::StorageKeyJobs
