#include "core/archive/ArchiveScanCache.h"

#include "core/archive/ManifestFiles.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>

namespace velmora {

namespace {

// None when the file cannot be read: such a file is never taken as unchanged.
std::optional<std::size_t> hashOfBytes(const std::filesystem::path& file) {
  try {
    return std::hash<std::string>{}(readFileContents(file, FileContents::smallFileLimit));
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
}

} // namespace

ArchiveScanCache::Scanned ArchiveScanCache::scanned(const Archive& archive, TimePoint askedAt,
                                                    FileLooks* looks, Reader reader) {
  return scanWith(archive, true, askedAt, looks, reader);
}

ArchiveScanCache::Scanned ArchiveScanCache::check(const Archive& archive, TimePoint askedAt, Reader reader) {
  return scanWith(archive, false, askedAt, nullptr, reader);
}

void ArchiveScanCache::watchIf(Watching watching) {
  if (watching == Watching::on) watch_.emplace();
}

// Not under the scan's lock: a look at the recordings' files need not wait for a scan under way.
std::optional<std::uint64_t> ArchiveScanCache::watchedChanges() {
  return watch_ ? watch_->changes() : std::nullopt;
}

bool ArchiveScanCache::watchVouches() {
  if (!watch_ || !watchedSince_ || !lastLookedAt_ ||
      std::chrono::steady_clock::now() - *lastLookedAt_ >= watchTrustedFor)
    return false;
  return watch_->changes() == watchedSince_;
}

// Asked before waiting for the scans of other threads: one of them that begins after this may serve.
ArchiveScanCache::Scanned ArchiveScanCache::scanWith(const Archive& archive, bool needed, TimePoint asked,
                                                     FileLooks* looks, Reader reader) {
  if (reader == Reader::shows) {
    const std::lock_guard lock(mutex_);
    adoptRoot(archive.root());
    if ((last_ || !needed) && lastKnown_ && watchVouches()) {
      if (needed) lastAsked_ = asked;
      return {last_, generation_};
    }
  }
  std::optional<ToKeep> toKeep;
  auto scanned = scanLocked(archive, needed, asked, looks, toKeep);
  // Written after the lock: other scans need not wait for the disk.
  if (toKeep) index_->save(toKeep->root, toKeep->started, toKeep->folders);
  return scanned;
}

ArchiveScanCache::Scanned ArchiveScanCache::scanLocked(const Archive& archive, bool needed,
                                                       std::chrono::steady_clock::time_point asked,
                                                       FileLooks* looks, std::optional<ToKeep>& toKeep) {
  const std::lock_guard lock(mutex_);
  adoptRoot(archive.root());
  // A scan, or a look, that began after this was asked for saw every change before.
  if (last_ && lastLookedAt_ && *lastLookedAt_ >= asked) {
    if (needed) lastAsked_ = asked;
    return {last_, generation_};
  }
  const auto lookedAt = std::chrono::steady_clock::now();
  // Before any stamp is looked at.
  auto started = RacyClean::now(root_);
  if (looks) looks->started = started;
  watchedSince_.reset();
  const auto beforeListing = watch_ ? watch_->beforeListing(archive) : std::nullopt;
  auto folders = archive.recordingFolders();
  const auto watchedFrom = watch_ ? watch_->watchedFrom(archive, folders, beforeListing) : std::nullopt;
  const bool holds = lastStillHolds(folders, started, looks);
  if (holds) {
    lastLookedAt_ = lookedAt;
    watchedSince_ = watchedFrom;
  }
  // A check that found the archive as it was asks for no scan.
  if (holds && !needed) return {last_, generation_};
  lastAsked_ = asked;
  if (holds && last_) return {last_, generation_};
  // A scan let go is made again from the index, for a reader that needs it
  // or for a new scan to take what did not change from.
  if (!last_ && lastKnown_ && readoptIndex() && holds) return {last_, generation_};
  // Built apart, so that a scan that fails leaves the last one as it was.
  Entries next;
  Archive::ManifestBytes buffer;
  auto scan = std::make_shared<const ArchiveScan>(
      archive.scan(std::move(folders), [&](const FolderPath& folder, RecordingFolderLookup& lookup) {
        return manifestOf(folder, lookup, {started, next, buffer, looks});
      }));
  entries_ = std::move(next);
  replaceLast(scan);
  lastStarted_ = std::move(started);
  lastLookedAt_ = lookedAt;
  watchedSince_ = watchedFrom;
  toKeep = whatToKeep();
  return {std::move(scan), generation_};
}

ArchiveScanCache::Scanned ArchiveScanCache::asLastSeen(const Archive& archive) {
  {
    std::unique_lock lock(seenMutex_);
    seenAdopted_.wait(lock, [this] { return !adopting_; });
    if (seenRoot_ == archive.root()) return seen_;
  }
  // Nothing read of this archive yet: its index is read here, for the first scan too.
  const std::lock_guard lock(mutex_);
  adoptRoot(archive.root());
  return {last_, generation_};
}

std::uint64_t ArchiveScanCache::manifestsRead() const {
  const std::lock_guard lock(mutex_);
  return manifestsRead_;
}

std::optional<std::chrono::steady_clock::duration>
ArchiveScanCache::releaseIfUnusedFor(std::chrono::steady_clock::duration unused) {
  const std::lock_guard lock(mutex_);
  if (!index_ || !last_) return std::nullopt;
  const auto idle = std::chrono::steady_clock::now() - lastAsked_;
  if (idle < unused) return unused - idle;
  // Kept and let go under one lock: no read of a scan in between is lost to the index.
  if (const auto toKeep = whatToKeep(true)) index_->save(toKeep->root, toKeep->started, toKeep->folders);
  last_.reset();
  publishLast();
  for (auto& [folder, entry] : entries_) entry.recording = nullptr;
  return std::nullopt;
}

bool ArchiveScanCache::settledBefore(const FileStamp& stamp, const std::optional<RacyClean>& scanStart) {
  return scanStart && scanStart->trusts(stamp);
}

ArchiveScanCache::Entry* ArchiveScanCache::unchangedEntry(const FolderPath& folder, const struct stat& status,
                                                          const std::optional<RacyClean>& scanStart) {
  const auto found = entries_.find(folder.native());
  if (found == entries_.end() || found->second.stamp != FileStamp::of(status)) return nullptr;
  auto& entry = found->second;
  if (!entry.settled) {
    if (hashOfBytes(folder / Manifest::fileName) != entry.bytesHash) return nullptr;
    // Any later change falls at least the settle time after this stamp.
    entry.settled = settledBefore(entry.stamp, scanStart);
  }
  return &entry;
}

bool ArchiveScanCache::lastStillHolds(const std::vector<FolderPath>& folders,
                                      const std::optional<RacyClean>& scanStart, FileLooks* looks) {
  // A scan with broken folders or a duplicate logs them again at every scan.
  if (!lastKnown_ || lastBroken_ || lastRecordings_ != folders.size()) return false;
  RecordingFolderLookup lookup;
  for (const auto& folder : folders) {
    const auto status = manifestStatus(folder, lookup);
    if (status && looks) looks->note(folder.native(), Manifest::fileName, *status);
    const auto* entry = status ? unchangedEntry(folder, *status, scanStart) : nullptr;
    if (!entry || !entry->holdsRecording || !audioUnchanged(folder, *entry, lookup, looks)) return false;
  }
  return true;
}

bool ArchiveScanCache::audioUnchanged(const FolderPath& folder, const Entry& entry,
                                      RecordingFolderLookup& lookup, FileLooks* looks) const {
  if (!entry.audioName) return !entry.audioFile;
  const auto audio = lookup.locate(folder, *entry.audioName);
  struct stat status {};
  if (::fstatat(audio.base, audio.path.c_str(), &status, 0) != 0) return entry.audioFile == FileStatus();
  if (looks) looks->note(folder.native(), *entry.audioName, status);
  // Stamps as old as the last scan's start may hide a change made after it.
  return entry.audioFile == FileStatus::of(status) && lastStarted_ && lastStarted_->trusts(status);
}

std::optional<struct stat> ArchiveScanCache::manifestStatus(const FolderPath& folder,
                                                            RecordingFolderLookup& lookup) {
  const auto manifest = lookup.locate(folder, Manifest::fileName);
  struct stat status {};
  if (::fstatat(manifest.base, manifest.path.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  return status;
}

void ArchiveScanCache::adoptRoot(const std::filesystem::path& root) {
  if (root == root_) return;
  {
    const std::lock_guard lock(seenMutex_);
    adopting_ = true;
  }
  forgetLast();
  root_ = root;
  adoptIndex();
  {
    const std::lock_guard lock(seenMutex_);
    adopting_ = false;
    seenRoot_ = root_;
    seen_ = {last_, generation_};
  }
  seenAdopted_.notify_all();
}

void ArchiveScanCache::publishLast() {
  const std::lock_guard lock(seenMutex_);
  seenRoot_ = root_;
  seen_ = {last_, generation_};
}

void ArchiveScanCache::forgetLast() {
  Entries().swap(entries_);
  last_.reset();
  lastKnown_ = false;
  lastStarted_.reset();
  lastLookedAt_.reset();
  watchedSince_.reset();
  publishLast();
}

void ArchiveScanCache::replaceLast(std::shared_ptr<const ArchiveScan> scan) {
  last_ = std::move(scan);
  lastKnown_ = true;
  lastRecordings_ = last_->recordings.size();
  lastBroken_ = !last_->broken.empty();
  ++generation_;
  linkEntries();
  publishLast();
}

void ArchiveScanCache::Entry::link(const LocalRecording& scanned) {
  recording = &scanned;
  holdsRecording = true;
  audioName = ManifestFiles::audioName(scanned.manifest);
  audioFile = scanned.audioFile;
}

void ArchiveScanCache::linkEntries() {
  for (const auto& [id, recording] : last_->recordings)
    if (const auto entry = entries_.find(recording.dir.native()); entry != entries_.end())
      entry->second.link(recording);
}

Archive::ReadManifest ArchiveScanCache::manifestOf(const FolderPath& folder, RecordingFolderLookup& lookup,
                                                   const Pass& pass) {
  // A folder the last scan did not read is read at once, stamped by the
  // read's own file-status call.
  if (!entries_.contains(folder.native())) return readAnew(folder, lookup, pass);
  const auto status = manifestStatus(folder, lookup);
  if (status && pass.looks) pass.looks->note(folder.native(), Manifest::fileName, *status);
  if (status)
    if (const auto* entry = unchangedEntry(folder, *status, pass.scanStart))
      if (const auto* recording = entry->recording) {
        // Linked to the new scan's recording once that scan is made.
        pass.next.emplace(
            folder.native(),
            Entry{.stamp = entry->stamp, .settled = entry->settled, .bytesHash = entry->bytesHash});
        return {recording->manifest, FileStatus::of(*status)};
      }
  return readAnew(folder, lookup, pass);
}

void ArchiveScanCache::adoptIndex() {
  if (!index_) return;
  auto kept = index_->load(root_);
  if (!kept) return;
  // Only settled stamps are kept: each tells any change since.
  entries_.reserve(kept->manifestStamps.size());
  for (const auto& [recording, stamp] : kept->manifestStamps)
    entries_.emplace(recording->dir.native(), Entry{.stamp = stamp, .settled = true});
  replaceLast(std::make_shared<const ArchiveScan>(std::move(kept->scan)));
  lastStarted_ = kept->started;
}

bool ArchiveScanCache::readoptIndex() {
  auto letGo = std::move(entries_);
  const auto generation = generation_;
  auto started = lastStarted_;
  forgetLast();
  adoptIndex();
  // The index holds the scan as it was let go when it holds every folder
  // that scan held, each as it was seen then.
  const auto asLetGo = [&](const auto& folder) {
    const auto entry = letGo.find(folder.first);
    return entry != letGo.end() && entry->second.stamp == folder.second.stamp &&
           entry->second.audioName == folder.second.audioName &&
           entry->second.audioFile == folder.second.audioFile;
  };
  if (!last_ || entries_.size() != letGo.size() || !std::all_of(entries_.begin(), entries_.end(), asLetGo))
    return false;
  generation_ = generation;
  lastStarted_ = std::move(started);
  publishLast();
  return true;
}

std::optional<ArchiveScanCache::ToKeep> ArchiveScanCache::whatToKeep(bool anyRead) {
  if (!index_ || !lastStarted_ || readSinceKept_ == 0) return std::nullopt;
  if (!anyRead && keptOnce_ && readSinceKept_ * 16 < last_->recordings.size()) return std::nullopt;
  ToKeep toKeep{root_, last_, *lastStarted_, {}};
  toKeep.folders.reserve(last_->recordings.size());
  for (const auto& [id, recording] : last_->recordings) {
    const auto entry = entries_.find(recording.dir.native());
    if (entry != entries_.end() && entry->second.settled && entry->second.recording == &recording)
      toKeep.folders.push_back({entry->second.stamp, recording});
  }
  readSinceKept_ = 0;
  keptOnce_ = true;
  return toKeep;
}

Archive::ReadManifest ArchiveScanCache::readAnew(const FolderPath& folder, RecordingFolderLookup& lookup,
                                                 const Pass& pass) {
  ++manifestsRead_;
  Archive::readManifestBytes(folder, lookup, pass.buffer);
  auto read = Archive::decodeManifestFile(pass.buffer);
  // A broken manifest, read again at every scan, gives the index nothing to keep.
  ++readSinceKept_;
  Entry entry;
  // The stamp and the bytes are of the same open file: a change while it
  // was read gives it another stamp, or, within the time resolution, other bytes.
  entry.stamp = FileStamp::of(pass.buffer.status);
  if (pass.looks) pass.looks->note(folder.native(), Manifest::fileName, pass.buffer.status);
  entry.settled = settledBefore(entry.stamp, pass.scanStart);
  if (!entry.settled) entry.bytesHash = std::hash<std::string>{}(pass.buffer.bytes);
  pass.next.emplace(folder.native(), std::move(entry));
  return read;
}

} // namespace velmora
