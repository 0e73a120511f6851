#include "core/bucket/BucketPass.h"

#include "core/archive/RacyClean.h"
#include "core/bucket/BucketAccess.h"
#include "core/bucket/BucketDeletions.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketInboxTransfer.h"
#include "core/bucket/BucketKeyStore.h"
#include "core/bucket/BucketNamesTransfer.h"
#include "core/bucket/BucketPassStepLoop.h"
#include "core/bucket/BucketPhaseSummary.h"
#include "core/bucket/BucketPlanner.h"
#include "core/bucket/StorageFailure.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/foundation/SideBySide.h"
#include "core/record/EditedAudio.h"
#include "core/s3/S3Error.h"
#include "core/s3/S3RangedListing.h"
#include "core/settings/StateStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace velmora {

namespace {

BucketStateStore stateStore(const Config& config) { return BucketStateStore(config.paths.storageState()); }

// A stop asked for, or the phase's time used up, between two pages of the listing.
struct ListingStopped {};

BucketPassView viewOf(const BucketPassReport& report) {
  return {report.failedIDs(), report.notPulled, report.cancelled, report.trashed};
}

// The listing's ranges, listed side by side: at most as many as the storage
// is asked at once for parts of a file, each of at least two pages of the
// keys the storage state knows, as every range costs a page that reaches
// past it.
constexpr std::size_t listingRangesAtOnce = S3Client::partsAtOnce;
constexpr std::size_t keysPerListingRange = 2'000;

// Where the listing is cut into ranges: at the recordings the storage state
// knows, so that each range holds about as many keys. A state that knows
// few or none makes one range.
std::vector<std::string> listingSplits(const BucketState& state, const BucketLayout& layout) {
  std::size_t keys = 0;
  for (const auto& [id, files] : state.recordings) keys += files.size();
  const auto ranges = std::clamp<std::size_t>(keys / keysPerListingRange, 1, listingRangesAtOnce);
  std::vector<std::string> splits;
  std::size_t index = 0;
  for (const auto& [id, files] : state.recordings) {
    const auto range = splits.size() + 1;
    if (range == ranges) break;
    // A range begins with the folder of its first recording.
    if (index++ == state.recordings.size() * range / ranges) splits.push_back(layout.object(id, ""));
  }
  return splits;
}

// Recordings measured at once: the hashes of a first sync are read side by side.
constexpr std::size_t measuredAtOnce = 4;

// The files of every local recording, measured a few recordings at a time,
// each thread with a copy of the verified files whose learning `verified`
// then keeps. Files the scan just looked at are taken as it saw them, the
// others looked at now; stamps are settled by the archive's clock before
// the first look.
std::map<std::string, BucketLocalFiles> measure(const std::map<std::string, LocalRecording>& recordings,
                                                const BucketState& state, const BucketListing& listing,
                                                VerifiedFiles& verified,
                                                const std::filesystem::path& archiveRoot,
                                                const FileLooks& scanned = {}) {
  const auto lookStarts = scanned.started ? scanned.started : RacyClean::now(archiveRoot);
  std::vector<const std::pair<const std::string, LocalRecording>*> all;
  for (const auto& entry : recordings) all.push_back(&entry);
  std::vector<BucketLocalFiles> measured(all.size());
  std::vector<VerifiedFiles> copies(std::clamp<std::size_t>(all.size(), 1, measuredAtOnce), verified);
  std::atomic<std::size_t> next = 0;
  const auto work = [&](VerifiedFiles& copy) {
    for (auto index = next++; index < all.size(); index = next++) {
      const auto& [id, recording] = *all[index];
      const auto records = state.recordings.find(id);
      const auto remote = listing.recordings.find(id);
      measured[index] = BucketLocalFiles::measure(
          recording, records == state.recordings.end() ? BucketState::FileRecords{} : records->second,
          remote == listing.recordings.end() ? std::map<std::string, RemoteFile>{} : remote->second, &copy,
          lookStarts, &scanned);
    }
  };
  runSideBySide(copies.size(), [&](std::size_t lane) { work(copies[lane]); });
  for (const auto& copy : copies) verified.learnFrom(copy);
  std::map<std::string, BucketLocalFiles> files;
  for (std::size_t index = 0; index < all.size(); ++index)
    files.emplace_hint(files.end(), all[index]->first, std::move(measured[index]));
  return files;
}

// Audio the user put in place of a recording's own is taken into its
// manifest before anything is planned, so that it travels as any edit made
// here does: sent, or a conflict whose loser goes to the Trash when the
// storage changed too. Audio that cannot be taken stays as it is, and the
// plan leaves its recording out; why is returned by recording ID.
std::map<std::string, std::string> takeEditedAudio(std::map<std::string, LocalRecording>& recordings,
                                                   std::map<std::string, BucketLocalFiles>& files,
                                                   const BucketState& state, const BucketListing& listing,
                                                   VerifiedFiles& verified,
                                                   const std::filesystem::path& archiveRoot, Timestamp now) {
  std::map<std::string, LocalRecording> taken;
  std::map<std::string, std::string> untaken;
  for (auto& [id, recording] : recordings) {
    const auto records = state.recordings.find(id);
    if (!BucketPlanner::hasEditedAudio(recording, files[id],
                                       records == state.recordings.end() ? BucketState::FileRecords{}
                                                                         : records->second))
      continue;
    try {
      recording.manifest = EditedAudio::take(recording, now);
      taken.emplace(id, recording);
      Log::storage().info("{}: audio replaced here taken into the manifest", pub(id));
    } catch (...) {
      const auto why = describeError(std::current_exception());
      Log::storage().error("{}: audio replaced here cannot be taken into the manifest ({}); the recording "
                           "is not synced until it can",
                           pub(id), pub(why));
      untaken.emplace(id, why);
    }
  }
  for (auto& [id, measured] : measure(taken, state, listing, verified, archiveRoot))
    files[id] = std::move(measured);
  return untaken;
}

// Files whose send a kill cut off before the storage's answer was recorded.
// Where the storage holds the very version sent (the object listed, with
// the hash it was sent with), that version is this computer's own: its
// record is taken, so that the local file counts as changed only if it
// changed since, never as a conflict with itself. Every send is over by now.
void adoptSent(const BucketListing& listing, BucketLedger& ledger, const S3Client& client,
               const BucketLayout& layout, const std::stop_token& stop) {
  const auto sending = ledger.read([](const BucketState& state) { return state.sending; });
  if (sending.empty()) return;
  for (const auto& [id, files] : sending) {
    const auto objects = listing.recordings.find(id);
    if (objects == listing.recordings.end()) continue;
    for (const auto& [name, sent] : files) {
      const auto listed = objects->second.find(name);
      if (listed == objects->second.end()) continue;
      const auto head = client.head(layout.object(id, name), stop);
      if (head && head->etag == listed->second.etag && head->declaredSHA256 == sent.sha256)
        ledger.record(id, name,
                      BucketState::FileRecord{head->etag, sent.sha256, sent.size, sent.modifiedMs,
                                              sent.settled, sent.identity});
    }
  }
  ledger.changeInMemory([](BucketState& state) { state.sending.clear(); });
}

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

std::optional<StoragePause> BucketPass::storagePauseOf(const Config& config) {
  return StateStore(config.paths.state()).load().storage.paused;
}

std::optional<BucketPass> BucketPass::forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                                Trash trash, const std::string& timeZone, WallClock clock) {
  if (!config.storage().isConfigured()) return std::nullopt;
  std::optional<S3Credentials> credentials;
  try {
    credentials = BucketKeyStore(config).load();
  } catch (const BucketKeyStoreError& error) {
    Log::storage().error("storage key unreadable: {}", pub(error.description()));
    return std::nullopt;
  }
  if (!credentials) {
    Log::storage().info("storage skipped: no access key stored");
    return std::nullopt;
  }
  try {
    auto client = BucketAccess::client(config, *credentials, std::move(transport), std::move(clock));
    return BucketPass(config, std::move(client), std::move(trash), timeZone);
  } catch (const S3Error&) {
    Log::storage().error("storage skipped: {}",
                         pub(std::string("the storage endpoint is not a valid address")));
    return std::nullopt;
  }
}

BucketPass::BucketPass(Config config, S3Client client, Trash trash, const std::string& timeZone)
    : config(std::move(config)), client(std::move(client)), archive(this->config.paths.archive, timeZone),
      trash(std::move(trash)), timeZone_(timeZone),
      ownScans_(std::make_shared<ArchiveScanCache>(this->config.paths.scanIndex())), scans_(ownScans_.get()) {
  archive.verifiedFilesRecord = this->config.paths.verifiedFiles();
}

BucketLayout BucketPass::layout() const { return BucketLayout(config.storage().prefix); }

BucketNamesTransfer BucketPass::speakerNames() const {
  return BucketNamesTransfer(config, client, layout(), timeZone_, cancel);
}

BucketInboxTransfer BucketPass::inbox(const BucketExecutor& executor, BucketLedger& ledger) const {
  return BucketInboxTransfer(config, executor, ledger, progress, cancel);
}

std::set<std::string> BucketPass::archivedIDs() const {
  std::set<std::string> ids;
  for (const auto& [id, recording] : scans_->scan(archive)->recordings) ids.insert(id);
  return ids;
}

BucketPass::Phase BucketPass::begin() const {
  BucketAccess::makeTemporaryDirectory(config.paths.storageTemporary());
  const auto store = stateStore(config);
  auto loaded = store.loadNotingStored(config.storagePlace());
  auto ledger = std::make_shared<BucketLedger>(std::move(loaded.state), store,
                                               loaded.asStored ? BucketLedger::Stored::asGiven
                                                               : BucketLedger::Stored::unknown);
  return over(std::move(ledger), store.repair(config.storagePlace()));
}

BucketPass::Phase BucketPass::over(std::shared_ptr<BucketLedger> ledger, BucketStateRepair repair) const {
  BucketExecutor executor{client, archive, layout(), trash, config.paths.storageTemporary(), ledger, cancel};
  executor.renameFolders = config.settings.processing.renameFolders;
  executor.writtenSummaries = WrittenSummaries(config.paths.writtenSummaries());
  return {std::move(ledger), std::move(executor), std::move(repair)};
}

std::optional<BucketPass::Phase> BucketPass::open(BucketPassReport& report,
                                                  const std::vector<std::string>& failed,
                                                  const WallClock& clock) const {
  try {
    return begin();
  } catch (...) {
    const auto error = std::current_exception();
    report.problem = BucketCheck(error);
    Log::storage().error("storage not synced: {}", describeError(error));
    save(report, failed, clock.now());
    return std::nullopt;
  }
}

std::optional<BucketPass::Phase> BucketPass::openForPush(BucketPassReport& report,
                                                         const std::vector<std::string>& failed,
                                                         const WallClock& clock) const {
  auto left = std::exchange(*leftByPull_, std::nullopt);
  if (!left || !left->ledger->store().unwrittenSince(left->files)) return open(report, failed, clock);
  BucketAccess::makeTemporaryDirectory(config.paths.storageTemporary());
  return over(std::move(left->ledger), {});
}

// What a killed sync left: temporary files of the storage state, and files of
// storage.tmp from before this phase (a diagnostics run may be using a newer one).
void BucketPass::removeLeftovers(Timestamp started) const {
  stateStore(config).removeLeftovers();
  const auto folder = config.paths.storageTemporary();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || info.st_mtim.tv_sec >= started.seconds()) continue;
    std::error_code removal;
    std::filesystem::remove_all(entry.path(), removal);
    if (!removal)
      Log::storage().info("temporary file {} of an interrupted sync removed",
                          pub(entry.path().filename().string()));
  }
}

bool BucketPass::outOfTime(Timestamp started, const WallClock& clock) const {
  const auto now = clock.now();
  const auto elapsed = std::chrono::seconds(now.seconds() - started.seconds()) +
                       std::chrono::nanoseconds(now.nanoseconds() - started.nanoseconds());
  return elapsed >= timeBudget || stop.isRequested();
}

BucketPassReport BucketPass::pull(const WallClock& clock) const {
  BucketPassReport report(BucketPhase::pull);
  leftByPull_->reset();
  const auto started = clock.now();
  BucketAccess::makeTemporaryDirectory(config.paths.storageTemporary());
  if (storagePauseOf(config) == StoragePause::key) {
    Log::storage().info("storage paused: the key was rejected; nothing asked");
    report.problem = BucketCheck::keyRejected();
    report.skipped = true;
    return report;
  }
  auto opened = open(report, {}, clock);
  if (!opened) return report;
  auto& [ledger, executor, repair] = *opened;
  removeLeftovers(started);

  BucketListing listing;
  try {
    const auto betweenPages = [&] {
      if (outOfTime(started, clock)) throw ListingStopped();
    };
    const auto splits =
        ledger->read([&](const BucketState& state) { return listingSplits(state, layout()); });
    listing = layout().read(
        S3RangedListing::listAll(client, config.storage().prefix, splits, cancel, betweenPages));
    const auto marker = BucketAccess::ensureMarker(
        client, layout(), listing.marker,
        listing.count == 0 ? BucketAccess::MissingMarker::create : BucketAccess::MissingMarker::refuse,
        ledger->read([](const BucketState& state) { return state.markerETag; }),
        config.paths.storageTemporary(), started, cancel);
    ledger->changeAndSave([&](BucketState& state) { state.markerETag = marker; });
  } catch (const ListingStopped&) {
    // Without the whole listing nothing can be planned: all of it waits.
    Log::storage().info(
        "storage: time budget used or stop asked while listing; the rest waits for the next run");
    return report;
  } catch (...) {
    const auto error = std::current_exception();
    if (isCancellation(error) || cancel.stop_requested()) {
      report.cancelled = true;
      return report;
    }
    report.problem = BucketCheck(error);
    Log::storage().error("storage listing failed: {}", pub(storageFailure(error)));
    save(report, {}, clock.now());
    return report;
  }
  report.listing = listing;
  Log::storage().info("storage listed: {} recordings, {} deletions, {} other objects",
                      pub(listing.recordings.size()), pub(listing.tombstones.size()), pub(listing.ignored));

  executor.abortLeftoverUploads();
  BucketDeletions::recordStoredTombstones(executor, listing.tombstones);
  if (repair.unnamedRecordsLost) nameLostRecordings(repair, *ledger);
  executor.recordsLost = repair.recordsLost;
  try {
    run(BucketPhase::pull, executor, *ledger, listing, started, clock, report, {});
    if (!report.cancelled && imports)
      inbox(executor, *ledger)
          .importFiles(listing, archivedIDs(), *imports, clock, [&] { return outOfTime(started, clock); }, report);
  } catch (...) {
    report.problem = BucketCheck(std::current_exception());
  }
  if (!report.problem && !report.cancelled)
    report.speakerNamesChanged = speakerNames().pullNames(listing, *ledger);
  ledger->flush();
  if (ledger->isStored()) leftByPull_->emplace(LeftByPull{ledger, ledger->store().version()});
  report.stateRepaired = repair.repairedAt.has_value();
  settleRepair(std::move(repair), report);
  save(report, report.uncopiedIDs(), clock.now());
  Log::storage().info("{}", pub(report.summaryLine()));
  return report;
}

BucketPassReport BucketPass::push(const BucketPassReport& pull, const WallClock& clock) const {
  BucketPassReport report(BucketPhase::push);
  if (!pull.listing || pull.problem || pull.cancelled) {
    report.skipped = true;
    return report;
  }
  const auto started = clock.now();
  auto opened = openForPush(report, pull.uncopiedIDs(), clock);
  if (!opened) return report;
  auto& [ledger, executor, repair] = *opened;
  auto skip = pull.notPulled;
  for (const auto& id : pull.failedIDs()) skip.insert(id);
  try {
    run(BucketPhase::push, executor, *ledger, *pull.listing, started, clock, report, skip);
  } catch (...) {
    report.problem = BucketCheck(std::current_exception());
  }
  if (!report.problem && !report.cancelled) {
    speakerNames().pushNames(*pull.listing, *ledger);
    inbox(executor, *ledger).deleteFiles(*pull.listing, report);
    // Once a pass that went through: what a run killed before it recorded an upload left open.
    if (report.waiting == 0) executor.abortUnrecordedUploads(clock.now());
  }
  ledger->flush();
  auto failed = pull.uncopiedIDs();
  for (const auto& id : report.uncopiedIDs())
    if (std::find(failed.begin(), failed.end(), id) == failed.end()) failed.push_back(id);
  save(report, failed, clock.now());
  Log::storage().info("{}", pub(report.summaryLine()));
  return report;
}

BucketPass::Planned BucketPass::plan(const BucketListing& listing, BucketLedger& ledger,
                                     const BucketDeletions& deletions, Timestamp now) const {
  adoptSent(listing, ledger, client, layout(), cancel);
  FileLooks looks;
  auto recordings = scans_->scanned(archive, std::chrono::steady_clock::now(), &looks).scan->recordings;
  // A move to the Trash whose end a kill or a failed write cut off: the
  // recording is gone from the archive, so the move was made.
  ledger.changeInMemory([&](BucketState& current) {
    for (const auto& id : std::set(current.movingToTrash))
      if (!recordings.contains(id)) current.markMovedToTrash(id);
  });
  const auto deletedAt = StateStore(config.paths.state()).load().deleted;
  deletions.recordEarlierDeletions(recordings, deletedAt);
  deletions.recordEarlierMoves(recordings);
  const auto state = ledger.state();
  auto verified = archive.verifiedFiles();
  auto files = measure(recordings, state, listing, verified, archive.root(), looks);
  auto untakenAudio = takeEditedAudio(recordings, files, state, listing, verified, archive.root(), now);
  verified.save();
  // A touched but unchanged file keeps its record with the new time, so it
  // is not hashed again at every sync once the time is settled.
  ledger.changeInMemory([&](BucketState& current) {
    for (const auto& [id, measured] : files)
      for (const auto& [name, file] : measured.measured) {
        auto records = current.recordings.find(id);
        if (records == current.recordings.end()) break;
        auto record = records->second.find(name);
        if (record == records->second.end() || record->second.sha256 != file.sha256) continue;
        record->second.modifiedMs = file.modifiedMs;
        record->second.settled = file.settled;
        record->second.identity = file.identity;
      }
  });
  std::set<std::string> deleted;
  for (const auto& [id, when] : deletedAt) deleted.insert(id);
  auto plan = BucketPlanner::plan(listing, recordings, files, state, deleted, config.storage().uploadVideos);
  return {std::move(plan), std::move(recordings), std::move(files), std::move(untakenAudio)};
}

void BucketPass::save(const BucketPassReport& report, const std::vector<std::string>& failed,
                      Timestamp now) const {
  try {
    StateStore(config.paths.state()).update([&](AppState& state) {
      auto& storage = state.storage;
      if (report.problem) {
        // pause() starts a new pause only for a new reason.
        if (const auto pause = report.problem->pause()) storage.pause(*pause);
      } else if (!report.cancelled) {
        if (storage.paused) storage.resume();
        storage.lastSuccessAt = now;
      }
      storage.failuresAlerted = failed;
    });
  } catch (...) {
    Log::state().error("cannot write state.json: {}", priv(describeError(std::current_exception())));
  }
}

void BucketPass::nameLostRecordings(BucketStateRepair& repair, const BucketLedger& ledger) const {
  const auto recorded = ledger.read([](const BucketState& state) {
    std::set<std::string> ids;
    for (const auto& entry : state.recordings) ids.insert(entry.first);
    return ids;
  });
  for (const auto& entry : scans_->scan(archive)->recordings)
    if (!recorded.contains(entry.first)) repair.recordsLost.insert(entry.first);
  repair.unnamedRecordsLost = false;
  try {
    stateStore(config).saveRepair(repair);
  } catch (...) {
    // The note keeps saying that records were lost: the next pull names them again.
    Log::storage().error("the recordings whose records were lost cannot be noted: {}",
                         describeError(std::current_exception()));
  }
}

void BucketPass::settleRepair(BucketStateRepair repair, const BucketPassReport& report) const {
  if (repair.isSettled()) return;
  repair.repairedAt.reset();
  // A recording whose pull went through has a record of every file it
  // settled; one that failed or waits still needs the note.
  if (!report.problem && !report.cancelled && report.waiting == 0) {
    const auto failed = report.failedIDs();
    std::erase_if(repair.recordsLost, [&](const std::string& id) {
      return !report.notPulled.contains(id) && std::ranges::find(failed, id) == failed.end();
    });
  }
  try {
    stateStore(config).saveRepair(repair);
  } catch (...) {
    Log::storage().error("the repair of the storage state cannot be noted as made up for: {}",
                         describeError(std::current_exception()));
  }
}

BucketPhases BucketPass::phases(WallClock clock, std::function<void()> namesChanged) const {
  struct Reports {
    std::optional<BucketPassReport> pull;
    std::optional<BucketPassReport> push;
  };
  const auto pass = std::make_shared<const BucketPass>(*this);
  const auto reports = std::make_shared<Reports>();
  BucketPhases phases;
  phases.pull = [pass, reports, clock, namesChanged = std::move(namesChanged)] {
    reports->pull = pass->pull(clock);
    if (reports->pull->speakerNamesChanged && namesChanged) namesChanged();
    return viewOf(*reports->pull);
  };
  phases.push = [pass, reports, clock](const BucketPassView&) {
    reports->push = pass->push(*reports->pull, clock);
    return viewOf(*reports->push);
  };
  phases.summary = [reports](const BucketPassView&, const std::optional<BucketPassView>& push) {
    const BucketPhaseSummary folded(reports->pull, push ? reports->push : std::nullopt);
    PhaseSummary summary;
    summary.counts = folded.counts;
    summary.failures = folded.failures;
    summary.incomplete = folded.incomplete;
    summary.cancelled = (folded.pull && folded.pull->cancelled) || (folded.push && folded.push->cancelled);
    return summary;
  };
  return phases;
}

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
      BucketDeletions::writeTombstone(executor, id, at, files);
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

void BucketPass::run(BucketPhase phase, const BucketExecutor& executor, BucketLedger& ledger,
                     const BucketListing& listing, Timestamp started, const WallClock& clock,
                     BucketPassReport& report, const std::set<std::string>& skip) const {
  StepLoop(*this, phase, executor, ledger, listing, started, clock, report, skip).run();
}

} // namespace velmora
