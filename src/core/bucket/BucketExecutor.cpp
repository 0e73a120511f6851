/*
 * Hands each planned step to the push or to BucketPull, and holds the checks and small file and
 * storage operations that such work needs. Control enters at run, which refuses an unusable ID
 * before it looks at anything else. Fetched files are checked by declared hash, by manifest and by
 * the audio hash the manifest names; settle puts a part file in its place, and the record
 * functions note a file's size, time and identity. A bad download ends in a BucketError, whereas a
 * conditional delete refused because the object changed is an ordinary false result.
 */
#include "core/bucket/BucketExecutor.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/RacyClean.h"
#include "core/bucket/BucketError.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketLocalFiles.h"
#include "core/bucket/BucketPull.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Error.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileStamp.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace velmora {

namespace {

constexpr std::size_t manifestLimit = FileContents::stateFileLimit;

// Whatever stops the reading or decoding, be it a missing file, one over the limit or malformed
// JSON, becomes the one badManifest, so callers have a single failure to handle.
Manifest readFetchedManifest(const std::filesystem::path& file) {
  try {
    return SerdeJSON::decode<Manifest>(readFileContents(file, manifestLimit));
  } catch (...) {
    throw BucketError::badManifest();
  }
}

// The record of the regular file's size and time, settled when `looked`
// trusts its stamps; none when it is not a regular file.
std::optional<BucketState::FileRecord> statRecord(const std::filesystem::path& file, std::string etag,
                                                  std::string sha256,
                                                  const std::optional<RacyClean>& looked) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is recorded with the size and times
  // of its target. A missing file gives none, just as a folder does.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return BucketState::FileRecord{std::move(etag),
                                 std::move(sha256),
                                 static_cast<std::int64_t>(info.st_size),
                                 FileStamp::milliseconds(info.st_mtim),
                                 looked && looked->trusts(info),
                                 FileIdentity::of(info)};
}

} // namespace

BucketStepOutcome BucketExecutor::pull(const BucketStep& step, const LocalRecording& recording,
                                       const Files& remote, const Progress& progress) const {
  return BucketPull(*this).changes(step, recording, remote, progress);
}

BucketStepOutcome BucketExecutor::pullNew(const BucketStep& step, const Files& remote,
                                          const Progress& progress) const {
  return BucketPull(*this).newRecording(step, remote, progress);
}

BucketStepOutcome BucketExecutor::run(const BucketStep& step, const std::optional<LocalRecording>& recording,
                                      const Files& remote, bool earlierIncomplete, const Progress& progress,
                                      const Measured& measured) const {
  if (!BucketFiles::isSafeID(step.id)) throw BucketError::unsafeID();
  // Decided before the recording and the phase are looked at: a new recording is pulled even when
  // the step names the push phase.
  if (step.newRecording) return pullNew(step, remote, progress);
  // A known recording that is not here gives an empty outcome, not an error.
  if (!recording) return {};
  if (step.phase == BucketPhase::push)
    return push(step, *recording, remote, earlierIncomplete, progress, measured);
  return pull(step, *recording, remote, progress);
}

std::map<std::string, LocalFile> BucketExecutor::localFiles(const LocalRecording& recording,
                                                            const BucketState::FileRecords& records) {
  return BucketLocalFiles::measure(recording, records, {}, nullptr, RacyClean::now(recording.dir)).measured;
}

Manifest BucketExecutor::acceptedManifest(const std::filesystem::path& file, const std::string& id) {
  const auto manifest = readFetchedManifest(file);
  // The schema version must be equal, so an older manifest is refused like a newer one. One unsafe
  // file name refuses the whole manifest.
  if (manifest.id != id || manifest.schemaVersion != Manifest::supportedSchemaVersion ||
      !BucketFiles::hasOnlySafeNames(manifest))
    throw BucketError::badManifest();
  return manifest;
}

void BucketExecutor::checkDeclared(const S3Download& download) {
  // An object that declares no hash passes, as there is nothing to compare.
  if (download.info.declaredSHA256 && *download.info.declaredSHA256 != download.sha256)
    throw BucketError::hashMismatch();
}

std::optional<BucketState::FileRecord> BucketExecutor::sendingRecord(const std::filesystem::path& file) {
  // Before the look, so that a write after it never keeps settled stamps.
  const auto lookStarts = RacyClean::now(file.parent_path());
  // The ETag and hash stay empty here; only the size, time and identity come from the look.
  return statRecord(file, {}, {}, lookStarts);
}

std::optional<BucketState::FileRecord> BucketExecutor::fetchedRecord(const std::filesystem::path& file,
                                                                     const S3Download& download) {
  return statRecord(file, download.info.etag, download.sha256, std::nullopt);
}

void BucketExecutor::checkManifest(const std::filesystem::path& file, const std::string& id,
                                   const std::optional<std::pair<BucketTransfer, S3Download>>& audio) {
  const auto manifest = acceptedManifest(file, id);
  // Hashes are compared only when the fetched file is the one the manifest names as its audio.
  // With "a.ogg" fetched and "a.m4a" named, nothing is compared and the manifest is accepted.
  if (audio && manifest.audio && audio->first.name == manifest.audio->file &&
      audio->second.sha256 != manifest.audio->sha256)
    throw BucketError::hashMismatch();
}

void BucketExecutor::settle(const std::filesystem::path& part, const std::filesystem::path& target) {
  // The bytes must reach the disk before the name does: renamed first, a crash could leave the
  // target's name on an incomplete file. The rename replaces an existing target in one step and
  // fails if the two paths lie on different file systems.
  Atomic::syncFile(part);
  if (std::rename(part.c_str(), target.c_str()) != 0) throw FileSystemError("rename", errno);
}

std::string BucketExecutor::contentType(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> types{{
      {"md", "text/markdown; charset=utf-8"},
      {"json", "application/json"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"mov", "video/quicktime"},
      {"mp4", "video/mp4"},
  }};
  // Only the text after the last dot counts, in lower case: "talk.final.MP3" gives "mp3" and so
  // audio/mpeg. A name without a dot gives an empty extension, which matches no entry and falls
  // through to the general type.
  const auto dot = name.rfind('.');
  const auto extension =
      asciiLowercased(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  for (const auto& [known, type] : types)
    if (known == extension) return std::string(type);
  return "application/octet-stream";
}

S3Download BucketExecutor::get(std::string_view key, const std::filesystem::path& destination,
                               std::optional<std::int64_t> size, const Progress& progress) const {
  // Progress needs a total, so without a size nothing is reported, even when a callback was given.
  if (!size) return client.get(key, destination, {}, stop);
  if (progress) progress({0, *size});
  return client.get(
      key, destination,
      [&](std::int64_t received) {
        if (progress) progress({received, *size});
      },
      stop);
}

void BucketExecutor::checkCancelled() const {
  if (stop.stop_requested()) throw CancellationError();
}

void BucketExecutor::moveToTrash(const std::filesystem::path& item) const {
  try {
    trash.move(item);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "trash");
  }
}

bool BucketExecutor::deleteIfUnchanged(std::string_view key, const std::optional<std::string>& etag) const {
  try {
    // The nesting lets the outer handler judge both attempts: an error rethrown from the inner
    // handler, or thrown by the second delete, still reaches it.
    try {
      client.deleteObject(key, etag, stop);
    } catch (const S3Error& error) {
      // Only a delete that carried a condition can be repeated without one; any other error goes
      // on to the outer handler.
      if (!etag || !error.refusesCondition()) throw;
      client.deleteObject(key, std::nullopt, stop);
    }
  } catch (const S3Error& error) {
    if (isChangedMeanwhile(error)) return false;
    throw;
  }
  return true;
}

bool BucketExecutor::isChangedMeanwhile(const S3Error& error) {
  // The kind is tested first, so an S3Error of another kind is never taken for a change by another
  // device and goes on to the caller of the delete.
  return std::holds_alternative<S3Error::Api>(error.kind()) && error.errorClass() == S3Error::Class::changed;
}

void BucketExecutor::logChangedMeanwhile(const std::string& id) {
  Log::storage().info("{}: written by another device meanwhile; left for the next sync", pub(id));
}

} // namespace velmora
