/*
 * Carries out both halves of the inbox's work: a pull turns planned inbox files into recordings,
 * and a push deletes those no longer needed. importFiles plans from the listing and the ledger,
 * then runs importInbox on one object at a time, saving a refusal or an existing holder to the
 * ledger before the next. deleteFiles reads those records back: a refused file stays, and a held
 * one waits for its holder. It relies on report.pushed being filled in beforehand, since that set
 * counts recordings the listing does not show yet.
 */
#include "core/bucket/BucketInboxTransfer.h"

#include "core/audio/AudioDecodeError.h"
#include "core/bucket/BucketInbox.h"
#include "core/bucket/StorageFailure.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/JobPhase.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"
#include "core/s3/S3Error.h"
#include "core/settings/StateStore.h"

namespace velmora {

BucketInboxTransfer::BucketInboxTransfer(const Config& config, const BucketExecutor& executor,
                                         BucketLedger& ledger, ProgressReporter progress,
                                         std::stop_token cancel)
    : config_(config), executor_(executor), ledger_(ledger), progress_(std::move(progress)),
      cancel_(std::move(cancel)) {}

void BucketInboxTransfer::importFiles(const BucketListing& listing, const std::set<std::string>& archived,
                                      const ImportStore& imports, const WallClock& clock,
                                      const std::function<bool()>& outOfTime,
                                      BucketPassReport& report) const {
  // A deletion made here whose tombstone is not yet out must not be undone
  // by importing its file again.
  std::set<std::string> deleted;
  for (const auto& [id, when] : StateStore(config_.paths.state()).load().deleted) deleted.insert(id);
  // A copy: the ledger changes below do not alter the records the plan is made from.
  const auto state = ledger_.state();
  for (const auto& [id, when] : state.pendingTombstones) deleted.insert(id);

  const auto plan = BucketInbox::plan(listing, archived, state.inbox, deleted);
  // The whole map is replaced, which drops the records of objects no longer listed or listed with
  // another ETag. This comes before the early return, so it is saved even when there is nothing to
  // import.
  ledger_.changeAndSave([&](BucketState& current) {
    current.inbox = plan.records;
    current.inboxFiles = static_cast<std::int64_t>(listing.inbox.size());
  });
  // Starts from the refusals still on record; each new refusal in the loop adds one.
  report.inboxRefused = plan.refused;

  const auto count = static_cast<int>(plan.imports.size());
  if (count == 0) return;
  Log::storage().info("storage inbox: {} files to import", pub(count));
  progress_(PassProgress(JobPhase::importingFromStorage, std::nullopt, 0, count));
  for (int index = 0; index < count; ++index) {
    const auto& object = plan.imports[static_cast<std::size_t>(index)];
    if (cancel_.stop_requested()) {
      // The current file has not been started, so it waits too: stopping at index 2 of 5 adds 5 -
      // 2 = 3.
      report.cancelled = true;
      report.waiting += count - index;
      return;
    }
    if (outOfTime()) {
      Log::storage().info("storage inbox: time budget used or stop asked; the rest waits");
      report.waiting += count - index;
      return;
    }
    const auto id = object.id();
    progress_(PassProgress(JobPhase::importingFromStorage, id, index, count));
    // Captures copies, so the callback holds no reference to this turn's locals.
    const auto bytes = [progress = progress_, id, index, count](const PassProgress::Bytes& value) {
      progress(PassProgress(JobPhase::importingFromStorage, id, index, count, std::nullopt, value));
    };
    // Counts the file as finished whatever came of it, so that the last one brings the progress to
    // count of count even after failures.
    const auto ended = [&] {
      progress_(PassProgress(JobPhase::importingFromStorage, std::nullopt, index + 1, count));
    };
    try {
      const auto result = importInbox(executor_, object, imports, clock.now(), bytes);
      // No inbox record is needed here: the plan leaves out an object whose ID is among the
      // archive's recordings.
      if (const auto* stored = result.storedID()) {
        report.imported.push_back(*stored);
      } else if (const auto* holder = result.holderID()) {
        // The file's own ID belongs to no recording, so without this record the next plan would
        // download it again. The record also tells the push which recording must be safe before
        // the file may go.
        ledger_.changeAndSave([&](BucketState& current) {
          current.inbox[object.keyHash()] = {object.file.etag, std::nullopt, *holder};
        });
        Log::storage().info("{}: the inbox file is {} already", pub(id), pub(*holder));
      } else {
        const auto reason = std::string(rawValue(*result.refusal()));
        report.inboxRefused += 1;
        // Holds for this ETag only: a file replaced under the same key gets a new ETag and is
        // tried again.
        ledger_.changeAndSave([&](BucketState& current) {
          current.inbox[object.keyHash()] = {object.file.etag, reason, std::nullopt};
        });
        Log::storage().info("{}: the inbox file not imported ({}); left there", pub(id), pub(reason));
      }
    } catch (...) {
      const auto error = std::current_exception();
      ended();
      // The token is asked as well, because a stopped request may surface as some other error. The
      // interrupted file then counts as waiting, not as failed.
      if (isCancellation(error) || cancel_.stop_requested()) {
        report.cancelled = true;
        report.waiting += count - index;
        return;
      }
      // Trouble with the bucket itself would meet the remaining files too, so it ends the import.
      // Any other error costs this one file, which gets no record and so stays open to the next
      // plan.
      if (concernsTheBucket(error)) throw;
      report.inboxFailed += 1;
      Log::storage().error("{}: the inbox file not imported: {}", pub(id), pub(storageFailure(error)));
      continue;
    }
    ended();
  }
}

void BucketInboxTransfer::deleteFiles(const BucketListing& listing, BucketPassReport& report) const {
  // A recording whose tombstone this computer wrote is as done with as one pushed.
  auto done = report.pushed;
  // The written tombstones and the inbox records are taken in one read, so both belong to the same
  // state. The set must be complete before the deletions are worked out from it.
  const auto deletions = ledger_.read([&](const BucketState& state) {
    done.insert(state.tombstonesWritten.begin(), state.tombstonesWritten.end());
    return BucketInbox::deletions(listing, state.inbox, done);
  });
  for (const auto& object : deletions) {
    if (cancel_.stop_requested()) {
      report.cancelled = true;
      break;
    }
    try {
      // False covers a file already gone or replaced, neither of which counts as deleted.
      if (deleteInbox(executor_, object)) report.inboxDeleted += 1;
    } catch (...) {
      Log::storage().error("{}: the inbox file left for the next sync: {}", pub(object.id()),
                           pub(storageFailure(std::current_exception())));
    }
  }
  // Only a count for the status: the phase's end writes it.
  ledger_.changeInMemory([&](BucketState& current) {
    current.inboxFiles =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(listing.inbox.size()) - report.inboxDeleted);
  });
}

InboxImport BucketInboxTransfer::importInbox(const BucketExecutor& executor, const InboxObject& object,
                                             const ImportStore& store, Timestamp at,
                                             const BucketExecutor::Progress& progress) {
  const auto id = object.id();
  std::filesystem::create_directories(executor.temporaryDirectory);
  // Named after the recording ID, so that two inbox files never share one.
  const TemporaryFile part(executor.temporaryDirectory / (id + ".part"));
  const TemporaryFile final(executor.temporaryDirectory /
                            (id + "." + asciiLowercased(object.fileExtension())));

  // Downloads under the ".part" name and renames afterwards, so the store is only ever given a
  // completed download, under a name with the file's extension in lower case.
  const auto download =
      executor.get(executor.layout.inbox(object.key), part.path(), object.file.size, progress);
  BucketExecutor::checkDeclared(download);
  if (std::rename(part.path().c_str(), final.path().c_str()) != 0) throw FileSystemError("rename", errno);

  const auto date = object.file.lastModified;
  std::optional<ImportResult> result;
  try {
    result = store.store(final.path(), id, std::string(object.name()), date, at, executor.stop);
  } catch (const AudioDecodeError&) {
    // Returned as a refusal instead of thrown, so that importFiles records it and the same version
    // is not downloaded on every pass.
    Log::storage().info("{}: an inbox file could not be decoded", pub(id));
    return InboxImport::refused(ImportRefusal::notAudio);
  }
  if (const auto* recording = result->recording()) return InboxImport::stored(recording->manifest.id);
  const auto reason = *result->refusal();
  if (reason != ImportRefusal::alreadyInArchive) return InboxImport::refused(reason);
  // Asked while the temporary file still exists, since the lookup takes its path. When no holder
  // is found, the result is a plain refusal and the file stays in the inbox.
  if (auto holder = store.holder(final.path(), id, date, at))
    return InboxImport::alreadyThere(std::move(*holder));
  return InboxImport::refused(reason);
}

bool BucketInboxTransfer::deleteInbox(const BucketExecutor& executor, const InboxObject& object) {
  const auto key = executor.layout.inbox(object.key);
  const auto forgetRecord = [&] {
    executor.ledger->changeAndSave([&](BucketState& state) { state.inbox.erase(object.keyHash()); });
  };
  // Asks for the object's present state first, as the listing may be old by now.
  const auto current = executor.client.head(key, executor.stop);
  if (!current) {
    forgetRecord();
    return false;
  }
  // Only the version listed: a file dropped again under the same name is another file.
  if (current->etag != object.file.etag || !executor.deleteIfUnchanged(key, current->etag)) {
    Log::storage().info("{}: its inbox file was replaced; left there", pub(object.id()));
    return false;
  }
  // Only after the deletion: if the call breaks off in between, the leftover record goes when a
  // later plan no longer finds the object listed.
  forgetRecord();
  Log::storage().info("{}: its file deleted from the inbox", pub(object.id()));
  return true;
}

} // namespace velmora
