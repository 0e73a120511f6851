#pragma once

#include "core/archive/Archive.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/Trash.h"
#include "core/bucket/BucketLayout.h"
#include "core/bucket/BucketLedger.h"
#include "core/bucket/BucketStep.h"
#include "core/bucket/BucketStepOutcome.h"
#include "core/bucket/BucketTransfer.h"
#include "core/bucket/LocalFile.h"
#include "core/bucket/RemoteFile.h"
#include "core/foundation/PassProgress.h"
#include "core/s3/S3Client.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// Carries out the planned work of the storage copy, one step at a time,
// against the bucket, the archive and the storage state. Copies share the
// one ledger. Operations throw S3Error, BucketError, ArchiveError,
// FileSystemError, or CancellationError once `stop` is triggered.
struct BucketExecutor {
  // Bytes of the file being transferred; may be called from any thread.
  using Progress = std::function<void(const PassProgress::Bytes&)>;
  using Files = std::map<std::string, RemoteFile>;

  S3Client client;
  Archive archive;
  BucketLayout layout;
  Trash trash;
  // "storage.tmp": downloads that do not yet belong to a recording folder.
  std::filesystem::path temporaryDirectory;
  std::shared_ptr<BucketLedger> ledger;
  std::stop_token stop = {};

  // One step of files: a new recording is pulled from the listed objects; a
  // known one is pushed or pulled by the step's phase; with neither, nothing
  // is done. A step whose ID cannot be a key fails before any request.
  BucketStepOutcome run(const BucketStep& step, const std::optional<LocalRecording>& recording,
                        const Files& remote, bool earlierIncomplete, const Progress& progress) const;

  // Uploads the changed files under the planned conditions, deletes the
  // objects of files deleted here, and writes the manifest only when nothing
  // before it was left out. A write refused because the object changed
  // meanwhile is counted and left for the next sync.
  BucketStepOutcome push(const BucketStep& step, const LocalRecording& recording, const Files& remote,
                         bool earlierIncomplete, const Progress& progress) const;
  // Drops the record of the file's open multipart upload and writes the state.
  void closeUpload(const std::string& id, const std::string& name) const;

  // Brings the storage's changes into a recording both sides hold: every
  // file fetched and checked (the manifest last) before the first is placed.
  BucketStepOutcome pull(const BucketStep& step, const LocalRecording& recording, const Files& remote,
                         const Progress& progress) const;

  // Brings a recording only the storage holds into the archive through a
  // staging folder, so that the archive never shows it half downloaded.
  BucketStepOutcome pullNew(const BucketStep& step, const Files& remote, const Progress& progress) const;

  // The travelling files of the recording that are regular files and could
  // be hashed; a record's hash is reused while size and time match.
  static std::map<std::string, LocalFile> localFiles(const LocalRecording& recording,
                                                     const BucketState::FileRecords& records);
  // Throws BucketError::badManifest for a manifest that is not this
  // recording's, and hashMismatch when it names the fetched audio with
  // another hash than the bytes received.
  static void checkManifest(const std::filesystem::path& file, const std::string& id,
                            const std::optional<std::pair<BucketTransfer, S3Download>>& audio);
  // Flushes the part file, then renames it over the target.
  static void settle(const std::filesystem::path& part, const std::filesystem::path& target);
  static std::string contentType(std::string_view name);
  // With an expected size, reports 0 of it first, then every count received.
  S3Download get(std::string_view key, const std::filesystem::path& destination,
                 std::optional<std::int64_t> size, const Progress& progress) const;

private:
  void checkCancelled() const;
  // The fetched manifest, when it is this recording's; else badManifest.
  static Manifest acceptedManifest(const std::filesystem::path& file, const std::string& id);
  // hashMismatch when the object declared a hash other than that of the bytes received.
  static void checkDeclared(const S3Download& download);
  // A record of the regular file's size and time with the given ETag and
  // hash; none when it is not a regular file.
  static std::optional<BucketState::FileRecord> measuredRecord(const std::filesystem::path& file,
                                                               std::string etag, std::string sha256);
};

} // namespace velmora
