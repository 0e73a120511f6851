#include "core/bucket/BucketExecutor.h"

#include "core/bucket/StorageFailure.h"
#include "core/foundation/Log.h"
#include "core/s3/S3Error.h"

namespace velmora {

BucketStepOutcome BucketExecutor::push(const BucketStep& step, const LocalRecording& recording,
                                       const Files& remote, bool earlierIncomplete, const Progress& progress,
                                       const Measured& measured) const {
  BucketStepOutcome outcome;
  bool complete = !earlierIncomplete;
  for (const auto& transfer : step.transfers) {
    checkCancelled();
    if (transfer.kind == BucketFiles::Kind::manifest && !complete) {
      outcome.incomplete = true;
      return outcome;
    }
    const auto& action = transfer.action;
    if (action.kind() == BucketFileAction::Kind::upload) {
      const auto file = recording.dir / transfer.name;
      const auto record = measuredRecord(file, {}, {});
      if (!record) {
        complete = false;
        continue;
      }
      const auto key = layout.object(step.id, transfer.name);
      const auto planned = measured.find(transfer.name);
      const bool unchanged = planned != measured.end() && planned->second.size == record->size &&
                             planned->second.modifiedMs == record->modifiedMs;
      // Remembered before it goes: should a kill lose the storage's answer,
      // the next sync knows the version it finds there for this one.
      if (unchanged)
        ledger->sending(
            step.id, transfer.name,
            BucketState::FileRecord{"", planned->second.sha256, record->size, record->modifiedMs});
      std::optional<S3Upload> upload;
      try {
        upload = client.put(
            key, file, contentType(transfer.name), *action.condition(),
            [&](const std::string& uploadID) {
              ledger->change(true, [&](BucketState& state) {
                state.uploads.push_back({step.id, transfer.name, uploadID});
              });
            },
            [&](std::int64_t sent) {
              if (progress) progress({sent, record->size});
            },
            stop, unchanged ? std::optional(planned->second.sha256) : std::nullopt);
      } catch (const S3Error& error) {
        closeUpload(step.id, transfer.name);
        if (!isChangedMeanwhile(error)) throw;
        outcome.changedMeanwhile += 1;
        logChangedMeanwhile(step.id);
        complete = false;
        continue;
      } catch (...) {
        closeUpload(step.id, transfer.name);
        throw;
      }
      closeUpload(step.id, transfer.name);
      ledger->record(step.id, transfer.name,
                     BucketState::FileRecord{upload->etag, upload->sha256, record->size, record->modifiedMs});
      outcome.uploaded += 1;
      if (transfer.kind == BucketFiles::Kind::manifest) outcome.manifestUploaded = true;
    } else if (action.kind() == BucketFileAction::Kind::deleteObject) {
      // Planned after the manifest that no longer names the object: when it
      // or a file before it did not go up, the storage's manifest may still
      // name the object.
      if (!complete) continue;
      // Conditional on the version the listing showed, so that an object
      // another device rewrote meanwhile is not lost.
      const auto listed = remote.find(transfer.name);
      const auto etag = listed == remote.end() ? std::nullopt : std::optional(listed->second.etag);
      if (!deleteIfUnchanged(layout.object(step.id, transfer.name), etag)) {
        outcome.changedMeanwhile += 1;
        logChangedMeanwhile(step.id);
        complete = false;
        continue;
      }
      ledger->record(step.id, transfer.name, std::nullopt);
      Log::storage().info("{}: a derived file deleted here; its object too", pub(step.id));
    }
  }
  outcome.incomplete = !complete;
  return outcome;
}

void BucketExecutor::closeUpload(const std::string& id, const std::string& name) const {
  // Written only when an upload was open: after a single request there is
  // nothing to close.
  bool wasOpen = false;
  ledger->change(false, [&](BucketState& state) {
    wasOpen = std::erase_if(state.uploads,
                            [&](const auto& open) { return open.id == id && open.file == name; }) > 0;
  });
  if (wasOpen) ledger->flush();
}

void BucketExecutor::abortLeftoverUploads() const {
  // Those open now; an upload begun meanwhile is not touched.
  const auto open = ledger->state().uploads;
  for (const auto& upload : open) {
    try {
      // Not tied to the pass's cancellation: aborts are short and free the storage of dead parts.
      client.abortMultipartUpload(layout.object(upload.id, upload.file), upload.uploadID);
    } catch (...) {
      Log::storage().error("{}: cannot abort an unfinished upload: {}", pub(upload.id),
                           pub(storageFailure(std::current_exception())));
      continue;
    }
    ledger->change(true, [&](BucketState& state) { std::erase(state.uploads, upload); });
    Log::storage().info("{}: an unfinished upload aborted", pub(upload.id));
  }
}

} // namespace velmora
