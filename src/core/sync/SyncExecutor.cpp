#include "core/sync/SyncExecutor.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/Sha256File.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/plaud/AudioFormat.h"
#include "core/plaud/PlaudError.h"
#include "core/sync/SyncExecutionError.h"
#include "core/sync/SyncPlanner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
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
    try {
      const auto folder =
          archive.createFolder(id, detail->detail.startAt, [&](const std::filesystem::path& staging) {
            if (const auto link = usableLink(detail->detail))
              manifest.audio = downloadAudio(id, *link, staging, std::nullopt, stop);
            else
              logNoAudio(id);
            takeMetadata(manifest, detail->detail);
            if (arrivals && importArrived(remote)) throw ImportArrivedMeanwhile{};
            Archive::writeManifest(manifest, staging);
          });
      return {RecordingOutcome::synced(true), LocalRecording{folder, std::move(manifest), false}};
    } catch (const ImportArrivedMeanwhile&) {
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
      manifest.audio = downloadAudio(id, *link, folder, manifest.audio, stop);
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
  return finish(std::move(manifest), folder, changed);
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
  if (forceAudio || !audio || !namesAFileInFolder(audio->file)) return true;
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
                                       const std::filesystem::path& folder,
                                       const std::optional<AudioEntry>& previous,
                                       std::stop_token stop) const {
  const auto linkExtension = AudioFormat::fileExtensionFromURL(link);
  const auto partial = folder / (".audio." + linkExtension.value_or("download") + ".part");
  // The client checks the download and only then puts it at `partial`.
  const auto download = client->downloadAudio(link, partial, std::move(stop));
  const auto name = "audio." + extensionOf(linkExtension, download);
  if (std::rename(partial.c_str(), (folder / name).c_str()) != 0) {
    const int code = errno;
    removeQuietly(partial);
    throw ArchiveError::fileSystem("rename", code);
  }
  if (previous && previous->file != name && namesAFileInFolder(previous->file))
    removeQuietly(folder / previous->file);
  Atomic::syncFile(folder);
  Log::sync().info("{}: audio downloaded ({} bytes, md5 verified: {})", pub(id), pub(download.bytes),
                   pub(download.md5Verified));
  return AudioEntry{name, download.bytes, download.etag, download.sha256};
}

SyncExecutor::Result SyncExecutor::finish(Manifest manifest, const std::filesystem::path& folder,
                                          bool changed) const {
  manifest.removedFromCloudAt.reset();
  manifest.lastCheckedAt = now;
  if (changed) manifest.lastChangedAt = now;
  Archive::writeManifest(manifest, folder);
  return {RecordingOutcome::synced(changed), LocalRecording{folder, std::move(manifest), false}};
}

} // namespace velmora
