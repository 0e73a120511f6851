/*
 * Brings remote changes into a recording that already has a folder. A first loop deletes, forgets,
 * compares and fetches; fetched bytes wait in part files beside their targets. After the manifest
 * check a second loop moves them into place and records them in the ledger. A failed fetch or
 * check thus leaves the files due for replacement as they were, while deletions and records made
 * by then stand.
 */
#include "core/bucket/BucketError.h"
#include "core/bucket/BucketExecutor.h"

#include "core/foundation/Digest.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"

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
  // Set for a planned conflict and for a compare whose hashes differ: the local file may have to
  // go to the Trash first.
  bool conflict;
};

// The part files of a step, removed unless the step placed them.
struct PartFiles {
  std::vector<std::filesystem::path> paths;
  // Unlink errors are ignored: a part already moved into place, or never created, has nothing left
  // under this path.
  ~PartFiles() {
    for (const auto& path : paths) ::unlink(path.c_str());
  }
};

// lstat does not follow links, so a dangling symbolic link counts as there. holdsBytes then fails
// on it, and a conflict moves it to the Trash instead of overwriting it.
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

} // namespace

BucketStepOutcome BucketExecutor::pull(const BucketStep& step, const LocalRecording& recording,
                                       const Files& remote, const Progress& progress) const {
  BucketStepOutcome outcome;
  // A copy taken at the start: records set during the step go to the ledger and do not show up
  // here.
  const auto state = ledger->state();
  const auto found = state.recordings.find(step.id);
  const auto local =
      localFiles(recording, found == state.recordings.end() ? BucketState::FileRecords{} : found->second);
  const auto setRecord = [&](const std::string& name, std::optional<BucketState::FileRecord> record) {
    ledger->change(false, [&](BucketState& held) { held.record(step.id, name, record); });
  };

  PartFiles parts;
  std::vector<Fetched> fetched;
  const auto fetch = [&](const BucketTransfer& transfer, bool conflict) {
    checkCancelled();
    const auto part = recording.dir / (transfer.name + ".part");
    // Listed before the download starts, so that a partly written file is removed when the
    // download throws.
    parts.paths.push_back(part);
    const auto listed = remote.find(transfer.name);
    const auto size = listed == remote.end() ? std::nullopt : std::optional(listed->second.size);
    auto download = get(layout.object(step.id, transfer.name), part, size, progress);
    checkDeclared(download);
    fetched.push_back({transfer, std::move(download), conflict});
  };

  for (const auto& transfer : step.transfers) {
    const auto file = recording.dir / transfer.name;
    switch (transfer.action.kind()) {
    // Equal hashes need no transfer: the record is set from the file and the object's ETag. A
    // differing or missing declared hash leads to a download. If the file or the object is gone by
    // now, nothing is done.
    case BucketFileAction::Kind::compare: {
      const auto measured = local.find(transfer.name);
      if (measured == local.end()) break;
      const auto head = client.head(layout.object(step.id, transfer.name), stop);
      if (!head) break;
      if (head->declaredSHA256 == measured->second.sha256) {
        if (auto record = measuredRecord(file, head->etag, measured->second.sha256))
          setRecord(transfer.name, record);
        break;
      }
      // Fetched as a conflict, but when the downloaded bytes turn out to equal the local ones, the
      // second loop sends nothing to the Trash.
      fetch(transfer, true);
      break;
    }
    case BucketFileAction::Kind::download:
      fetch(transfer, false);
      break;
    case BucketFileAction::Kind::conflict:
      fetch(transfer, true);
      break;
    case BucketFileAction::Kind::deleteLocal:
      // A file that is already gone counts as deleted. Another error throws before the record
      // changes, so the ledger still knows the file.
      if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        throw BucketError::io(FileSystemError("unlink", errno).description());
      setRecord(transfer.name, std::nullopt);
      Log::storage().info("{}: a derived file deleted in the storage", pub(step.id));
      break;
    case BucketFileAction::Kind::forget:
      setRecord(transfer.name, std::nullopt);
      break;
    case BucketFileAction::Kind::upload:
    case BucketFileAction::Kind::deleteObject:
      break;
    }
  }

  const auto isKind = [](BucketFiles::Kind kind) {
    return [kind](const Fetched& entry) { return entry.transfer.kind == kind; };
  };
  // Checked while the old files are still in place. The audio is passed along only if this step
  // fetched it, since its hash is then the downloaded one.
  if (auto manifest = std::ranges::find_if(fetched, isKind(BucketFiles::Kind::manifest));
      manifest != fetched.end()) {
    auto audio = std::ranges::find_if(fetched, isKind(BucketFiles::Kind::audio));
    checkManifest(recording.dir / (manifest->transfer.name + ".part"), step.id,
                  audio == fetched.end() ? std::nullopt
                                         : std::optional(std::pair(audio->transfer, audio->download)));
  }

  for (const auto& entry : fetched) {
    const auto file = recording.dir / entry.transfer.name;
    // The local file is hashed again here, so an edit made during the downloads is seen. The move
    // to the Trash must come before settle, which puts the new file under the same name.
    if (entry.conflict && isThere(file) && !holdsBytes(file, entry.download.sha256)) {
      moveToTrash(file);
      outcome.conflicts += 1;
      Log::storage().info("{}: conflict; the local file is in the Trash", pub(step.id));
    }
    settle(recording.dir / (entry.transfer.name + ".part"), file);
    if (auto record = measuredRecord(file, entry.download.info.etag, entry.download.sha256))
      setRecord(entry.transfer.name, record);
    outcome.downloaded += 1;
  }
  // Each part has been placed by now, so the destructor has nothing to remove.
  parts.paths.clear();
  return outcome;
}

} // namespace velmora
