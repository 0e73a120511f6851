#include "core/bucket/BucketPass.h"

#include "core/bucket/BucketAccess.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/StorageFailure.h"
#include "core/foundation/Log.h"
#include "core/s3/S3Error.h"
#include "core/settings/StateStore.h"

namespace velmora {

namespace {

std::vector<std::string> safeIDs(const std::vector<std::string>& ids) {
  std::vector<std::string> safe;
  for (const auto& id : ids)
    if (BucketFiles::isSafeID(id)) safe.push_back(id);
  return safe;
}

// Failures after which the next recording would fail the same way.
bool endsTheDeletions(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const S3Error& failure) {
    if (!std::holds_alternative<S3Error::Api>(failure.kind()))
      return !std::holds_alternative<S3Error::InvalidEndpoint>(failure.kind());
    const auto kind = failure.errorClass();
    return kind == S3ErrorClass::key || kind == S3ErrorClass::noBucket || kind == S3ErrorClass::transient;
  } catch (...) {
    return false;
  }
}

} // namespace

int BucketPass::deleteRecordings(const std::vector<std::string>& ids, Timestamp at) const {
  const auto safe = safeIDs(ids);
  std::optional<Phase> opened;
  try {
    opened.emplace(begin());
    opened->ledger->changeAndSave([&](BucketState& state) {
      for (const auto& id : safe) state.pendingTombstones[id] = at;
    });
  } catch (...) {
    Log::storage().error("deletions not recorded: {}", priv(describeError(std::current_exception())));
    return 0;
  }
  auto& [ledger, executor, repair] = *opened;
  // While the key is refused nothing is asked; the next push writes them.
  if (safe.empty() || storagePauseOf(config) == StoragePause::key) return 0;
  // Tombstones go only into a folder whose marker shows it as this system's.
  try {
    std::optional<RemoteFile> marker;
    if (const auto info = client.head(layout().marker(), cancel)) marker = RemoteFile{info->etag, info->size};
    const auto checked =
        BucketAccess::ensureMarker(client, layout(), marker, BucketAccess::MissingMarker::refuse,
                                   ledger->read([](const BucketState& state) { return state.markerETag; }),
                                   config.paths.storageTemporary(), at, cancel);
    ledger->changeAndSave([&](BucketState& state) { state.markerETag = checked; });
  } catch (...) {
    Log::storage().error("deletions left for the next sync: {}",
                         pub(storageFailure(std::current_exception())));
    return 0;
  }

  int done = 0;
  for (const auto& id : safe) {
    try {
      const auto folder = layout().object(id, "");
      BucketExecutor::Files files;
      for (const auto& entry : client.listAll(folder, cancel))
        files[entry.key.substr(folder.size())] = RemoteFile{entry.etag, entry.size};
      executor.writeTombstone(id, at, files);
      if (!ledger->read([&](const BucketState& state) { return state.pendingTombstones.contains(id); }))
        done += 1;
    } catch (...) {
      const auto error = std::current_exception();
      Log::storage().error("{}: deletion left for the next sync: {}", pub(id), pub(storageFailure(error)));
      if (endsTheDeletions(error)) break;
    }
  }
  ledger->flush();
  return done;
}

void BucketPass::recordDeletions(const std::vector<std::string>& ids, Timestamp at, const Config& config) {
  // Also while the copy is off: the deletion travels once it is on again,
  // and the records of the recording are no sign that it was deleted elsewhere.
  if (!config.storage().namesAPlace()) return;
  const auto safe = safeIDs(ids);
  if (safe.empty()) return;
  const BucketStateStore store(config.paths.storageState());
  // While the copy is off the settings may name a place changed since, to
  // which neither the deleted recordings nor the records belong: they join
  // the records of the place the state was made for.
  const auto stored = config.storage().isConfigured() ? std::nullopt : store.storedPlace();
  store.update(stored.value_or(config.storagePlace()), [&](BucketState& state) {
    for (const auto& id : safe) state.pendingTombstones[id] = at;
  });
}

} // namespace velmora
