#include "core/sync/SyncExecutor.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/Sha256File.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/plaud/AudioFormat.h"
#include "core/plaud/PlaudError.h"
#include "core/sync/SyncExecutionError.h"
#include "core/sync/SyncPlanner.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace velmora {

namespace {

// Imports are looked for in the month folders around the listed start.
constexpr std::chrono::seconds arrivalWindow{120};

// Thrown from the filling of a staging folder, so that the folder is dropped
// instead of placed.
struct ImportArrivedMeanwhile {};

bool isLinkExpired(const PlaudError& error) { return error.kind() == PlaudError::Kind::linkExpired; }

std::optional<std::string> usableLink(const RecordingDetail& detail) {
  if (!detail.presignedURL || detail.presignedURL->empty()) return std::nullopt;
  return detail.presignedURL;
}

// The path without "." and ".." steps and without a trailing separator.
std::filesystem::path standardized(const std::filesystem::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path()) return normal.parent_path();
  return normal;
}

// A manifest's file name may only ever reach a file inside its own folder.
bool namesAFileInFolder(const std::string& name) {
  const std::filesystem::path path(name);
  return !name.empty() && name != "." && name != ".." && path.filename() == path;
}

// Takes over the cloud's name, start, duration and serial number; true when any differed.
bool takeMetadata(Manifest& manifest, const RecordingDetail& detail) {
  if (manifest.name == detail.name && manifest.startAt == detail.startAt &&
      manifest.durationMs == detail.duration && manifest.serialNumber == detail.serialNumber)
    return false;
  manifest.name = detail.name;
  manifest.startAt = detail.startAt;
  manifest.durationMs = detail.duration;
  manifest.serialNumber = detail.serialNumber;
  return true;
}

std::string extensionOf(const std::optional<std::string>& linkExtension, const AudioDownload& download) {
  if (linkExtension) return *linkExtension;
  const auto typed =
      download.contentType ? AudioFormat::fileExtensionFromContentType(*download.contentType) : std::nullopt;
  return typed.value_or("bin");
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// What an interrupted download or manifest write leaves in a recording
// folder: the download's ".audio.<ext>.part" and the temporary files beside
// it and beside the manifest ("..audio.mp3.part.tmp-1a2b3c4d", one level
// deeper for the transport's own).
bool isLeftover(std::string_view name) {
  if (name.starts_with(".audio.") && name.ends_with(".part")) return true;
  return Atomic::isTemporaryName(name) &&
         (name.find(".audio.") != std::string_view::npos || name.starts_with("..manifest.json.tmp-"));
}

// Clears the leftovers of interrupted attempts, never a file the manifest names.
void clearLeftovers(const std::filesystem::path& folder, const Manifest& manifest) {
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
    const auto name = entry.path().filename().string();
    if (manifest.audio && manifest.audio->file == name) continue;
    if (isLeftover(name) && entry.is_regular_file(failure)) removeQuietly(entry.path());
  }
}

// Drops what a download put into a folder the recording took over.
void dropDownloadedAudio(const std::filesystem::path& folder, const Manifest& manifest) {
  if (manifest.audio && namesAFileInFolder(manifest.audio->file))
    removeQuietly(folder / manifest.audio->file);
  ::rmdir(folder.c_str());
}

void logNoAudio(const std::string& id) { Log::sync().info("{}: no audio available yet", pub(id)); }

void logLinkExpired(const std::string& id, const Detail& detail) {
  Log::sync().info("{}: storage link expired; fetching detail again (request id {})", pub(id),
                   pub(detail.requestID.value_or("-")));
}

} // namespace

SyncExecutor::Result SyncExecutor::syncRecording(const RecordingSummary& remote,
                                                 const std::optional<LocalRecording>& local, bool forceAudio,
                                                 bool verify, std::stop_token stop) const {
  try {
    if (local) return syncCopy(remote, *local, forceAudio, verify, stop);
    if (arrivals && importArrived(remote)) {
      Log::sync().info("{}: an import of it arrived; not downloaded", pub(remote.id));
      return {RecordingOutcome::importArrived(), std::nullopt};
    }
    return syncNew(remote, stop);
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    throw SyncExecutionError::wrap(std::current_exception());
  }
}

SyncExecutor::Result SyncExecutor::syncNew(const RecordingSummary& remote, std::stop_token stop) const {
  const auto& id = remote.id;
  auto detail = readDetail(id, stop);
  bool readTwice = false;
  // Nothing reaches the archive before the recording is complete: a "not
  // found", a failed download or an arriving import leaves no folder behind.
  while (detail) {
    auto manifest = Manifest::forNewRecording(id, remote.name, remote.startAt, remote.duration, now);
    bool filled = false;
    const auto fill = [&](const std::filesystem::path& folder) {
      filled = true;
      if (const auto link = usableLink(detail->detail))
        manifest.audio = downloadAudio(id, *link, folder, stop);
      else
        logNoAudio(id);
      takeMetadata(manifest, detail->detail);
      if (arrivals && importArrived(remote)) throw ImportArrivedMeanwhile{};
      Archive::writeManifest(manifest, folder);
    };
    // A folder of the start minute without a usable manifest is taken over,
    // so that such folders do not pile up; the manifest still comes last.
    const auto brokenFolder = archive.brokenFolderToTakeOver(id, detail->detail.startAt);
    try {
      std::filesystem::path folder;
      if (brokenFolder) {
        Log::sync().info("{}: taking over a folder without a valid manifest", pub(id));
        folder = *brokenFolder;
        fill(folder);
        clearLeftovers(folder, manifest);
      } else {
        folder = archive.createFolder(id, detail->detail.startAt, fill);
      }
      // An interrupted attempt had completed the recording; it was placed as it was.
      if (!filled) manifest = Archive::readManifest(folder);
      return {RecordingOutcome::synced(true), LocalRecording{folder, std::move(manifest), false}};
    } catch (const ImportArrivedMeanwhile&) {
      if (brokenFolder) dropDownloadedAudio(*brokenFolder, manifest);
      Log::sync().info("{}: an import of it arrived; download dropped", pub(id));
      return {RecordingOutcome::importArrived(), std::nullopt};
    } catch (const PlaudError& error) {
      if (!isLinkExpired(error) || readTwice) throw;
      logLinkExpired(id, *detail);
      readTwice = true;
      detail = readDetail(id, stop);
    }
  }
  return {RecordingOutcome::removedInCloud(), std::nullopt};
}

SyncExecutor::Result SyncExecutor::syncCopy(const RecordingSummary& remote, const LocalRecording& copy,
                                            bool forceAudio, bool verify, std::stop_token stop) const {
  const auto& id = remote.id;
  auto manifest = copy.manifest;
  const bool wasMarked = manifest.removedFromCloudAt.has_value();
  const bool needsAudio = audioNeeded(copy, forceAudio, verify);
  bool changed = false;
  auto folder = copy.dir;
  // The audio file the manifest named before a new download; it goes only
  // once the new manifest is in place.
  std::optional<std::string> replaced;
  auto detail = readDetail(id, stop);
  bool readTwice = false;
  while (detail) {
    const auto placed = archive.ensureFolder(id, detail->detail.startAt, folder);
    if (standardized(placed) != standardized(folder)) changed = true;
    folder = placed;
    if (!needsAudio) break;
    const auto link = usableLink(detail->detail);
    if (!link) {
      logNoAudio(id);
      break;
    }
    try {
      const auto previous = manifest.audio;
      manifest.audio = downloadAudio(id, *link, folder, stop);
      if (previous && previous->file != manifest.audio->file) replaced = previous->file;
      changed = true;
      break;
    } catch (const PlaudError& error) {
      if (!isLinkExpired(error) || readTwice) throw;
      logLinkExpired(id, *detail);
      readTwice = true;
      detail = readDetail(id, stop);
    }
  }

  if (!detail) {
    if (!wasMarked) {
      manifest.removedFromCloudAt = now;
      Archive::writeManifest(manifest, folder);
    }
    return {RecordingOutcome::removedInCloud(), LocalRecording{folder, std::move(manifest), false}};
  }
  changed = takeMetadata(manifest, detail->detail) || changed;
  return finish(std::move(manifest), folder, changed, replaced);
}

std::optional<Detail> SyncExecutor::readDetail(const std::string& id, std::stop_token stop) const {
  try {
    return client->detail(id, std::move(stop));
  } catch (const PlaudError& error) {
    if (error.kind() != PlaudError::Kind::notFound) throw;
    Log::sync().info("{}: detail returned 404; treating as removed from the cloud", pub(id));
    return std::nullopt;
  }
}

bool SyncExecutor::importArrived(const RecordingSummary& remote) const {
  const auto scan = archive.scan(remote.startAt, arrivalWindow);
  std::vector<Manifest> manifests;
  for (const auto& [id, recording] : scan.recordings) manifests.push_back(recording.manifest);
  return SyncPlanner::takenByArrivedImport(remote.id, arrivals->downloads, arrivals->seen, manifests);
}

bool SyncExecutor::audioNeeded(const LocalRecording& copy, bool forceAudio, bool verify) const {
  const auto& audio = copy.manifest.audio;
  if (forceAudio || !audio || copy.filesMissing || !namesAFileInFolder(audio->file)) return true;
  const auto file = copy.dir / audio->file;
  if (!Archive::fileHasSize(file, audio->bytes)) return true;
  if (!verify) return false;
  try {
    if (sha256File(file) == audio->sha256) return false;
  } catch (const ArchiveError&) {
    // An unreadable file is as good as a damaged one.
  }
  Log::sync().error("{}: local audio does not match its checksum; downloading again", pub(copy.manifest.id));
  return true;
}

AudioEntry SyncExecutor::downloadAudio(const std::string& id, const std::string& link,
                                       const std::filesystem::path& folder, std::stop_token stop) const {
  const auto linkExtension = AudioFormat::fileExtensionFromURL(link);
  const auto partial = folder / (".audio." + linkExtension.value_or("download") + ".part");
  // The client checks the download and only then puts it at `partial`.
  const auto download = client->downloadAudio(link, partial, std::move(stop));
  // Renamed over the file of the same name: until the manifest is written the
  // folder holds audio its manifest does not describe, a change in progress
  // that no other pass takes up and that the next Plaud pass finishes.
  const auto name = "audio." + extensionOf(linkExtension, download);
  try {
    Atomic::moveIntoPlace(partial, folder / name);
  } catch (const FileSystemError& failure) {
    if (failure.operation() == "rename") removeQuietly(partial);
    throw ArchiveError::fileSystem(failure);
  }
  Log::sync().info("{}: audio downloaded ({} bytes, md5 verified: {})", pub(id), pub(download.bytes),
                   pub(download.md5Verified));
  return AudioEntry{name, download.bytes, download.etag, download.sha256};
}

SyncExecutor::Result SyncExecutor::finish(Manifest manifest, const std::filesystem::path& folder,
                                          bool changed, const std::optional<std::string>& replaced) const {
  manifest.removedFromCloudAt.reset();
  manifest.lastCheckedAt = now;
  if (changed) manifest.lastChangedAt = now;
  Archive::writeManifest(manifest, folder);
  if (replaced && namesAFileInFolder(*replaced)) removeQuietly(folder / *replaced);
  clearLeftovers(folder, manifest);
  return {RecordingOutcome::synced(changed), LocalRecording{folder, std::move(manifest), false}};
}

} // namespace velmora
