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
#include "core/foundation/Timestamp.h"
#include "core/refine/WrittenSummaries.h"
#include "core/s3/S3Client.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
  // Folders of pulled recordings are renamed after their titles as the
  // refinement names them.
  bool renameFolders = false;
  // Recordings some of whose records a damaged state file lost: where a
  // file of theirs differs from the storage's, the local one stays and the
  // storage's goes to the Trash, for it may be an edit made here.
  std::set<std::string> recordsLost = {};
  // Where the summary files that come with their summary entry are
  // recorded as the system's own; none records them.
  std::optional<WrittenSummaries> writtenSummaries = std::nullopt;

  // The recording's files as the planning measured them, by name.
  using Measured = std::map<std::string, LocalFile>;

  // One step of files: a new recording is pulled from the listed objects; a
  // known one is pushed or pulled by the step's phase; with neither, nothing
  // is done. A step whose ID cannot be a key fails before any request.
  BucketStepOutcome run(const BucketStep& step, const std::optional<LocalRecording>& recording,
                        const Files& remote, bool earlierIncomplete, const Progress& progress,
                        const Measured& measured = {}) const;

  // Uploads the changed files under the planned conditions, deletes the
  // objects of files deleted here, and writes the manifest only when nothing
  // before it was left out. A write refused because the object changed
  // meanwhile is counted and left for the next sync. A file the manifest
  // binds goes up only as the version it binds, and the manifest only as
  // `measured` holds it: another is a change in progress, left for the next
  // sync. Any other file of the same size and time as `measured` gives its
  // hash to the upload, which reads it only to send it (and hashes it anew
  // when it turns out otherwise).
  BucketStepOutcome push(const BucketStep& step, const LocalRecording& recording, const Files& remote,
                         bool earlierIncomplete, const Progress& progress,
                         const Measured& measured = {}) const;
  // Drops the record of a multipart upload that is closed and writes the state.
  void closeUpload(const BucketState::OpenUpload& upload) const;
  // Aborts a multipart upload; its record goes only once the storage has
  // answered that it is gone. False, logged, when the abort failed.
  bool abortUpload(const BucketState::OpenUpload& upload) const;

  // Brings the storage's changes into a recording both sides hold, by
  // BucketPull's stages: every file fetched and checked (the manifest last)
  // before the first is placed.
  BucketStepOutcome pull(const BucketStep& step, const LocalRecording& recording, const Files& remote,
                         const Progress& progress) const;

  // Brings a recording only the storage holds into the archive through a
  // staging folder (BucketPull), so that the archive never shows it half
  // downloaded.
  BucketStepOutcome pullNew(const BucketStep& step, const Files& remote, const Progress& progress) const;

  // Aborts the multipart uploads that an earlier run began and never closed,
  // dropping the record of each one aborted. Never fails: a failed abort is
  // logged and tried again next time.
  void abortLeftoverUploads() const;
  // How old an upload must be before it is taken for one a killed run left:
  // a younger one may be another device's, still under way.
  static constexpr std::chrono::seconds unrecordedUploadAge{24 * 60 * 60};
  // Aborts the multipart uploads open under the recordings' folder that no
  // record names and that began at least `unrecordedUploadAge` before `now`:
  // a run killed between the storage's answer and the record left them.
  // Never fails: a failure is logged and the next completed pass tries again.
  void abortUnrecordedUploads(Timestamp now) const;

  // The travelling files of the recording that are regular files and could
  // be hashed; a record's hash is reused while size and time match. Each is
  // settled when its stamps are trusted from a moment before the look.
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

  // What the transfers, the deletions and the inbox share. Throws
  // CancellationError once `stop` is triggered.
  void checkCancelled() const;
  // Moves a file or folder to the Trash; a failure is an ArchiveError.
  void moveToTrash(const std::filesystem::path& item) const;
  // Deletes the object while it is still the version with this ETag (any
  // version without one; unconditionally where the storage refuses the
  // condition). False when another device changed it meanwhile.
  bool deleteIfUnchanged(std::string_view key, const std::optional<std::string>& etag) const;
  static void logChangedMeanwhile(const std::string& id);
  // hashMismatch when the object declared a hash other than that of the bytes received.
  static void checkDeclared(const S3Download& download);
  // The fetched manifest, when it is this recording's; else badManifest.
  static Manifest acceptedManifest(const std::filesystem::path& file, const std::string& id);
  // A record of the regular file just placed with the bytes of `download`.
  // Never settled: a rewrite within the tick of the placing write keeps
  // every stamp, however late they are looked at, so only a later look
  // that hashes the file settles it. None when it is not a regular file.
  static std::optional<BucketState::FileRecord> fetchedRecord(const std::filesystem::path& file,
                                                              const S3Download& download);

private:
  // Whether a file went as the step planned, or waits for a later sync.
  enum class FileSent { asPlanned, later };
  // Uploads one file of the step under its planned condition, recording it
  // as open until the storage answers.
  FileSent pushFile(const BucketStep& step, const BucketTransfer& transfer, const LocalRecording& recording,
                    const Measured& measured, const Progress& progress, BucketStepOutcome& outcome) const;

  // The hash a file goes up with; exact when no other bytes may go.
  struct Declared {
    std::optional<std::string> sha256;
    bool exact;
  };
  // None for a file in a change that is not done: a bound file unlike the
  // version its manifest binds, or a manifest that binds others than the
  // recording's files went up with.
  static std::optional<Declared> declaredHash(const BucketTransfer& transfer, const LocalRecording& recording,
                                              const BucketState::FileRecord& now, const Measured& measured);
  // The object under `key` when it is the version this computer sent (its
  // hash and size): a write whose answer was lost and that a repeat found
  // done. None when another device's version is there.
  std::optional<S3Upload> ownLostUpload(const std::string& key, const std::string& sha256,
                                        std::int64_t size) const;
  // The manifest in the folder binds the files by the hashes the recording's did.
  static bool bindsAsRead(const LocalRecording& recording);

  // A refused condition: the object was changed by another device.
  static bool isChangedMeanwhile(const S3Error& error);
  // A record of the regular file's size and time, before its bytes are read
  // to be sent: settled when its stamps are older than this look by the
  // file system's tick. None when it is not a regular file.
  static std::optional<BucketState::FileRecord> sendingRecord(const std::filesystem::path& file);
};

} // namespace velmora
