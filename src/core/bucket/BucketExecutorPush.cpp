#include "core/bucket/BucketExecutor.h"

#include "core/bucket/BucketFiles.h"
#include "core/bucket/StorageFailure.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Error.h"
#include "core/foundation/Log.h"
#include "core/http/BodyChangedError.h"
#include "core/s3/S3Error.h"

#include <algorithm>
#include <vector>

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
      if (pushFile(step, transfer, recording, measured, progress, outcome) == FileSent::later)
        complete = false;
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

BucketExecutor::FileSent BucketExecutor::pushFile(const BucketStep& step, const BucketTransfer& transfer,
                                                  const LocalRecording& recording, const Measured& measured,
                                                  const Progress& progress,
                                                  BucketStepOutcome& outcome) const {
  const auto file = recording.dir / transfer.name;
  const auto record = sendingRecord(file);
  const auto declared = record ? declaredHash(transfer, recording, *record, measured) : std::nullopt;
  if (!declared) return FileSent::later;
  const auto key = layout.object(step.id, transfer.name);
  // The uploads in parts this put opened: each recorded until it is
  // known closed, so that one whose abort failed is aborted later.
  std::vector<BucketState::OpenUpload> opened;
  const S3Client::UploadStarted started = [&](const std::string& uploadID) {
    opened.push_back({step.id, transfer.name, uploadID});
    ledger->changeAndSave([&](BucketState& state) { state.uploads.push_back(opened.back()); });
  };
  const S3Client::Progress sent = [&](std::int64_t bytes) {
    if (progress) progress({bytes, record->size});
  };
  // Remembered before it goes: should a kill lose the storage's answer,
  // the next sync knows the version it finds there for this one.
  if (declared->sha256)
    ledger->sending(step.id, transfer.name,
                    BucketState::FileRecord{"", *declared->sha256, record->size, record->modifiedMs,
                                            record->settled, record->identity});
  std::optional<S3Upload> upload;
  try {
    upload = declared->exact ? client.putHashed(key, file, *declared->sha256, contentType(transfer.name),
                                                *transfer.action.condition(), started, sent, stop)
                             : client.put(key, file, contentType(transfer.name), *transfer.action.condition(),
                                          started, sent, stop, declared->sha256);
  } catch (const BodyChangedError&) {
    // Not the version the recording binds: a change in progress that a
    // later sync pushes once it is done.
    for (const auto& open : opened) abortUpload(open);
    return FileSent::later;
  } catch (const S3Error& error) {
    for (const auto& open : opened) abortUpload(open);
    if (!isChangedMeanwhile(error)) throw;
    upload = declared->sha256 ? ownLostUpload(key, *declared->sha256, record->size) : std::nullopt;
    if (!upload) {
      outcome.changedMeanwhile += 1;
      logChangedMeanwhile(step.id);
      return FileSent::later;
    }
    Log::storage().info("{}: the storage's answer to an upload was lost; the object is this one",
                        pub(step.id));
    opened.clear();
  } catch (...) {
    for (const auto& open : opened) abortUpload(open);
    throw;
  }
  // Sent in parts, the last one opened is the object now; any other was given up.
  const bool inParts = upload->size > client.multipart().threshold;
  for (std::size_t index = 0; index < opened.size(); ++index) {
    if (inParts && index + 1 == opened.size())
      closeUpload(opened[index]);
    else
      abortUpload(opened[index]);
  }
  ledger->record(step.id, transfer.name,
                 BucketState::FileRecord{upload->etag, upload->sha256, record->size, record->modifiedMs,
                                         record->settled, record->identity});
  outcome.uploaded += 1;
  if (transfer.kind == BucketFiles::Kind::manifest) outcome.manifestUploaded = true;
  return FileSent::asPlanned;
}

std::optional<BucketExecutor::Declared> BucketExecutor::declaredHash(const BucketTransfer& transfer,
                                                                     const LocalRecording& recording,
                                                                     const BucketState::FileRecord& now,
                                                                     const Measured& measured) {
  const auto bound = BucketFiles::boundHashes(recording.manifest);
  if (const auto hash = bound.find(transfer.name); hash != bound.end()) return Declared{hash->second, true};
  const auto planned = measured.find(transfer.name);
  if (transfer.kind == BucketFiles::Kind::manifest) {
    // It binds the versions the files above went up with, and is the
    // version the planning compared with the storage.
    if (!bindsAsRead(recording)) return std::nullopt;
    if (planned != measured.end()) return Declared{planned->second.sha256, true};
    return Declared{std::nullopt, false};
  }
  const bool unchanged = planned != measured.end() && planned->second.size == now.size &&
                         planned->second.modifiedMs == now.modifiedMs;
  return Declared{unchanged ? std::optional(planned->second.sha256) : std::nullopt, false};
}

std::optional<S3Upload> BucketExecutor::ownLostUpload(const std::string& key, const std::string& sha256,
                                                      std::int64_t size) const {
  std::optional<S3ObjectInfo> head;
  try {
    head = client.head(key, stop);
  } catch (const S3Error&) {
    // Not known to be this one: left for the next sync, as another's write.
    return std::nullopt;
  }
  if (!head || head->declaredSHA256 != sha256 || head->size != size) return std::nullopt;
  return S3Upload{head->etag, sha256, size};
}

bool BucketExecutor::bindsAsRead(const LocalRecording& recording) {
  try {
    return BucketFiles::boundHashes(Archive::readManifest(recording.dir)) ==
           BucketFiles::boundHashes(recording.manifest);
  } catch (...) {
    return false;
  }
}

void BucketExecutor::closeUpload(const BucketState::OpenUpload& upload) const {
  // A record kept by a failed write only makes a later sync abort the
  // upload again, which the storage answers as over.
  try {
    ledger->changeAndSave([&](BucketState& state) { std::erase(state.uploads, upload); });
  } catch (...) {
    Log::storage().error("{}: cannot write storage-state.json: {}", pub(upload.id),
                         describeError(std::current_exception()));
  }
}

bool BucketExecutor::abortUpload(const BucketState::OpenUpload& upload) const {
  try {
    // Not tied to the pass's cancellation: aborts are short and free the storage of dead parts.
    client.abortMultipartUpload(layout.object(upload.id, upload.file), upload.uploadID);
  } catch (...) {
    Log::storage().error("{}: cannot abort an unfinished upload: {}", pub(upload.id),
                         pub(storageFailure(std::current_exception())));
    return false;
  }
  closeUpload(upload);
  return true;
}

void BucketExecutor::abortLeftoverUploads() const {
  // Those open now; an upload begun meanwhile is not touched.
  const auto open = ledger->read([](const BucketState& state) { return state.uploads; });
  for (const auto& upload : open)
    if (abortUpload(upload)) Log::storage().info("{}: an unfinished upload aborted", pub(upload.id));
}

void BucketExecutor::abortUnrecordedUploads(Timestamp now) const {
  try {
    const auto recorded = ledger->read([](const BucketState& state) { return state.uploads; });
    int aborted = 0;
    for (const auto& upload : client.listUploads(layout.prefix() + "recordings/", stop)) {
      if (!upload.initiated || now.seconds() - upload.initiated->seconds() < unrecordedUploadAge.count() ||
          std::ranges::any_of(recorded, [&](const auto& open) { return open.uploadID == upload.uploadID; }))
        continue;
      client.abortMultipartUpload(upload.key, upload.uploadID);
      aborted += 1;
    }
    if (aborted > 0)
      Log::storage().info("storage: {} unfinished uploads that no record named aborted", pub(aborted));
  } catch (...) {
    const auto error = std::current_exception();
    if (isCancellation(error)) return;
    Log::storage().error("storage: cannot look for unfinished uploads: {}", pub(storageFailure(error)));
  }
}

} // namespace velmora
