#include "core/bucket/BucketError.h"
#include "core/bucket/BucketExecutor.h"

#include "core/archive/ArchiveError.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace velmora {

namespace {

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

} // namespace

BucketStepOutcome BucketExecutor::pullNew(const BucketStep& step, const Files& remote,
                                          const Progress& progress) const {
  std::filesystem::create_directories(temporaryDirectory);
  const TemporaryFile manifestPart(temporaryDirectory / (step.id + ".manifest.json.part"));
  const std::string manifestName(BucketFiles::hiddenNames[0]);
  const auto manifestDownload =
      client.get(layout.object(step.id, manifestName), manifestPart.path(), {}, stop);
  checkDeclared(manifestDownload);
  const auto manifest = acceptedManifest(manifestPart.path(), step.id);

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
      checkCancelled();
      const auto part = staging / (transfer.name + ".part");
      const auto listed = remote.find(transfer.name);
      const auto size = listed == remote.end() ? std::nullopt : std::optional(listed->second.size);
      S3Download download;
      try {
        download = get(layout.object(step.id, transfer.name), part, size, progress);
        checkDeclared(download);
      } catch (...) {
        ::unlink(part.c_str());
        throw;
      }
      if (manifest.audio && manifest.audio->file == transfer.name &&
          manifest.audio->sha256 != download.sha256)
        throw BucketError::hashMismatch();
      settle(part, staging / transfer.name);
      broughtIn.emplace_back(transfer.name, std::move(download));
    }
    moveManifest(manifestPart.path(), staging / manifestName);
    broughtIn.emplace_back(manifestName, manifestDownload);
  };
  // Placed under its title in the one move: a kill can leave no folder that
  // lacks its name while nothing would give it one.
  const auto folder = archive.createFolder(step.id, manifest.startAt, fill, renameFolders);

  for (const auto& [name, download] : broughtIn) {
    const auto record = fetchedRecord(folder / name, download);
    if (record) ledger->record(step.id, name, record);
  }
  BucketStepOutcome outcome;
  outcome.downloaded = static_cast<int>(broughtIn.size());
  outcome.folder = folder;
  Log::storage().info("{}: downloaded from the storage, {} files", pub(step.id), pub(outcome.downloaded));
  return outcome;
}

} // namespace velmora
