#include "core/bucket/BucketPull.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/KeptCopy.h"
#include "core/archive/TitleText.h"
#include "core/bucket/BucketError.h"
#include "core/bucket/BucketFiles.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace velmora {

namespace {

// One file received into its part file, checked, not yet in place.
struct Fetched {
  BucketTransfer transfer;
  S3Download download;
  bool conflict;
};

// The part files of a step, removed unless the step placed them.
struct PartFiles {
  std::vector<std::filesystem::path> paths;
  ~PartFiles() {
    for (const auto& path : paths) ::unlink(path.c_str());
  }
};

bool isThere(const std::filesystem::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0;
}

// A local file that holds exactly the fetched bytes loses nothing when
// replaced. One that cannot be read counts as different, so it is kept.
bool holdsBytes(const std::filesystem::path& file, const std::string& sha256) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  try {
    return Digest::sha256HexOfFile(file) == sha256;
  } catch (const FileSystemError&) {
    return false;
  }
}

// A file a manifest binds by its hash. The audio must be the one named; a
// raw transcript that is not is set right by the next transcription pass.
struct Bound {
  std::string name;
  std::string sha256;
  bool required;
};

std::vector<Bound> boundFiles(const Manifest& manifest) {
  std::vector<Bound> bound;
  if (manifest.audio && BucketFiles::isSafeName(manifest.audio->file))
    bound.push_back({manifest.audio->file, manifest.audio->sha256, true});
  const auto& transcript = manifest.transcript;
  if (transcript && transcript->transcriptSHA256 && BucketFiles::isSafeName(transcript->rawFile))
    bound.push_back({transcript->rawFile, *transcript->transcriptSHA256, false});
  return bound;
}

// The local file is the version the storage holds, as last synced.
bool isInStep(const std::string& name, const std::map<std::string, LocalFile>& local,
              const BucketState::FileRecords& records, const std::map<std::string, RemoteFile>& remote) {
  const auto measured = local.find(name);
  const auto record = records.find(name);
  const auto listed = remote.find(name);
  return measured != local.end() && record != records.end() && listed != remote.end() &&
         measured->second.sha256 == record->second.sha256 && listed->second.etag == record->second.etag;
}

// Whether a file of this name is one a manifest binds by hash: the audio
// or the raw transcript.
bool isBoundKind(const std::string& name, const Manifest& manifest) {
  return BucketFiles::boundHashes(manifest).contains(name) || name == Manifest::transcriptRawFile ||
         BucketFiles::kind(name, &manifest) == BucketFiles::Kind::audio;
}

// Whether the fetched version of a bound file would replace another local
// one while `binding`, the storage's manifest, does not bind that very
// version. The same bytes replace nothing: they are placed and recorded, so
// that the manifest binding them can go up. A manifest that names the raw
// transcript without its hash (an older one) takes whatever raw transcript
// the storage holds.
bool replacesUnboundVersion(const std::string& name, const std::string& fetched,
                            const LocalRecording& recording, const std::optional<Manifest>& binding) {
  if (name == Manifest::fileName || !isThere(recording.dir / name)) return false;
  if (!isBoundKind(name, recording.manifest) && !(binding && isBoundKind(name, *binding))) return false;
  if (holdsBytes(recording.dir / name, fetched)) return false;
  if (!binding) return true;
  const auto bound = BucketFiles::boundHashes(*binding);
  if (const auto hash = bound.find(name); hash != bound.end()) return hash->second != fetched;
  const auto named = BucketFiles::names(*binding);
  return std::ranges::find(named, name) == named.end();
}

// Whether a manifest taken from the storage names a file it deleted, which
// then stays. Every transcribed manifest names the corrections file, which a
// recording may lack: that naming keeps nothing, so that corrections dropped
// with a new transcript go here too.
bool namesAgain(const Manifest& incoming, const std::string& name) {
  if (name == Manifest::transcriptEditsFile) return false;
  const auto named = BucketFiles::names(incoming);
  return std::ranges::find(named, name) != named.end();
}

// The audio the previous manifest named and the new one does not: the
// version the storage held, replaced by the new one.
void dropReplacedAudio(const LocalRecording& recording, const Manifest& incoming,
                       const std::map<std::string, LocalFile>& local,
                       const BucketState::FileRecords& records) {
  const auto& previous = recording.manifest.audio;
  if (!previous || !BucketFiles::isSafeName(previous->file)) return;
  const auto names = BucketFiles::names(incoming);
  if (std::ranges::find(names, previous->file) != names.end()) return;
  const auto measured = local.find(previous->file);
  const auto record = records.find(previous->file);
  if (measured == local.end() || record == records.end() || measured->second.sha256 != record->second.sha256)
    return;
  ::unlink((recording.dir / previous->file).c_str());
}

// The manifest was fetched beside the storage state, in the application's
// folder, which may lie on another volume than the archive (a memory card,
// a disk shared with other systems): there it is copied.
void moveManifest(const std::filesystem::path& part, const std::filesystem::path& target) {
  if (std::rename(part.c_str(), target.c_str()) == 0) return;
  if (errno != EXDEV)
    throw ArchiveError::wrap(std::make_exception_ptr(FileSystemError("rename", errno)), "rename");
  try {
    Atomic::write(readFileContents(part, FileContents::stateFileLimit), target);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "write");
  }
}

// A folder rename that no retry can make: the name is taken (the archive's
// one io failure of a rename) or the volume refuses it.
bool refusesTheName(const ArchiveError& failure) {
  if (failure.kind() == ArchiveError::Kind::io) return true;
  const auto code = failure.fileSystemError() ? failure.fileSystemError()->code() : 0;
  return code == EINVAL || code == ENAMETOOLONG || code == EEXIST || code == ENOTEMPTY;
}

} // namespace

// The stages of one pull into a recording both sides hold, over the step's
// working files: what is fetched, what of it is placed, what is deleted.
class BucketPull::Changes {
public:
  Changes(const BucketPull& pull, const BucketStep& step, const LocalRecording& recording,
          const Files& remote, const Progress& progress)
      : pull_(pull), executor_(pull.executor_), step_(step), recording_(recording), remote_(remote),
        progress_(progress), records_(recordsOf(executor_, step.id)),
        local_(BucketExecutor::localFiles(recording, records_)) {}

  BucketStepOutcome run() {
    fetchPlannedFiles();
    keepLocalVersionsWithoutRecords();
    const auto incoming = takeIncomingManifest();
    leaveUnboundVersions(incoming);
    const auto placed = placeFetched(incoming);
    deleteDerivedFiles(placed, incoming);
    if (incoming) dropReplacedAudio(placed, *incoming, local_, records_);
    return outcome_;
  }

private:
  // What becomes of a local file that differs from the fetched version.
  enum class LocalVersion { replaced, trashed };

  static BucketState::FileRecords recordsOf(const BucketExecutor& executor, const std::string& id) {
    return executor.ledger->read([&](const BucketState& state) {
      const auto found = state.recordings.find(id);
      return found == state.recordings.end() ? BucketState::FileRecords{} : found->second;
    });
  }

  void setRecord(const std::string& name, const std::optional<BucketState::FileRecord>& record) const {
    executor_.ledger->record(step_.id, name, record);
  }

  // Fetches, records or notes each planned file as its action says.
  void fetchPlannedFiles() {
    for (const auto& transfer : step_.transfers) {
      switch (transfer.action.kind()) {
      case BucketFileAction::Kind::compare:
        compareWithStorage(transfer);
        break;
      case BucketFileAction::Kind::download:
        if (!adoptsListedETag(transfer.name)) fetch(transfer, LocalVersion::replaced);
        break;
      case BucketFileAction::Kind::conflict:
        if (!adoptsListedETag(transfer.name)) fetch(transfer, LocalVersion::trashed);
        break;
      case BucketFileAction::Kind::deleteLocal:
        // After the manifest that no longer names it is in place.
        deletions_.push_back(transfer.name);
        break;
      case BucketFileAction::Kind::forget:
        setRecord(transfer.name, std::nullopt);
        break;
      case BucketFileAction::Kind::upload:
      case BucketFileAction::Kind::deleteObject:
        break;
      }
    }
  }

  // A file both sides hold without a record: the same hash is recorded, another
  // is a conflict.
  void compareWithStorage(const BucketTransfer& transfer) {
    const auto measured = local_.find(transfer.name);
    if (measured == local_.end()) return;
    const auto head = executor_.client.head(executor_.layout.object(step_.id, transfer.name), executor_.stop);
    if (!head) return;
    if (head->declaredSHA256 == measured->second.sha256) {
      // Recorded as the look saw it: stamps looked at again now could be
      // of a rewrite since the hash they would stand for.
      const auto& seen = measured->second;
      setRecord(transfer.name, BucketState::FileRecord{head->etag, seen.sha256, seen.size, seen.modifiedMs,
                                                       seen.settled, seen.identity});
      return;
    }
    fetch(transfer, LocalVersion::trashed);
  }

  // A record without ETag (an upload in parts the storage completed with an
  // empty one) would make the object look changed there: fetched back, or a
  // local edit taken for a conflict. When the object's head shows the version
  // recorded here, its listed ETag is adopted instead.
  bool adoptsListedETag(const std::string& name) const {
    const auto record = records_.find(name);
    const auto listed = remote_.find(name);
    if (record == records_.end() || !record->second.etag.empty() || listed == remote_.end() ||
        listed->second.etag.empty() || listed->second.size != record->second.size)
      return false;
    const auto head = executor_.client.head(executor_.layout.object(step_.id, name), executor_.stop);
    if (!head || head->etag != listed->second.etag || head->declaredSHA256 != record->second.sha256 ||
        head->size != record->second.size)
      return false;
    auto adopted = record->second;
    adopted.etag = head->etag;
    setRecord(name, adopted);
    Log::storage().info("{}: the object's ETag learnt for a file synced without one", pub(step_.id));
    return true;
  }

  // Receives the file into its part file and checks it against the hash the
  // object declares.
  void fetch(const BucketTransfer& transfer, LocalVersion differing) {
    executor_.checkCancelled();
    const auto part = recording_.dir / (transfer.name + ".part");
    parts_.paths.push_back(part);
    const auto listed = remote_.find(transfer.name);
    const auto size = listed == remote_.end() ? std::nullopt : std::optional(listed->second.size);
    auto download = executor_.get(executor_.layout.object(step_.id, transfer.name), part, size, progress_);
    BucketExecutor::checkDeclared(download);
    fetched_.push_back({transfer, std::move(download), differing == LocalVersion::trashed});
  }

  // With the record gone nothing tells which side changed: the local file
  // stays.
  void keepLocalVersionsWithoutRecords() {
    if (!executor_.recordsLost.contains(step_.id)) return;
    outcome_.conflicts += static_cast<std::int64_t>(std::erase_if(fetched_, [&](const Fetched& entry) {
      const auto file = recording_.dir / entry.transfer.name;
      const bool kept = entry.conflict && isThere(file) && !holdsBytes(file, entry.download.sha256);
      if (kept) pull_.keepLocalVersion(step_.id, recording_, entry.transfer.name, entry.download);
      return kept;
    }));
  }

  bool isFetched(const std::string& name) const {
    return std::ranges::any_of(fetched_, [&](const Fetched& entry) { return entry.transfer.name == name; });
  }

  // The storage's manifest among the fetched files, when it is this
  // recording's, with the files it binds fetched too; it goes last.
  std::optional<Manifest> takeIncomingManifest() {
    const auto manifest = std::ranges::find_if(
        fetched_, [](const Fetched& entry) { return entry.transfer.kind == BucketFiles::Kind::manifest; });
    if (manifest == fetched_.end()) return std::nullopt;
    auto incoming =
        BucketExecutor::acceptedManifest(recording_.dir / (manifest->transfer.name + ".part"), step_.id);
    bringBoundFiles(incoming);
    // Moved last, after every file it names.
    std::ranges::stable_partition(
        fetched_, [](const Fetched& entry) { return entry.transfer.kind != BucketFiles::Kind::manifest; });
    return incoming;
  }

  // The storage's manifest comes with the files it binds by hash, so that
  // the recording stays one version.
  void bringBoundFiles(const Manifest& incoming) {
    const auto bring = [&](const std::string& name) {
      fetch({name, BucketFiles::kind(name, &incoming), BucketFileAction::conflict()}, LocalVersion::trashed);
    };
    bool transcriptBrought = false;
    for (const auto& bound : boundFiles(incoming)) {
      if (!isFetched(bound.name)) {
        const auto measured = local_.find(bound.name);
        if (measured != local_.end() && measured->second.sha256 == bound.sha256) continue;
        if (!bound.required && !remote_.contains(bound.name)) continue;
        bring(bound.name);
        transcriptBrought = transcriptBrought || !bound.required;
      }
      const auto entry =
          std::ranges::find_if(fetched_, [&](const Fetched& f) { return f.transfer.name == bound.name; });
      if (bound.required && entry->download.sha256 != bound.sha256) throw BucketError::hashMismatch();
    }
    // Another transcript than the local one: what was made from it comes too.
    if (transcriptBrought)
      for (const auto& name : BucketFiles::names(incoming))
        if (remote_.contains(name) && !isFetched(name) && !isInStep(name, local_, records_, remote_))
          bring(name);
  }

  // A local file a manifest binds by hash (the audio, the raw transcript) is
  // replaced only by the version a manifest of the storage binds: the storage
  // may hold a raw transcript whose manifest never followed (that push was
  // cut short), which beside this folder's manifest would mix two versions.
  // The local file stays, and the storage's version is recorded as seen, not
  // as this file's (never settled, so the file is always hashed): the push
  // then sends the local version over it, with the manifest that binds it.
  void leaveUnboundVersions(const std::optional<Manifest>& incoming) {
    const auto binding = incoming ? incoming
                         : isInStep(std::string(Manifest::fileName), local_, records_, remote_)
                             ? std::optional(recording_.manifest)
                             : std::nullopt;
    std::erase_if(fetched_, [&](const Fetched& entry) {
      if (!replacesUnboundVersion(entry.transfer.name, entry.download.sha256, recording_, binding))
        return false;
      ::unlink((recording_.dir / (entry.transfer.name + ".part")).c_str());
      setRecord(entry.transfer.name, BucketState::FileRecord{entry.download.info.etag, entry.download.sha256,
                                                             entry.download.info.size, 0, false});
      Log::storage().info("{}: a file the storage's manifest does not bind left as it is here",
                          pub(step_.id));
      return true;
    });
  }

  // The folder takes the name of the incoming manifest just before that
  // manifest goes in, as a retitle does: a kill between the two leaves a
  // folder the next pull brings the manifest into again. The other way round
  // it would leave the old name under a manifest that no longer tells it was
  // the archive's name, which no later pass may then change. Returns the
  // recording as placed.
  LocalRecording placeFetched(const std::optional<Manifest>& incoming) {
    auto placed = recording_;
    for (const auto& entry : fetched_) {
      if (incoming && entry.transfer.kind == BucketFiles::Kind::manifest) {
        recordArrivingSummary(placed, *incoming);
        if (auto renamed = pull_.nameFolder(placed.dir, &recording_.manifest, *incoming)) {
          for (auto& path : parts_.paths) path = *renamed / path.filename();
          placed.dir = *renamed;
          outcome_.folder = renamed;
        }
      }
      const auto file = placed.dir / entry.transfer.name;
      const auto part = placed.dir / (entry.transfer.name + ".part");
      if (entry.conflict && isThere(file) && !holdsBytes(file, entry.download.sha256)) {
        pull_.replaceLosingVersion(placed, entry.transfer.name, part);
        outcome_.conflicts += 1;
        Log::storage().info("{}: conflict; the local file is in the Trash", pub(step_.id));
      } else {
        BucketExecutor::settle(part, file);
      }
      if (auto record = BucketExecutor::fetchedRecord(file, entry.download))
        setRecord(entry.transfer.name, record);
      outcome_.downloaded += 1;
    }
    parts_.paths.clear();
    return placed;
  }

  // The summary file the folder now holds as the storage does, fetched in
  // this step or an earlier one, is the one the incoming manifest's entry
  // was written for.
  void recordArrivingSummary(const LocalRecording& placed, const Manifest& incoming) const {
    if (!executor_.writtenSummaries || !incoming.summary) return;
    const auto& name = incoming.summary->file;
    const auto records = recordsOf(executor_, step_.id);
    const auto record = records.find(name);
    const auto listed = remote_.find(name);
    if (record == records.end() || listed == remote_.end() || listed->second.etag != record->second.etag ||
        !holdsBytes(placed.dir / name, record->second.sha256))
      return;
    executor_.writtenSummaries->recordArriving(step_.id, &recording_.manifest, incoming,
                                               record->second.sha256);
  }

  // The files the storage deleted, unless the manifest just placed names them
  // again.
  void deleteDerivedFiles(const LocalRecording& placed, const std::optional<Manifest>& incoming) const {
    for (const auto& name : deletions_) {
      if (incoming && namesAgain(*incoming, name)) continue;
      if (::unlink((placed.dir / name).c_str()) != 0 && errno != ENOENT)
        throw BucketError::io(FileSystemError("unlink", errno).description());
      setRecord(name, std::nullopt);
      Log::storage().info("{}: a derived file deleted in the storage", pub(step_.id));
    }
  }

  const BucketPull& pull_;
  const BucketExecutor& executor_;
  const BucketStep& step_;
  const LocalRecording& recording_;
  const Files& remote_;
  const Progress& progress_;
  const BucketState::FileRecords records_;
  const std::map<std::string, LocalFile> local_;
  BucketStepOutcome outcome_;
  std::vector<std::string> deletions_;
  std::vector<Fetched> fetched_;
  // Last, so that the part files left are removed before the rest goes.
  PartFiles parts_;
};

BucketPull::BucketPull(const BucketExecutor& executor) : executor_(executor) {}

void BucketPull::replaceLosingVersion(const LocalRecording& recording, const std::string& name,
                                      const std::filesystem::path& part) const {
  const auto file = recording.dir / name;
  if (name != Manifest::fileName) {
    executor_.moveToTrash(file);
    return BucketExecutor::settle(part, file);
  }
  // A bare ".manifest.json" in the Trash says nothing of whose it was, so it
  // goes under a name that does. The folder keeps a manifest throughout: the
  // losing one is kept under that name before the new one replaces it, and
  // what a kill leaves there the next sync moves to the Trash.
  const auto setAside = recording.dir / ArchiveLayout::setAsideManifestName(recording.dir.filename().string(),
                                                                            recording.manifest.id);
  try {
    KeptCopy::keep(file, setAside,
                   [this](const std::filesystem::path& item) { executor_.moveToTrash(item); });
  } catch (const ArchiveError&) {
    throw;
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "trash");
  }
  BucketExecutor::settle(part, file);
  executor_.moveToTrash(setAside);
}

void BucketPull::keepLocalVersion(const std::string& id, const LocalRecording& recording,
                                  const std::string& name, const S3Download& storageVersion) const {
  const auto part = recording.dir / (name + ".part");
  if (name != Manifest::fileName) {
    executor_.moveToTrash(part);
  } else {
    // Under the name that says whose manifest it is, as a losing one goes;
    // one a kill left there is a version that lost before, and goes first.
    const auto setAside = recording.dir / ArchiveLayout::setAsideManifestName(
                                              recording.dir.filename().string(), recording.manifest.id);
    struct stat left {};
    if (::lstat(setAside.c_str(), &left) == 0) executor_.moveToTrash(setAside);
    BucketExecutor::settle(part, setAside);
    executor_.moveToTrash(setAside);
  }
  executor_.ledger->record(id, name,
                           BucketState::FileRecord{storageVersion.info.etag, storageVersion.sha256,
                                                   storageVersion.info.size, 0, false});
  Log::storage().info("{}: conflict of a file whose record was lost; the "
                      "storage's version is in the Trash",
                      pub(id));
}

std::optional<std::filesystem::path> BucketPull::nameFolder(const std::filesystem::path& folder,
                                                            const Manifest* previous,
                                                            const Manifest& pulled) const {
  if (!executor_.renameFolders) return std::nullopt;
  const auto current = ArchiveLayout::suffix(folder.filename().string());
  const auto namedAfter = [&](const std::optional<std::string>& suffix) {
    return TitleText::standsFor(current, suffix);
  };
  const bool generated = current && ((previous && (namedAfter(previous->wantedFolderSuffix()) ||
                                                   namedAfter(previous->writtenFolderSuffix()))) ||
                                     namedAfter(pulled.writtenFolderSuffix()));
  try {
    auto named = executor_.archive.nameFolder(folder, pulled.displayTitle().value_or(""),
                                              generated ? current : std::nullopt);
    if (named == folder) return std::nullopt;
    Log::archive().info("{}: folder renamed to the name in use", pub(pulled.id));
    return named;
  } catch (const ArchiveError& failure) {
    // Under the pulled manifest the old name would no longer be the
    // archive's, and no later pass would change it: the manifest waits for
    // the next pull, unless the name cannot be had at all.
    if (!refusesTheName(failure)) throw;
    Log::archive().error("{}: folder keeps its name ({})", pub(pulled.id), pub(failure.description()));
    return std::nullopt;
  }
}

BucketStepOutcome BucketPull::changes(const BucketStep& step, const LocalRecording& recording,
                                      const Files& remote, const Progress& progress) const {
  return Changes(*this, step, recording, remote, progress).run();
}

BucketStepOutcome BucketPull::newRecording(const BucketStep& step, const Files& remote,
                                           const Progress& progress) const {
  const auto& temporaryDirectory = executor_.temporaryDirectory;
  const auto& layout = executor_.layout;
  std::filesystem::create_directories(temporaryDirectory);
  const TemporaryFile manifestPart(temporaryDirectory / (step.id + ".manifest.json.part"));
  const std::string manifestName(BucketFiles::hiddenNames[0]);
  const auto manifestDownload =
      executor_.client.get(layout.object(step.id, manifestName), manifestPart.path(), {}, executor_.stop);
  BucketExecutor::checkDeclared(manifestDownload);
  const auto manifest = BucketExecutor::acceptedManifest(manifestPart.path(), step.id);

  // The audio the manifest binds comes with it even when it was not listed:
  // a recording is placed whole or not at all.
  auto transfers = step.transfers;
  if (manifest.audio && std::ranges::none_of(transfers, [&](const BucketTransfer& transfer) {
        return transfer.name == manifest.audio->file;
      }))
    transfers.push_back({manifest.audio->file, BucketFiles::Kind::audio, BucketFileAction::download()});

  std::vector<std::pair<std::string, S3Download>> broughtIn;
  const auto fill = [&](const std::filesystem::path& staging) {
    for (const auto& transfer : transfers) {
      if (transfer.kind == BucketFiles::Kind::manifest) continue;
      executor_.checkCancelled();
      const auto part = staging / (transfer.name + ".part");
      const auto listed = remote.find(transfer.name);
      const auto size = listed == remote.end() ? std::nullopt : std::optional(listed->second.size);
      S3Download download;
      try {
        download = executor_.get(layout.object(step.id, transfer.name), part, size, progress);
        BucketExecutor::checkDeclared(download);
      } catch (...) {
        ::unlink(part.c_str());
        throw;
      }
      if (manifest.audio && manifest.audio->file == transfer.name &&
          manifest.audio->sha256 != download.sha256)
        throw BucketError::hashMismatch();
      if (executor_.writtenSummaries && manifest.summary && manifest.summary->file == transfer.name)
        executor_.writtenSummaries->recordArriving(step.id, nullptr, manifest, download.sha256);
      BucketExecutor::settle(part, staging / transfer.name);
      broughtIn.emplace_back(transfer.name, std::move(download));
    }
    moveManifest(manifestPart.path(), staging / manifestName);
    broughtIn.emplace_back(manifestName, manifestDownload);
  };
  // Placed under its title in the one move: a kill can leave no folder that
  // lacks its name while nothing would give it one.
  const auto folder =
      executor_.archive.createFolder(step.id, manifest.startAt, fill, executor_.renameFolders);

  for (const auto& [name, download] : broughtIn) {
    const auto record = BucketExecutor::fetchedRecord(folder / name, download);
    if (record) executor_.ledger->record(step.id, name, record);
  }
  BucketStepOutcome outcome;
  outcome.downloaded = static_cast<int>(broughtIn.size());
  outcome.folder = folder;
  Log::storage().info("{}: downloaded from the storage, {} files", pub(step.id), pub(outcome.downloaded));
  return outcome;
}

} // namespace velmora
