#pragma once

#include "core/archive/LocalRecording.h"
#include "core/bucket/BucketExecutor.h"
#include "core/bucket/BucketStep.h"
#include "core/bucket/BucketStepOutcome.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// The pulls of a recording's files, over the executor's storage, archive
// and ledger: the storage's changes into a recording both sides hold, and
// a recording only the storage holds into the archive. Each file's record
// goes through the ledger as the file is placed.
class BucketPull {
public:
  using Files = BucketExecutor::Files;
  using Progress = BucketExecutor::Progress;

  explicit BucketPull(const BucketExecutor& executor);

  // Every file fetched and checked (the manifest last) before the first is
  // placed.
  BucketStepOutcome changes(const BucketStep& step, const LocalRecording& recording, const Files& remote,
                            const Progress& progress) const;
  // Through a staging folder, so that the archive never shows it half
  // downloaded.
  BucketStepOutcome newRecording(const BucketStep& step, const Files& remote, const Progress& progress) const;

private:
  // The stages of changes(), over the working files of its step.
  class Changes;

  // Puts a fetched version in place of a local file that lost, which goes to
  // the Trash; the manifest under a name that ties it to its recording.
  void replaceLosingVersion(const LocalRecording& recording, const std::string& name,
                            const std::filesystem::path& part) const;
  // The storage's version of a file whose record was lost, fetched into its
  // part file, goes to the Trash and is recorded as seen: the local file
  // stays and is sent over it.
  void keepLocalVersion(const std::string& id, const LocalRecording& recording, const std::string& name,
                        const S3Download& storageVersion) const;
  // Gives the folder of a pulled manifest the suffix its title asks for,
  // unless the user chose the folder's suffix: one the previous manifest or
  // this one generated counts as generated. The new folder when it moved.
  std::optional<std::filesystem::path> nameFolder(const std::filesystem::path& folder,
                                                  const Manifest* previous, const Manifest& pulled) const;

  const BucketExecutor& executor_;
};

} // namespace velmora
