#include "core/bucket/BucketExecutor.h"

#include "core/foundation/Log.h"
#include "core/s3/S3Error.h"

namespace velmora {

namespace {

bool isChangedMeanwhile(const S3Error& error) {
  return std::holds_alternative<S3Error::Api>(error.kind()) && error.errorClass() == S3Error::Class::changed;
}

void logChangedMeanwhile(const std::string& id) {
  Log::storage().info("{}: written by another device meanwhile; left for the next sync", pub(id));
}

} // namespace

BucketStepOutcome BucketExecutor::push(const BucketStep& step, const LocalRecording& recording,
                                       const Files& remote, bool earlierIncomplete,
                                       const Progress& progress) const {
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
      const auto measured = measuredRecord(file, {}, {});
      if (!measured) {
        complete = false;
        continue;
      }
      const auto key = layout.object(step.id, transfer.name);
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
              if (progress) progress({sent, measured->size});
            },
            stop);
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
      ledger->change(false, [&](BucketState& state) {
        state.record(
            step.id, transfer.name,
            BucketState::FileRecord{upload->etag, upload->sha256, measured->size, measured->modifiedMs});
      });
      outcome.uploaded += 1;
      if (transfer.kind == BucketFiles::Kind::manifest) outcome.manifestUploaded = true;
    } else if (action.kind() == BucketFileAction::Kind::deleteObject) {
      // Conditional on the version the listing showed, so that an object
      // another device rewrote meanwhile is not lost.
      const auto listed = remote.find(transfer.name);
      const auto etag = listed == remote.end() ? std::nullopt : std::optional(listed->second.etag);
      const auto key = layout.object(step.id, transfer.name);
      try {
        try {
          client.deleteObject(key, etag, stop);
        } catch (const S3Error& error) {
          if (!etag || !error.refusesCondition()) throw;
          client.deleteObject(key, std::nullopt, stop);
        }
      } catch (const S3Error& error) {
        if (!isChangedMeanwhile(error)) throw;
        outcome.changedMeanwhile += 1;
        logChangedMeanwhile(step.id);
        complete = false;
        continue;
      }
      ledger->change(false, [&](BucketState& state) { state.record(step.id, transfer.name, std::nullopt); });
      Log::storage().info("{}: a derived file deleted here; its object too", pub(step.id));
    }
  }
  outcome.incomplete = !complete;
  return outcome;
}

void BucketExecutor::closeUpload(const std::string& id, const std::string& name) const {
  ledger->change(true, [&](BucketState& state) {
    std::erase_if(state.uploads, [&](const auto& open) { return open.id == id && open.file == name; });
  });
}

} // namespace velmora
